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
        motion.state = 1.0f;
    }

    // [audio-thread] One sample at the given frequency and its (capped) increment per sample;
    // sync may be null.
    MURMEX_ALWAYS_INLINE float process(float frequencyHz, float inc, const SyncEvent* sync) noexcept
    {
        publishedFrequency = frequencyHz;
        return step(motion, inc, sync);
    }

    // [audio-thread] process() on a motion the caller holds (see Motion), for a run of samples at
    // one frequency: the caller publishes that frequency once with publishFrequency().
    MURMEX_ALWAYS_INLINE float step(Motion& m, float inc, const SyncEvent* sync) noexcept
    {
        m.wrapped = false;
        if (sync != nullptr) {
            const float masterIncrement = sync->masterFrequency / rate;
            if (m.state == -1.0f) {
                m.state = 1.0f;
                addCorrection(m, 1.0f, sync->masterPhase / masterIncrement);
            }
            m.phase = sync->masterPhase * inc / masterIncrement + inc;
        } else {
            m.phase += inc;
        }
        // The next edge is the fall at phase 0.5 in the low half (state +1) and the wrap at 1 in the
        // high half (state -1); below it neither branch below can fire, so one compare skips both.
        if (m.phase >= m.state * -0.25f + 0.75f) {
            if (m.phase >= 1.0f && m.state == -1.0f) {
                m.phase -= 1.0f;
                m.state = 1.0f;
                addCorrection(m, 1.0f, m.phase / inc);
                m.wrapped = true;
            }
            if (m.phase >= 0.5f && m.state == 1.0f) {
                m.state = -1.0f;
                const float t = (m.phase - 0.5f) / inc;
                addCorrection(m, -1.0f, t < 1.0f ? t : 1.0f);
            }
        }
        return readRing(m) - 0.5f * m.state;
    }

    // [audio-thread] step() without sync for count samples, each times gain, into out. Between
    // edges the samples take loops of their own: a constant level, or the level plus the
    // corrections still due; only the samples with an edge take step().
    MURMEX_ALWAYS_INLINE void renderRun(Motion& m, float inc, float gain, float* out, int count) noexcept
    {
        int j = 0;
        while (j < count) {
            m.wrapped = false;
            const float edge = m.state * -0.25f + 0.75f;
            const float half = 0.5f * m.state;
            float phase = m.phase;
            if (m.pendingSamples == 0) {
                const float level = (0.0f - half) * gain; // readRing() gives 0 here
                for (; j < count; ++j) {
                    const float next = phase + inc;
                    if (next >= edge) break;
                    phase = next;
                    out[j] = level;
                }
            } else {
                for (; j < count && m.pendingSamples > 0; ++j) {
                    const float next = phase + inc;
                    if (next >= edge) break;
                    phase = next;
                    out[j] = (readRing(m) - half) * gain;
                }
            }
            m.phase = phase;
            if (j < count && phase + inc >= edge) out[j++] = step(m, inc, nullptr) * gain;
        }
    }

    void publishFrequency(float frequencyHz) noexcept { publishedFrequency = frequencyHz; }
    float frequency() const noexcept { return publishedFrequency; }
    float currentState() const noexcept { return motion.state; }

private:
    float publishedFrequency = 0.0f;
};

} // namespace murmex
