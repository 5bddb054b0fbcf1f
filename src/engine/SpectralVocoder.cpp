#include "engine/SpectralVocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace murmex {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr float kPackScale = 1.0f / 1024.0f;  // exact power of two: scaling changes no rounding

inline __m128 reversed(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

inline __m128 magnitudeEstimate4(__m128 re, __m128 im) noexcept
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 a = _mm_and_ps(re, absMask);
    const __m128 b = _mm_and_ps(im, absMask);
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(SpectralVocoder::kMagnitudeAlpha), _mm_max_ps(a, b)),
                      _mm_mul_ps(_mm_set1_ps(SpectralVocoder::kMagnitudeBeta), _mm_min_ps(a, b)));
}

} // namespace

float SpectralVocoder::magnitudeEstimate(float re, float im) noexcept
{
    const float a = std::fabs(re);
    const float b = std::fabs(im);
    return kMagnitudeAlpha * std::max(a, b) + kMagnitudeBeta * std::min(a, b);
}

SpectralVocoder::SpectralVocoder() : referenceSpectra(size_t(6 * kFrameSize), 0.0f)
{
    prepare(44100.0f);
}

void SpectralVocoder::prepare(float sampleRate) noexcept
{
    rate = sampleRate;
    for (int j = 0; j < kFrameSize; ++j) {
        const float w = kWindowPeak * 0.5f * (1.0f - std::cos(float(kTwoPi) * float(j) / float(kFrameSize)));
        window[size_t(j)] = w;
        packWindow[size_t(j)] = w * kPackScale;
        overlapWindow[size_t(j)] = w * kPackScale;
    }
    for (int k = 0; k < kHalfSize; ++k) {
        const double angle = kTwoPi * double(k) / double(kFrameSize);
        rotationCos[size_t(k)] = float(std::cos(angle));
        rotationSin[size_t(k)] = float(std::sin(angle));
    }
    modulatorInput.fill(0.0f);
    carrierInput.fill(0.0f);
    outputBuffer.fill(0.0f);
    accumulator.fill(0.0f);
    std::fill(referenceSpectra.begin(), referenceSpectra.end(), 0.0f);
    writePosition = kRefillPosition;
    bandBank.prepare(sampleRate);
}

