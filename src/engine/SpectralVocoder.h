#pragma once
// The vocoding itself: a short-time Fourier processor that collects the modulator and the carrier
// sample by sample and, every 128 samples, imposes the modulator's twelve smoothed band levels on
// the carrier's spectrum (letting some of the modulator's own highs through in the top bands),
// transforms back and overlap-adds. One sample out per sample in, 512 samples late.

#include "engine/BandBank.h"
#include "engine/Fft.h"
#include "engine/SimdPath.h"

#include <array>
#include <cstddef>

namespace murmex {

class SpectralVocoder {
public:
    static constexpr int kOrder = 9;
    static constexpr int kFrameSize = 512;
    static constexpr int kHalfSize = 256;
    static constexpr int kHopSamples = 128;
    static constexpr int kOverlapFactor = 4;
    static constexpr int kRefillPosition = kFrameSize - kHopSamples;
    static constexpr float kWindowPeak = 36.0f;
    // alpha-max-plus-beta-min magnitude estimate
    static constexpr float kMagnitudeAlpha = 0.96043384f;
    static constexpr float kMagnitudeBeta = 0.39782473f;
    static constexpr float kEsserGainScale = 20.0f;

    // [main-thread] Allocates the transform tables.
    explicit SpectralVocoder(SimdPath path = detectSimdPath());

    // [main-thread] The instruction set of the frame's vector passes and its transforms; a path the
    // processor does not support leaves the baseline in place.
    void setSimdPath(SimdPath path) noexcept;
    SimdPath simdPath() const noexcept { return simd; }

    // [main-thread or audio-thread] Window, band edges and constants for the rate; every buffer zeroed.
    // Does not allocate.
    void prepare(float sampleRate) noexcept;

    // [audio-thread] Stores one modulator and one carrier sample and returns the output sample
    // that is due; every kHopSamples calls one frame runs.
    float push(float modulator, float carrier) noexcept
    {
        const int slot = writePosition - kRefillPosition;
        modulatorInput[size_t(hopStart + slot)] = modulator;
        carrierInput[size_t(hopStart + slot)] = carrier;
        const float y = outputBuffer[size_t(slot)];
        if (++writePosition == kFrameSize) frameDue();
        return y;
    }

    // [audio-thread] The run form of push(), for callers that prepare whole runs of samples:
    // write up to samplesUntilFrame() modulator and carrier samples at modulatorSlot() and
    // carrierSlot(), take the same number of output samples from outputSlot(), then advance() by
    // that count (which runs the frame when it is due and moves the slots).
    int samplesUntilFrame() const noexcept { return kFrameSize - writePosition; }
    float* modulatorSlot() noexcept { return modulatorInput.data() + hopStart + (writePosition - kRefillPosition); }
    float* carrierSlot() noexcept { return carrierInput.data() + hopStart + (writePosition - kRefillPosition); }
    const float* outputSlot() const noexcept { return outputBuffer.data() + (writePosition - kRefillPosition); }
    void advance(int count) noexcept
    {
        writePosition += count;
        if (writePosition == kFrameSize) frameDue();
    }

    BandBank& bands() noexcept { return bandBank; }
    const BandBank& bands() const noexcept { return bandBank; }

    // A frame's inputs and outputs, for a frame computed elsewhere: the input rings (the frame's
    // first sample at firstSample, then on round the ring), the analysis window, the bands with
    // their followers, and the overlap-add's pending sums (kFrameSize + kHopSamples, the frame is
    // added from the first), whose first hop the frame moves to output before they move on a hop.
    struct FrameView {
        const float* modulatorRing;
        const float* carrierRing;
        int firstSample;
        const float* window;
        BandBank& bands;
        float* accumulator;
        float* output;
    };
    using FrameFunction = void (*)(const FrameView& frame);
    // [main-thread] Every frame computed by this function instead of the fast one, for comparing
    // the two; nullptr (the default) for the fast one.
    void computeFramesWith(FrameFunction function) noexcept { frameFunction = function; }

    static float magnitudeEstimate(float re, float im) noexcept;

