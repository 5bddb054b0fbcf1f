/*
 * Places the band edges on spectrum bins for a sample rate and scales the envelope coefficients to
 * it. prepare() has to come first: it stores the rate setRelease() uses, and it overwrites gains
 * and follower coefficients set earlier.
 */
#include "engine/BandBank.h"

#include <algorithm>
#include <cmath>

namespace murmex {

void BandBank::prepare(float sampleRate) noexcept
{
    rate = sampleRate;
    const float binWidthHz = (sampleRate * 0.5f) / float(kHalfSize);
    edges[0] = 0;
    // Rounds to the nearest bin: at 44100 Hz a bin is about 86.13 Hz wide, so 150 Hz gives 1.74
    // and lands on bin 2.
    for (size_t i = 1; i <= kEdgeFrequenciesHz.size(); ++i) {
        const int bin = int(std::floor(kEdgeFrequenciesHz[i - 1] / binWidthHz + 0.5f));
        // Below about 22 kHz the upper edges would pass half the rate: keep them inside the spectrum.
        edges[i] = std::min(bin, kHalfSize);
    }
    edges[kNumBands] = kHalfSize;
    for (auto& g : gains) g = 1.0f;
    esser = kInitialEsser;
    for (size_t k = 0; k < size_t(kNumBands); ++k) {
        modulatorFollowers[k].prepare(sampleRate, sampleRate * kModulatorCoefficientAt44k / kReferenceRateHz);
        carrierFollowers[k].prepare(sampleRate, sampleRate * kCarrierCoefficientAt44k / kReferenceRateHz);
    }
}

void BandBank::setBandGain(int band, float gain) noexcept
{
    // Band 11 is refused too, so it keeps the gain of 1 from prepare().
    if (band >= 0 && band < kNumGainBands) gains[size_t(band)] = gain;
}

void BandBank::setRelease(float r) noexcept
{
    for (size_t k = 0; k < size_t(kNumBands); ++k)
        modulatorFollowers[k].setCoefficient(kReleaseScales[k] * r * rate / kReferenceRateHz);
}

} // namespace murmex
