#pragma once
// Band-limited saw from -0.5 to 0.5, with hard sync to a master's wrap.

#include "engine/BandLimitedGenerator.h"

namespace murmex {

class SawGenerator : public BandLimitedGenerator {
public:
    explicit SawGenerator(float sampleRate) noexcept : BandLimitedGenerator(sampleRate) {}

    // [audio-thread] One sample at the given frequency and its (capped) increment per sample;
    // sync may be null.
    MURMEX_ALWAYS_INLINE float process(float /*frequencyHz*/, float inc, const SyncEvent* sync) noexcept
    {
        wrappedFlag = false;
        phaseValue += inc;
        if (sync != nullptr) {
            masterIncrement = sync->masterFrequency / rate;
            const float t = sync->masterPhase / masterIncrement;
            const float newPhase = inc * sync->masterPhase / masterIncrement;
            addCorrection(phaseValue - newPhase, t);
            phaseValue = newPhase;
        }
        if (phaseValue >= 1.0f) {
            phaseValue -= 1.0f;
            addCorrection(1.0f, phaseValue / inc);
            wrappedFlag = true;
        }
        return readRing() + phaseValue - 0.5f;
    }

private:
    float masterIncrement = 0.0f;
};

} // namespace murmex
