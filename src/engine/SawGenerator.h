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

    // [audio-thread] step() without sync for count samples, each times gain, into out. Between
    // wraps the samples take loops of their own: the naive ramp, or the ramp plus the corrections
    // still due; only the samples with a wrap take step().
    MURMEX_ALWAYS_INLINE void renderRun(Motion& m, float inc, float gain, float* out, int count) noexcept
    {
        int j = 0;
        while (j < count) {
            m.wrapped = false;
            float phase = m.phase;
            if (m.pendingSamples == 0) {
                // readRing() gives 0 here, and 0 + phase is phase (the phase is never -0)
                for (; j < count; ++j) {
                    const float next = phase + inc;
                    if (next >= 1.0f) break;
                    phase = next;
                    out[j] = (phase - 0.5f) * gain;
                }
            } else {
                for (; j < count && m.pendingSamples > 0; ++j) {
                    const float next = phase + inc;
                    if (next >= 1.0f) break;
                    phase = next;
                    out[j] = (readRing(m) + phase - 0.5f) * gain;
                }
            }
            m.phase = phase;
            if (j < count && phase + inc >= 1.0f) out[j++] = step(m, inc, nullptr) * gain;
        }
    }
};

} // namespace murmex