// Both real frames go through one complex transform (modulator real, carrier imaginary), are
// separated by conjugate symmetry, and the one-sided output spectrum returns through a half-size
// complex inverse. Band 11 has weight 0: its modulator level and its output are always 0, so its
// bins are neither measured nor synthesised.
void SpectralVocoder::runFrame() noexcept
{
    float* zr = packedRe.data();
    float* zi = packedIm.data();
    for (int i = 0; i < kFrameSize; i += 4) {
        const __m128 w = _mm_load_ps(packWindow.data() + i);
        _mm_store_ps(zr + i, _mm_mul_ps(_mm_load_ps(modulatorInput.data() + i), w));
        _mm_store_ps(zi + i, _mm_mul_ps(_mm_load_ps(carrierInput.data() + i), w));
    }
    fullTransform.forwardUnscaled(zr, zi);
    zr[kFrameSize] = zr[0];
    zi[kFrameSize] = zi[0];

    const int silentFrom = bandBank.edge(BandBank::kNumBands - 1); // first bin of band 11
    const int unpackEnd = std::min(kHalfSize, (silentFrom + 4) & ~3);  // covers bins 0..silentFrom
    // M[k] = Z[k] + conj(Z[N-k]); C[k] = (Z[k] - conj(Z[N-k])) / j; both already carry 1/N.
    for (int k = 0; k < unpackEnd; k += 4) {
        const __m128 ar = _mm_load_ps(zr + k), ai = _mm_load_ps(zi + k);
        const __m128 br = reversed(_mm_loadu_ps(zr + kFrameSize - k - 3));
        const __m128 bi = reversed(_mm_loadu_ps(zi + kFrameSize - k - 3));
        const __m128 mr = _mm_add_ps(ar, br), mi = _mm_sub_ps(ai, bi);
        const __m128 cr = _mm_add_ps(ai, bi), ci = _mm_sub_ps(br, ar);
        _mm_store_ps(modulatorRe.data() + k, mr);
        _mm_store_ps(modulatorIm.data() + k, mi);
        _mm_store_ps(carrierRe.data() + k, cr);
        _mm_store_ps(carrierIm.data() + k, ci);
        _mm_store_ps(modulatorMagnitude.data() + k, magnitudeEstimate4(mr, mi));
        _mm_store_ps(carrierMagnitude.data() + k, magnitudeEstimate4(cr, ci));
    }
    if (unpackEnd == kHalfSize) {
        // bin 256 (only reached when band 11 is empty or starts at 256)
        const float mr = zr[kHalfSize] + zr[kHalfSize], cr = zi[kHalfSize] + zi[kHalfSize];
        modulatorRe[kHalfSize] = mr;
        modulatorIm[kHalfSize] = 0.0f;
        carrierRe[kHalfSize] = cr;
        carrierIm[kHalfSize] = 0.0f;
        modulatorMagnitude[kHalfSize] = magnitudeEstimate(mr, 0.0f);
        carrierMagnitude[kHalfSize] = magnitudeEstimate(cr, 0.0f);
    }

    const float esser = bandBank.esserAmount();
    const float esserMix = kEsserGainScale * esser;
    const float carrierKeep = 0.2f + 0.8f * (1.0f - esser);
    for (int k = 0; k < BandBank::kNumBands - 1; ++k) {
        const int first = bandBank.edge(k);
        const int last = bandBank.edge(k + 1);
        const float weight = BandBank::kWeights[size_t(k)];
        const float weightedGain = weight * bandBank.bandGain(k);
        const bool esserBand = k >= BandBank::kFirstEsserBand;
        float modulatorLevel = 0.0f;
        float carrierLevel = 0.0f;
        if (esserBand) {
            for (int b = first; b <= last; ++b)
                modulatorLevel = (modulatorLevel + modulatorMagnitude[size_t(b)] * weightedGain) * 0.5f;
        } else {
            for (int b = first; b <= last; ++b) {
                modulatorLevel = (modulatorLevel + modulatorMagnitude[size_t(b)] * weightedGain) * 0.5f;
                carrierLevel = (carrierLevel + carrierMagnitude[size_t(b)]) * 0.5f;
            }
        }
        const float q = bandBank.modulatorFollower(k).update(modulatorLevel) * weight;
        EnvelopeFollower& carrierFollower = bandBank.carrierFollower(k);
        if (esserBand) {
            // The esser bands change the carrier in place, bin by bin: the edge bin they share
            // is changed twice, and the upper band measures it after the lower band's change.
            const float mix = esserMix * std::min(1.0f, carrierFollower.envelope());
            for (int b = first; b <= last; ++b) {
                carrierLevel = (carrierLevel + magnitudeEstimate(carrierRe[size_t(b)], carrierIm[size_t(b)])) * 0.5f;
                const float cr = carrierRe[size_t(b)] * carrierKeep + modulatorRe[size_t(b)] * mix;
                const float ci = carrierIm[size_t(b)] * carrierKeep + modulatorIm[size_t(b)] * mix;
                carrierRe[size_t(b)] = cr;
                carrierIm[size_t(b)] = ci;
                outputRe[size_t(b)] = cr * q;
                outputIm[size_t(b)] = ci * q;
            }
        } else {
            for (int b = first; b <= last; ++b) {
                outputRe[size_t(b)] = carrierRe[size_t(b)] * q;
                outputIm[size_t(b)] = carrierIm[size_t(b)] * q;
            }
        }
        carrierFollower.update(carrierLevel);
    }
    for (int b = silentFrom; b <= kHalfSize; ++b) {
        outputRe[size_t(b)] = 0.0f;
        outputIm[size_t(b)] = 0.0f;
    }

    // Real part of the inverse of the one-sided spectrum X = real inverse of the Hermitian
    // spectrum Y (Y[k] = X[k] / 2 for 0 < k < 256, Re X at 0 and 256), computed on 2Y through a
    // 256-point complex inverse: Z[k] = E + jO with E = Y[k] + conj(Y[256-k]),
    // O = (Y[k] - conj(Y[256-k])) e^(j 2 pi k / 512); even samples are Re z, odd samples Im z.
    outputRe[0] *= 2.0f;
    outputIm[0] = 0.0f;
    outputRe[kHalfSize] *= 2.0f;
    outputIm[kHalfSize] = 0.0f;
    for (int k = 0; k < kHalfSize; k += 4) {
        const __m128 ar = _mm_load_ps(outputRe.data() + k), ai = _mm_load_ps(outputIm.data() + k);
        const __m128 cr = reversed(_mm_loadu_ps(outputRe.data() + kHalfSize - k - 3));
        const __m128 ci = reversed(_mm_loadu_ps(outputIm.data() + kHalfSize - k - 3));
        const __m128 er = _mm_add_ps(ar, cr), ei = _mm_sub_ps(ai, ci);
        const __m128 dr = _mm_sub_ps(ar, cr), di = _mm_add_ps(ai, ci);
        const __m128 tc = _mm_load_ps(rotationCos.data() + k), ts = _mm_load_ps(rotationSin.data() + k);
        const __m128 orr = _mm_sub_ps(_mm_mul_ps(dr, tc), _mm_mul_ps(di, ts));
        const __m128 oi = _mm_add_ps(_mm_mul_ps(dr, ts), _mm_mul_ps(di, tc));
        _mm_store_ps(halfRe.data() + k, _mm_sub_ps(er, oi));
        _mm_store_ps(halfIm.data() + k, _mm_add_ps(ei, orr));
    }
    halfTransform.inverse(halfRe.data(), halfIm.data());

    // Overlap-add of 2x the output (even samples from the real parts, odd from the imaginary).
    float* acc = accumulator.data();
    for (int r = 0; r < kHalfSize; r += 4) {
        const __m128 re = _mm_load_ps(halfRe.data() + r), im = _mm_load_ps(halfIm.data() + r);
        const int i = 2 * r;
        _mm_store_ps(acc + i, _mm_add_ps(_mm_load_ps(acc + i),
                                         _mm_mul_ps(_mm_load_ps(overlapWindow.data() + i), _mm_unpacklo_ps(re, im))));
        _mm_store_ps(acc + i + 4, _mm_add_ps(_mm_load_ps(acc + i + 4), _mm_mul_ps(_mm_load_ps(overlapWindow.data() + i + 4),
                                                                                 _mm_unpackhi_ps(re, im))));
    }
    finishFrame();
}

