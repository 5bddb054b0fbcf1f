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
        return step(motion, inc, sync);
    }

    // [audio-thread] process() on a motion the caller holds (see Motion).
    MURMEX_ALWAYS_INLINE float step(Motion& m, float inc, const SyncEvent* sync) noexcept
    {
        m.wrapped = false;
        m.phase += inc;
        if (sync != nullptr) {
            const float masterIncrement = sync->masterFrequency / rate;
            const float t = sync->masterPhase / masterIncrement;
            const float newPhase = inc * sync->masterPhase / masterIncrement;
            addCorrection(m, m.phase - newPhase, t);
            m.phase = newPhase;
        }
        if (m.phase >= 1.0f) {
            m.phase -= 1.0f;
            addCorrection(m, 1.0f, m.phase / inc);
            m.wrapped = true;
        }
        return readRing(m) + m.phase - 0.5f;
    }
};

} // namespace murmex
