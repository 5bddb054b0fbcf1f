/*
 * Turns the latest modulator and carrier samples into one hop of output. Modulator band levels
 * drive followers whose envelopes scale the carrier's bins, and the result is transformed back and
 * added to the accumulator. The followers and the accumulator carry state between calls, so frames
 * must be computed in order, once each.
 */
#pragma once
// The spectral vocoder's frame computed the straightforward way, for the tests to compare the fast
// frame with: the window, two full complex transforms with the plain double-precision radix-2
// transform, the band analysis and synthesis bin by bin, a full-size inverse and the overlap-add.
// Install with SpectralVocoder::computeFramesWith(plainFrame).

#include "engine/Fft.h"
#include "engine/SpectralVocoder.h"

#include <cstring>
#include <vector>

namespace murmex::testing {

inline void plainFrame(const SpectralVocoder::FrameView& frame)
{
    constexpr int kSize = SpectralVocoder::kFrameSize;
    constexpr int kHop = SpectralVocoder::kHopSamples;
    BandBank& bands = frame.bands;
    std::vector<float> mRe(kSize), mIm(kSize), cRe(kSize), cIm(kSize), oRe(kSize), oIm(kSize);
    std::vector<double> xr(kSize), xi(kSize);
    const auto forwardOf = [&](const float* ring, std::vector<float>& re, std::vector<float>& im) {
        for (int i = 0; i < kSize; ++i) {
            const float sample = ring[(frame.firstSample + i) % kSize];
            xr[size_t(i)] = double(sample * frame.window[i]);
            xi[size_t(i)] = 0.0;
        }
        Fft::referenceTransform(xr.data(), xi.data(), SpectralVocoder::kOrder, 1);
        for (size_t i = 0; i < size_t(kSize); ++i) {
            re[i] = float(xr[i]);
            im[i] = float(xi[i]);
        }
    };
    forwardOf(frame.modulatorRing, mRe, mIm);
    forwardOf(frame.carrierRing, cRe, cIm);

    // A band's level: the running mean of its bins' magnitudes, halved at every bin.
    float levels[BandBank::kNumBands] = {};
    for (int k = 0; k < BandBank::kNumBands; ++k) {
        const float a = BandBank::kWeights[size_t(k)];
        const float g = bands.bandGain(k);
        // Later bins weigh more: magnitudes 4 then 2 give 2, but 2 then 4 give 2.5 (with a * g =
        // 1). Both edges are included, so neighbouring bands share a bin.
        for (int b = bands.edge(k); b <= bands.edge(k + 1); ++b)
            levels[k] = (levels[k] + SpectralVocoder::magnitudeEstimate(mRe[size_t(b)], mIm[size_t(b)]) * a * g) * 0.5f;
        bands.modulatorFollower(k).update(levels[k]);
    }
    const float esser = bands.esserAmount();
    const float keep = SpectralVocoder::esserCarrierKeep(esser);
    for (int k = 0; k < BandBank::kNumBands; ++k) {
        const float q = bands.modulatorFollower(k).envelope() * BandBank::kWeights[size_t(k)];
        // The carrier follower is updated only after the bins, so this reads the previous frame's
        // level, while the modulator envelope above is already this frame's.
        const float mix = SpectralVocoder::esserModulatorMix(esser, bands.carrierFollower(k).envelope());
        float carrierLevel = 0.0f;
        for (int b = bands.edge(k); b <= bands.edge(k + 1); ++b) {
            const auto bin = size_t(b);
            // Measured before the esser mixes modulator into the bin. On a shared edge the upper
            // band sees the already mixed value and its output replaces the lower band's.
            carrierLevel = (carrierLevel + SpectralVocoder::magnitudeEstimate(cRe[bin], cIm[bin])) * 0.5f;
            if (k >= BandBank::kFirstEsserBand) {
                cRe[bin] = cRe[bin] * keep + mRe[bin] * mix;
                cIm[bin] = cIm[bin] * keep + mIm[bin] * mix;
            }
            oRe[bin] = cRe[bin] * q;
            oIm[bin] = cIm[bin] * q;
        }
        bands.carrierFollower(k).update(carrierLevel);
    }
    for (size_t b = SpectralVocoder::kHalfSize + 1; b < size_t(kSize); ++b) {
        oRe[b] = 0.0f;
        oIm[b] = 0.0f;
    }
    for (size_t i = 0; i < size_t(kSize); ++i) {
        xr[i] = double(oRe[i]);
        xi[i] = double(oIm[i]);
    }
    Fft::referenceTransform(xr.data(), xi.data(), SpectralVocoder::kOrder, -1);
    const float overlapScale = float(SpectralVocoder::kOverlapFactor * SpectralVocoder::kHalfSize);
    // The window is applied a second time here. The factor 2 makes up for the empty upper half of
    // the spectrum, as only the real part is used.
    for (int i = 0; i < kSize; ++i) frame.accumulator[i] += 2.0f * frame.window[i] * float(xr[size_t(i)]) / overlapScale;
    std::memcpy(frame.output, frame.accumulator, sizeof(float) * kHop);
    // The move reads kHop floats past kSize, so the accumulator must hold kSize + kHop. Nothing
    // here writes that tail, so it must be zero from the start.
    std::memmove(frame.accumulator, frame.accumulator + kHop, sizeof(float) * kSize);
}

} // namespace murmex::testing