void SpectralVocoder::finishFrame() noexcept
{
    std::memcpy(outputBuffer.data(), accumulator.data(), sizeof(float) * kHopSamples);
    std::memmove(accumulator.data(), accumulator.data() + kHopSamples, sizeof(float) * kFrameSize);
    std::memmove(modulatorInput.data(), modulatorInput.data() + kHopSamples, sizeof(float) * kRefillPosition);
    std::memmove(carrierInput.data(), carrierInput.data() + kHopSamples, sizeof(float) * kRefillPosition);
}

// The frame exactly as described: window, two full forward transforms, band analysis and
// synthesis bin by bin, a full inverse, overlap-add.
void SpectralVocoder::runReferenceFrame() noexcept
{
    float* mRe = referenceSpectra.data();
    float* mIm = mRe + kFrameSize;
    float* cRe = mIm + kFrameSize;
    float* cIm = cRe + kFrameSize;
    float* oRe = cIm + kFrameSize;
    float* oIm = oRe + kFrameSize;
    for (int i = 0; i < kFrameSize; ++i) {
        mRe[i] = modulatorInput[size_t(i)] * window[size_t(i)];
        mIm[i] = 0.0f;
        cRe[i] = carrierInput[size_t(i)] * window[size_t(i)];
        cIm[i] = 0.0f;
    }
    Fft::referenceTransform(mRe, mIm, kOrder, 1);
    Fft::referenceTransform(cRe, cIm, kOrder, 1);

    float levels[BandBank::kNumBands] = {};
    for (int k = 0; k < BandBank::kNumBands; ++k) {
        const float a = BandBank::kWeights[size_t(k)];
        const float g = bandBank.bandGain(k);
        for (int b = bandBank.edge(k); b <= bandBank.edge(k + 1); ++b)
            levels[k] = (levels[k] + magnitudeEstimate(mRe[b], mIm[b]) * a * g) * 0.5f;
        bandBank.modulatorFollower(k).update(levels[k]);
    }
    const float esser = bandBank.esserAmount();
    for (int k = 0; k < BandBank::kNumBands; ++k) {
        const float q = bandBank.modulatorFollower(k).envelope() * BandBank::kWeights[size_t(k)];
        const float u = std::min(1.0f, bandBank.carrierFollower(k).envelope());
        const float x = kEsserGainScale * esser;
        const float gKeep = 0.2f + 0.8f * (1.0f - esser);
        float carrierLevel = 0.0f;
        for (int b = bandBank.edge(k); b <= bandBank.edge(k + 1); ++b) {
            carrierLevel = (carrierLevel + magnitudeEstimate(cRe[b], cIm[b])) * 0.5f;
            if (k >= BandBank::kFirstEsserBand) {
                cRe[b] = cRe[b] * gKeep + mRe[b] * x * u;
                cIm[b] = cIm[b] * gKeep + mIm[b] * x * u;
            }
            oRe[b] = cRe[b] * q;
            oIm[b] = cIm[b] * q;
        }
        bandBank.carrierFollower(k).update(carrierLevel);
    }
    for (int b = kHalfSize + 1; b < kFrameSize; ++b) {
        oRe[b] = 0.0f;
        oIm[b] = 0.0f;
    }
    Fft::referenceTransform(oRe, oIm, kOrder, -1);
    const float overlapScale = float(kOverlapFactor * kHalfSize);
    for (int i = 0; i < kFrameSize; ++i) accumulator[size_t(i)] += 2.0f * window[size_t(i)] * oRe[i] / overlapScale;
    finishFrame();
}

} // namespace murmex