    // The esser's gains in a band above 4 kHz at esser amount 0..1: how much of the carrier stays,
    // and at what level the voice's own hiss (the modulator's bins) is added, gated by how loud the
    // carrier is in the band (its follower's envelope, full from 1 on).
    static float esserCarrierKeep(float esser) noexcept { return 0.2f + 0.8f * (1.0f - esser); }
    static float esserModulatorMix(float esser, float carrierEnvelope) noexcept
    {
        return kEsserGainScale * esser * (carrierEnvelope < 1.0f ? carrierEnvelope : 1.0f);
    }

private:
    // The frame, then the ring moves on: the next hop overwrites the oldest.
    void frameDue() noexcept
    {
        writePosition = kRefillPosition;
        if (frameFunction != nullptr)
            frameFunction(frameView());
        else
            runFrame();
        hopStart = (hopStart + kHopSamples) % kFrameSize;
    }
    // Where the frame's four hops lie in an input ring, oldest first.
    void frameQuarters(const float* ring, const float* quarters[4]) const noexcept
    {
        for (int k = 0; k < 4; ++k) quarters[k] = ring + (hopStart + kHopSamples * (k + 1)) % kFrameSize;
    }
    void runFrame() noexcept;
    FrameView frameView() noexcept;
    // A frame of one input ring through the half-size transform, and the spectrum's bins 0..binCount
    // (whole vectors) from the result.
    void transformFrame(const float* ring, float* zr, float* zi) noexcept;
    void splitSpectrum(const float* zr, const float* zi, float* re, float* im, float* magnitude, int binCount) noexcept;
    MURMEX_TARGET_AVX2 void splitSpectrumAvx2(const float* zr, const float* zi, float* re, float* im, float* magnitude,
                                              int binCount) noexcept;
    // The band pass, written once for both widths: Bins is FourBins or EightBins, what the pass
    // needs of an instruction set.
    struct FourBins;
    struct EightBins;
    template <typename Bins> void applyBandsWith(int silentFrom) noexcept;
    void applyBands(int silentFrom) noexcept;
    MURMEX_TARGET_AVX2 void applyBandsAvx2(int silentFrom) noexcept;
    void finishOutputSpectrum(int silentFrom) noexcept;
    void inverseAndOverlapAdd() noexcept;

    static constexpr int kPad = 8;
    template <int N> using Buffer = std::array<float, size_t(N + kPad)>;

    Fft halfTransform { kOrder - 1 };
    BandBank bandBank;
    float rate = 44100.0f;
    int writePosition = kRefillPosition;
    int hopStart = kRefillPosition; // where the hop being written lies in the input rings
    FrameFunction frameFunction = nullptr;
    SimdPath simd = SimdPath::sse2;

    alignas(64) Buffer<kFrameSize> window {};
    alignas(64) Buffer<kFrameSize> packWindow {};    // window / 1024: the 1/N of the transform and the 1/2 of completing the real transform
    alignas(64) Buffer<kFrameSize> overlapWindow {}; // window / 1024: 2 / (overlap 4 * 256) and the 1/2 of the half-size inverse
    // the last four hops of input, as rings: a frame reads them in place, nothing moves per hop
    alignas(64) Buffer<kFrameSize> modulatorInput {};
    alignas(64) Buffer<kFrameSize> carrierInput {};
    alignas(64) Buffer<kHopSamples> outputBuffer {};
    alignas(64) Buffer<kFrameSize + kHopSamples> accumulator {};
    alignas(64) Buffer<kHopSamples> silentHop {}; // what the newest quarter of a frame is added to
    // fast path scratch
    alignas(64) Buffer<kHalfSize> modulatorPackedRe {}, modulatorPackedIm {}, carrierPackedRe {}, carrierPackedIm {};
    alignas(64) Buffer<kHalfSize + 4> modulatorRe {}, modulatorIm {}, carrierRe {}, carrierIm {};
    alignas(64) Buffer<kHalfSize + 4> modulatorMagnitude {}, carrierMagnitude {};
    alignas(64) Buffer<kHalfSize> outputRe {}, outputIm {};
    alignas(64) Buffer<kHalfSize> rotationCos {}, rotationSin {}; // cos, sin of 2 pi k / 512, k = 0..263
    // Band levels as weighted sums: band k's bins first..last weigh 2^-(last - b + 1), the closed
    // form of halving the running level at every bin. Each band's weights start on a multiple of
    // eight and are padded with zeros to whole vectors of eight.
    static constexpr int kLevelWeightCount = kHalfSize + 1 + 8 * BandBank::kNumBands;
    alignas(64) std::array<float, size_t(kLevelWeightCount)> levelWeights {};
    std::array<int, BandBank::kNumBands> levelWeightOffset {};
};

} // namespace murmex
