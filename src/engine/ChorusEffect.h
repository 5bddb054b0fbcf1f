#pragma once
// The output chorus: two delay lines swept in opposite directions widen the mono vocoder output
// into two channels; their high-passed outputs are added to the dry signal.

#include "engine/Chorus.h"
#include "engine/DcBlocker.h"
#include "engine/Relaxed.h"

namespace murmex {

class ChorusEffect {
public:
    static constexpr float kWetGain = 1.4f;
    static constexpr float kBlockerCoefficient = 0.995f;
    static constexpr float kBlockerAntiDenormal = 1e-7f;

    ChorusEffect();

    // [main-thread or audio-thread at a rate change] Lines of 2 * floor(7 ms) samples, zeroed; off.
    void prepare(float sampleRate);
    // [any-thread] Whether prepare at this rate would reuse the storage the lines have.
    bool fitsWithoutAllocating(float sampleRate) const noexcept
    {
        return left.fitsWithoutAllocating(lineLength(sampleRate)) && right.fitsWithoutAllocating(lineLength(sampleRate));
    }
    static int lineLength(float sampleRate) noexcept;

    // [any-thread]
    void setOn(bool on) noexcept { enabled = on; }
    bool isOn() const noexcept { return enabled; }

    // [audio-thread] Adds each side's contribution to the slots (both hold the dry output).
    void process(float* a, float* b) noexcept
    {
        const float l = left.process(a);
        const float r = right.process(b);
        *a = *a + kWetGain * leftBlocker.process(l);
        *b = *b + kWetGain * rightBlocker.process(r);
    }

    // [audio-thread] process() on each of numFrames frames (a and b may be the same buffer); both
    // lines and blockers step in one loop on local state.
    void processBlock(float* a, float* b, int numFrames) noexcept;

    const Chorus& leftLine() const noexcept { return left; }
    const Chorus& rightLine() const noexcept { return right; }

private:
    friend class EffectLanes;
    Chorus left;
    Chorus right;
    DcBlocker leftBlocker { kBlockerCoefficient, kBlockerAntiDenormal };
    DcBlocker rightBlocker { kBlockerCoefficient, kBlockerAntiDenormal };
    Relaxed<bool> enabled { false };
};

} // namespace murmex
