#pragma once
// Band-limited square of equal halves: -0.5 for the first half of the cycle, +0.5 for the second.
// Publishes its frequency, phase and wrap so that other oscillators can hard-sync to it.

#include "engine/BandLimitedGenerator.h"

namespace murmex {

class PulseGenerator : public BandLimitedGenerator {
public:
    explicit PulseGenerator(float sampleRate) noexcept : BandLimitedGenerator(sampleRate) {}

    void restart(float startPhase) noexcept
    {
        BandLimitedGenerator::restart(startPhase);
        state = 1.0f;
    }

    // [audio-thread] One sample at the given frequency and its (capped) increment per sample;
    // sync may be null.
    MURMEX_ALWAYS_INLINE float process(float frequencyHz, float inc, const SyncEvent* sync) noexcept
    {
        wrappedFlag = false;
        publishedFrequency = frequencyHz;
        if (sync != nullptr) {
            const float masterIncrement = sync->masterFrequency / rate;
            if (state == -1.0f) {
                state = 1.0f;
                addCorrection(1.0f, sync->masterPhase / masterIncrement);
            }
            phaseValue = sync->masterPhase * inc / masterIncrement + inc;
        } else {
            phaseValue += inc;
        }
        if (phaseValue >= 1.0f && state == -1.0f) {
            phaseValue -= 1.0f;
            state = 1.0f;
            addCorrection(1.0f, phaseValue / inc);
            wrappedFlag = true;
        }
        if (phaseValue >= 0.5f && state == 1.0f) {
            state = -1.0f;
            const float t = (phaseValue - 0.5f) / inc;
            addCorrection(-1.0f, t < 1.0f ? t : 1.0f);
        }
        return readRing() - 0.5f * state;
    }

    float frequency() const noexcept { return publishedFrequency; }
    float currentState() const noexcept { return state; }

private:
    float state = 1.0f;
    float publishedFrequency = 0.0f;
};

} // namespace murmex
