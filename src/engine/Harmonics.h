#pragma once
// The carrier thickener: two swept delay lines, high-passed, added to the carrier in proportion to
// the "harmonics" amount.

#include "engine/Chorus.h"
#include "engine/DcBlocker.h"
#include "engine/Relaxed.h"

namespace murmex {

class Harmonics {
public:
    static constexpr float kWetGain = 1.4f;
    static constexpr float kBlockerCoefficient = 0.799f;
    static constexpr float kBlockerAntiDenormal = 1e-7f;
    static constexpr int kExtraLineSamples = 2001;

    Harmonics();

    // [main-thread or audio-thread at a rate change] Lines of floor(7 ms) + 2001 samples, zeroed; amount 0.
    void prepare(float sampleRate);
    // [any-thread] Whether prepare at this rate would reuse the storage the lines have.
    bool fitsWithoutAllocating(float sampleRate) const noexcept
    {
        return first.fitsWithoutAllocating(lineLength(sampleRate)) && second.fitsWithoutAllocating(lineLength(sampleRate));
    }
    static int lineLength(float sampleRate) noexcept;

    // [any-thread] the raw "harmonics" value 0..1
    void setAmount(float value) noexcept { amount = value; }
    float getAmount() const noexcept { return amount; }

    // [audio-thread] The clamped carrier with the thickening added.
    float process(float carrier) noexcept
    {
        return thicken(first.processUnfiltered(carrier), second.processUnfiltered(carrier), firstBlocker,
                       secondBlocker, carrier, amount.get());
    }

    // [audio-thread] process() on each of numFrames carrier samples in place, with the amount read
    // once; both lines and blockers step in one loop on local state.
    void processBlock(float* carrier, int numFrames) noexcept;

private:
    MURMEX_ALWAYS_INLINE static float thicken(float firstTap, float secondTap, DcBlocker& firstHighPass,
                                              DcBlocker& secondHighPass, float carrier, float gain) noexcept
    {
        float firstSum = 0.0f;
        float secondSum = 0.0f;
        firstSum += firstTap;
        secondSum += secondTap;
        const float h1 = firstHighPass.process(firstSum) * kWetGain;
        const float h2 = secondHighPass.process(secondSum) * kWetGain;
        return carrier + (h2 + h1) * gain;
    }

    friend class EffectLanes;
    Chorus first;
    Chorus second;
    DcBlocker firstBlocker { kBlockerCoefficient, kBlockerAntiDenormal };
    DcBlocker secondBlocker { kBlockerCoefficient, kBlockerAntiDenormal };
    Relaxed<float> amount { 0.0f };
};

} // namespace murmex
