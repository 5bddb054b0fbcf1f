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

    explicit BandLimitedGenerator(float sampleRate) noexcept
        : rate(sampleRate), inverseRate(1.0f / sampleRate)
    {
    }

    // Restart at the given phase with no pending corrections.
    void restart(float startPhase) noexcept
    {
        phaseValue = startPhase;
        ringIndex = 0;
        pendingSamples = 0;
        ring.fill(0.0f);
    }

    float phase() const noexcept { return phaseValue; }
    bool wrapped() const noexcept { return wrappedFlag; }
    float sampleRate() const noexcept { return rate; }
    float increment(float frequencyHz) const noexcept
    {
        return (frequencyHz < kMaxFrequencyHz ? frequencyHz : kMaxFrequencyHz) * inverseRate;
    }

protected:
    // Adds a jump of the given height that happened the fraction t of a sample ago (0..1).
    // Out of line: it runs only at discontinuities.
    MURMEX_NOINLINE void addCorrection(float height, float t) noexcept;

    // The correction due in this sample; the slot just passed is cleared for reuse. Once every
    // pending correction has been read the ring is all zeros, and only the distance between the
    // slots written and read matters: the ring then stands still instead of cycling through zeros.
    MURMEX_ALWAYS_INLINE float readRing() noexcept
    {
        if (pendingSamples == 0) return 0.0f;
        --pendingSamples;
        ring[std::size_t(ringIndex)] = 0.0f;
        ringIndex = (ringIndex + 1) & (kTaps - 1);
        return ring[std::size_t(ringIndex)];
    }

    float rate;
    float inverseRate;
    std::array<float, kTaps> ring {};
    int ringIndex = 0;
    int pendingSamples = 0; // reads until every correction added so far has been read and cleared
    float phaseValue = 0.0f;
    bool wrappedFlag = false;
};

} // namespace murmex
