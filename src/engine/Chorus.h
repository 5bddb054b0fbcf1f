#pragma once
// Modulated delay line: a triangle LFO (0.5 Hz) sweeps the delay between 0.7 and 4.9 ms; the
// fractional read is an all-pass interpolation, optionally followed by a gentle one-pole low-pass.

#include "engine/Inline.h"

#include <cmath>
#include <vector>

namespace murmex {

class Chorus {
public:
    static constexpr float kBaseDelayMs = 7.0f;
    static constexpr float kLfoRateHz = 0.5f;
    static constexpr float kDepth = 0.3f;
    static constexpr float kCentre = 0.4f;
    static constexpr float kLowPassInput = 0.24872541f;
    static constexpr float kLowPassFeedback = 0.75127459f;
    static constexpr float kAntiDenormal = 2.3283064e-10f; // 2^-32
    static constexpr float kMaxPreparedRateHz = 192000.0f;  // storage reserved up front for rates up to this

    // [main-thread] Reserves storage for the longest line this owner will ask for.
    explicit Chorus(int maxLengthSamples);
    Chorus(const Chorus&) = delete;
    Chorus& operator=(const Chorus&) = delete;

    // [main-thread or audio-thread at a rate change] Zeroed line of the given length; allocates only
    // if it exceeds the reserved storage.
    void prepare(float sampleRate, float lfoStart, int lengthSamples);
    // [any-thread] Whether prepare for this length would reuse the storage it has.
    bool fitsWithoutAllocating(int lengthSamples) const noexcept
    {
        return std::size_t(lengthSamples > 2 ? lengthSamples : 2) + 1 <= buffer.capacity();
    }

    // The state that changes every tick. An owner processing a run of samples steps a local copy,
    // so that its stores to the output buffer cannot force the state out to memory every tick.
    struct Sweep {
        float lfo = 1.0f;
        float direction = 1.0f;
        float currentDelay = 0.0f;
        float interpolationState = 0.0f;
        float lowPassState = 0.0f;
        float output = 0.0f;
        int writePosition = 0;
    };
    // The delay memory and the constants a tick reads. samples[-1] exists: the ticks here never
    // read it; the effect lanes keep a copy of samples[length - 1] there, so that the two samples
    // an interpolated read takes are always side by side in memory.
    struct Line {
        float* samples = nullptr;
        int length = 0;
        float delayScale = 0.0f;   // samples per unit of the sweep: 7 ms at the rate
        float lfoIncrement = 0.0f; // per sample
    };

    // [audio-thread] One tick with the low-pass output stage; *in is read, not changed.
    MURMEX_ALWAYS_INLINE float process(const float* in) noexcept { return filteredTick(state, line, *in); }

    // [audio-thread] The same tick without the low-pass stage.
    MURMEX_ALWAYS_INLINE float processUnfiltered(float x) noexcept { return unfilteredTick(state, line, x); }

    // [audio-thread] For a run of ticks on locals: take the sweep, step it with the ticks below,
    // put it back.
    const Sweep& sweep() const noexcept { return state; }
    void setSweep(const Sweep& s) noexcept { state = s; }
    const Line& delayLine() const noexcept { return line; }

    MURMEX_ALWAYS_INLINE static float filteredTick(Sweep& s, const Line& l, float x) noexcept
    {
        return lowPass(s, tick(s, l, x));
    }

    MURMEX_ALWAYS_INLINE static float unfilteredTick(Sweep& s, const Line& l, float x) noexcept
    {
        s.output = tick(s, l, x);
        return s.output;
    }

    // [audio-thread] Runs of ticks in two passes: planRun() sweeps the LFO over the run and works
    // out where each tick reads and writes and its interpolation weight (the index arithmetic in a
    // loop the compiler vectorises); the ticks then only read, interpolate and write. The same
    // values as tick by tick.
    static constexpr int kMaxPlannedTicks = 64;
    struct Plan {
        alignas(16) int readA[kMaxPlannedTicks];
        alignas(16) int readB[kMaxPlannedTicks];
        alignas(16) int write[kMaxPlannedTicks];
        alignas(16) float weight[kMaxPlannedTicks];
    };

