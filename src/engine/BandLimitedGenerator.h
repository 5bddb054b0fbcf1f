#pragma once
// What the saw and pulse generators share: the rate, the phase, and the ring of pending minBLEP
// corrections that turn each naive jump into a band-limited one.

#include "engine/BlepTable.h"
#include "engine/Inline.h"

#include <array>
#include <cstddef>

namespace murmex {

// Where and how fast the master oscillator wrapped in the current sample.
struct SyncEvent {
    float masterPhase;     // the master's phase just after its wrap
    float masterFrequency; // Hz, not capped
};

class BandLimitedGenerator {
public:
    static constexpr int kTaps = 32;                // correction length in samples
    static constexpr float kMaxFrequencyHz = 22000.0f;

    // The state that changes every sample. A voice rendering a run of samples copies it into a
    // local, steps the copy and stores it back, so that its stores to the output buffer cannot
    // force the state out to memory on every sample.
    struct Motion {
        float phase = 0.0f;
        int ringIndex = 0;
        int pendingSamples = 0; // reads until every correction added so far has been read and cleared
        bool wrapped = false;   // the phase wrapped during the current sample
        float state = 1.0f;     // pulse only: +1 in the low half of the cycle, -1 in the high half
    };

    explicit BandLimitedGenerator(float sampleRate) noexcept
        : rate(sampleRate), inverseRate(1.0f / sampleRate)
    {
    }

    // Restart at the given phase with no pending corrections (the wrapped flag is kept).
    void restart(float startPhase) noexcept
    {
        motion.phase = startPhase;
        motion.ringIndex = 0;
        motion.pendingSamples = 0;
        ring.fill(0.0f);
    }

    float phase() const noexcept { return motion.phase; }
    bool wrapped() const noexcept { return motion.wrapped; }
    float sampleRate() const noexcept { return rate; }
    float increment(float frequencyHz) const noexcept
    {
        return (frequencyHz < kMaxFrequencyHz ? frequencyHz : kMaxFrequencyHz) * inverseRate;
    }

    // [audio-thread] For a run of samples: take the motion, step a copy, put it back.
    const Motion& currentMotion() const noexcept { return motion; }
    void setMotion(const Motion& m) noexcept { motion = m; }

    // [audio-thread] For a renderer that keeps the pending corrections elsewhere for a run (see
    // VoiceLanes), in a ring of kTaps slots with the given stride: the correction the k-th read from
    // now would return goes to slot (firstSlot + k) mod kTaps for k = 0..30, zeros where nothing is
    // due; returns the number of reads still pending (0: nothing is due, and nothing is written).
    int exportPending(float* slots, int stride, int firstSlot) const noexcept;
    // ... and back: slots (firstSlot + k) mod kTaps for k < pendingReads become the next reads'
    // corrections (the caller's slots beyond them are clear, as exportPending() leaves them); 0
    // pending clears the ring.
    void importPending(const float* slots, int stride, int firstSlot, int pendingReads) noexcept;

    // [audio-thread] The correction addCorrection() spreads over the ring for a jump of the given
    // height the fraction t of a sample ago, as the values the reads of this sample and the next
    // 30 return, as a ring of 32: taps[k + 1] is due at the k-th read from now (k = 0..30), and
    // taps[0] is an exact 0. The 32 taps are written twice, to taps[0..31] and taps[32..63] (16-byte
    // aligned), so that a ring of 32 slots takes them from one offset without wrapping. The same
    // floats as the ring form.
    static void correctionTapsTwice(float height, float t, float* taps) noexcept;
    // [audio-thread] The same with AVX, eight taps at a time; taps 32-byte aligned. Only where the
    // processor has AVX.
    static void correctionTapsTwiceAvx(float height, float t, float* taps) noexcept;

protected:
    // Adds a jump of the given height that happened the fraction t of a sample ago (0..1).
    MURMEX_ALWAYS_INLINE void addCorrection(Motion& m, float height, float t) noexcept
    {
        addCorrectionAt(ring.data(), m.ringIndex, height, t);
        m.pendingSamples = kTaps;
    }

    // The correction due in this sample; the slot just passed is cleared for reuse. Once every
    // pending correction has been read the ring is all zeros, and only the distance between the
    // slots written and read matters: the ring then stands still instead of cycling through zeros.
    MURMEX_ALWAYS_INLINE float readRing(Motion& m) noexcept
    {
        if (m.pendingSamples == 0) return 0.0f;
        --m.pendingSamples;
        ring[std::size_t(m.ringIndex)] = 0.0f;
        m.ringIndex = (m.ringIndex + 1) & (kTaps - 1);
        return ring[std::size_t(m.ringIndex)];
    }

    float rate;
    float inverseRate;
    Motion motion;

private:
    // Out of line: it runs only at discontinuities. Takes the ring index by value so that a
    // caller's motion never has its address taken.
    MURMEX_NOINLINE static void addCorrectionAt(float* ring, int ringIndex, float height, float t) noexcept;

    std::array<float, kTaps> ring {};
};

} // namespace murmex
