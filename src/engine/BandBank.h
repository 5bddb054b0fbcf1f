#pragma once
// The twelve analysis bands of the spectral vocoder: their bin edges, weights, gains, release
// scales and the modulator and carrier envelope followers.

#include "engine/EnvelopeFollower.h"
#include "engine/Relaxed.h"

#include <array>
#include <cstddef>

namespace murmex {

using std::size_t;

class BandBank {
public:
    static constexpr int kNumBands = 12;
    static constexpr int kNumGainBands = 11;   // band 11 has no gain parameter
    static constexpr int kHalfSize = 256;      // bins 0..256 of a 512-point frame
    static constexpr int kFirstEsserBand = 9;
    static constexpr float kInitialEsser = 0.5f;
    static constexpr float kModulatorCoefficientAt44k = 0.2f;
    static constexpr float kCarrierCoefficientAt44k = 0.3f;
    static constexpr float kReferenceRateHz = 44100.0f;
    // Upper edge frequencies of bands 0..10; band 11 runs to half the sample rate.
    static constexpr std::array<float, 11> kEdgeFrequenciesHz { 150.0f, 230.0f, 330.0f, 520.0f, 760.0f, 1170.0f,
                                                                1600.0f, 2400.0f, 4000.0f, 6600.0f, 11000.0f };
    static constexpr std::array<float, kNumBands> kWeights { 0.1f, 0.3f, 0.5f, 0.7f, 1.0f, 1.0f,
                                                             1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f };
    static constexpr std::array<float, kNumBands> kReleaseScales { 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 1.0f,
                                                                   1.0f, 1.0f, 1.0f, 1.5f, 2.0f, 1.0f };

    // [main-thread] Edges for the rate, gains 1, esser 0.5, followers at rest.
    void prepare(float sampleRate) noexcept;

    float sampleRate() const noexcept { return rate; }
    // Band k covers bins edge(k)..edge(k + 1) inclusive.
    int edge(int index) const noexcept { return edges[size_t(index)]; }

    // [any-thread] Parameter mapping.
    void setBandGain(int band, float gain) noexcept;
    float bandGain(int band) const noexcept { return gains[size_t(band)]; }
    void setEsser(float amount) noexcept { esser = amount; }
    float esserAmount() const noexcept { return esser; }
    // r = 0.05 + 0.3 * E(release): each modulator follower gets releaseScale[k] * r * rate / 44100.
    void setRelease(float r) noexcept;

    EnvelopeFollower& modulatorFollower(int band) noexcept { return modulatorFollowers[size_t(band)]; }
    EnvelopeFollower& carrierFollower(int band) noexcept { return carrierFollowers[size_t(band)]; }
    const EnvelopeFollower& modulatorFollower(int band) const noexcept { return modulatorFollowers[size_t(band)]; }
    const EnvelopeFollower& carrierFollower(int band) const noexcept { return carrierFollowers[size_t(band)]; }

private:
    float rate = kReferenceRateHz;
    std::array<int, kNumBands + 1> edges {};
    std::array<Relaxed<float>, kNumBands> gains {};
    Relaxed<float> esser { kInitialEsser };
    std::array<EnvelopeFollower, kNumBands> modulatorFollowers {};
    std::array<EnvelopeFollower, kNumBands> carrierFollowers {};
};

} // namespace murmex
