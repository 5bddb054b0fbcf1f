#pragma once
// Smooths one band level per frame: a one-pole lag whose time constant is 20x the coefficient
// while the level rises and 45x while it falls, so the fall is 2.25 times slower.

#include "engine/Relaxed.h"

namespace murmex {

class EnvelopeFollower {
public:
    static constexpr float kRiseFactor = 20.0f;
    static constexpr float kFallFactor = 45.0f;

    // [main-thread] Envelope to 0 and the given coefficient.
    void prepare(float sampleRate, float initialCoefficient) noexcept
    {
        rate = sampleRate;
        envelopeValue = 0.0f;
        coefficient = initialCoefficient;
    }

    // [audio-thread] One update with this frame's level; returns the new envelope.
    float update(float level) noexcept
    {
        const float c = coefficient.get() * (level > envelopeValue ? kRiseFactor : kFallFactor);
        envelopeValue = (c * envelopeValue + level) / (c + 1.0f);
        return envelopeValue;
    }

    float envelope() const noexcept { return envelopeValue; }
    float sampleRate() const noexcept { return rate; }

    // [any-thread]
    void setCoefficient(float value) noexcept { coefficient = value; }
    float getCoefficient() const noexcept { return coefficient; }

private:
    float rate = 44100.0f;
    float envelopeValue = 0.0f;
    Relaxed<float> coefficient { 0.2f };
};

} // namespace murmex