    // Inline, so that the caller's sweep stays in registers. count is at most kMaxPlannedTicks.
    MURMEX_ALWAYS_INLINE static void planRun(Sweep& s, const Line& l, int count, Plan& plan) noexcept
    {
        float lfoTrack[kMaxPlannedTicks];
        float lfo = s.lfo; // locals, so the stores to the track cannot force them to memory every tick
        float step = s.direction * l.lfoIncrement;
        for (int j = 0; j < count; ++j) {
            // Between the turning points the direction stays as it is: one test for both ends.
            if (std::fabs(lfo) >= 1.0f) {
                Sweep turn;
                turn.lfo = lfo;
                turn.direction = step < 0.0f ? -1.0f : 1.0f;
                advanceLfo(turn, l);
                lfo = turn.lfo;
                step = turn.direction * l.lfoIncrement;
            } else {
                lfo += step;
            }
            lfoTrack[j] = lfo;
        }
        s.lfo = lfo;
        s.direction = step < 0.0f ? -1.0f : 1.0f;
        const int size = l.length;
        int writePosition = s.writePosition;
        if (writePosition + count <= size) {
            for (int j = 0; j < count; ++j) plan.write[j] = writePosition + j;
            writePosition += count;
            if (writePosition >= size) writePosition = 0;
        } else {
            for (int j = 0; j < count; ++j) {
                plan.write[j] = writePosition;
                if (++writePosition >= size) writePosition = 0;
            }
        }
        s.writePosition = writePosition;
        const float scale = l.delayScale;
        for (int j = 0; j < count; ++j) {
            const float delay = delayFor(lfoTrack[j], scale);
            const int whole = int(delay);
            plan.weight[j] = 1.0f - (delay - float(whole));
            int readA = plan.write[j] - whole;
            if (readA < 0) readA += size;
            int readB = readA - 1;
            if (readB < 0) readB += size;
            plan.readA[j] = readA;
            plan.readB[j] = readB;
        }
        if (count > 0) s.currentDelay = delayFor(lfoTrack[count - 1], scale);
    }

    MURMEX_ALWAYS_INLINE static float plannedFilteredTick(Sweep& s, const Line& l, const Plan& plan, int j, float x) noexcept
    {
        return lowPass(s, plannedReadAndWrite(s, l, plan, j, x));
    }

    MURMEX_ALWAYS_INLINE static float plannedUnfilteredTick(Sweep& s, const Line& l, const Plan& plan, int j, float x) noexcept
    {
        s.output = plannedReadAndWrite(s, l, plan, j, x);
        return s.output;
    }

    float delaySamples() const noexcept { return state.currentDelay; }
    float lfoValue() const noexcept { return state.lfo; }
    int length() const noexcept { return line.length; }

private:
    MURMEX_ALWAYS_INLINE static void advanceLfo(Sweep& s, const Line& l) noexcept
    {
        if (s.lfo >= 1.0f)
            s.direction = -1.0f;
        else if (s.lfo <= -1.0f)
            s.direction = 1.0f;
        s.lfo += s.direction * l.lfoIncrement;
    }

    MURMEX_ALWAYS_INLINE static float delayFor(float lfo, float delayScale) noexcept
    {
        return (lfo * kDepth + kCentre) * delayScale;
    }

    // The fractional read: weight is 1 minus the fraction of the delay beyond the whole samples.
    MURMEX_ALWAYS_INLINE static float interpolate(Sweep& s, float weight, float atA, float atB) noexcept
    {
        const float a = weight * atA + atB - weight * s.interpolationState;
        s.interpolationState = a;
        return a;
    }

    MURMEX_ALWAYS_INLINE static float readAndWrite(Sweep& s, const Line& l, int wholeDelay, float weight, float x) noexcept
    {
        const int size = l.length;
        int readA = s.writePosition - wholeDelay;
        if (readA < 0) readA += size;
        int readB = readA - 1;
        if (readB < 0) readB += size;
        const float a = interpolate(s, weight, l.samples[readA], l.samples[readB]);
        l.samples[s.writePosition] = x;
        if (++s.writePosition >= size) s.writePosition = 0;
        return a;
    }

    // readAndWrite() for tick j of a plan: the write position was advanced by planRun().
    MURMEX_ALWAYS_INLINE static float plannedReadAndWrite(Sweep& s, const Line& l, const Plan& plan, int j, float x) noexcept
    {
        const float a = interpolate(s, plan.weight[j], l.samples[plan.readA[j]], l.samples[plan.readB[j]]);
        l.samples[plan.write[j]] = x;
        return a;
    }

    MURMEX_ALWAYS_INLINE static float lowPass(Sweep& s, float a) noexcept
    {
        s.output = kLowPassInput * a + kLowPassFeedback * s.lowPassState + kAntiDenormal;
        s.lowPassState = s.output;
        return s.output;
    }

    MURMEX_ALWAYS_INLINE static float tick(Sweep& s, const Line& l, float x) noexcept
    {
        advanceLfo(s, l);
        s.currentDelay = delayFor(s.lfo, l.delayScale);
        // The delay is never negative, so truncation is the floor (and, unlike floor() on an
        // SSE2-only target, needs no library call).
        const int n = int(s.currentDelay);
        return readAndWrite(s, l, n, 1.0f - (s.currentDelay - float(n)), x);
    }

    std::vector<float> buffer;
    Line line;
    Sweep state;
    float rate = 44100.0f;
};

} // namespace murmex
