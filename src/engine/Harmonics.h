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
    static int lineLength(float sampleRate) noexcept;

    // [any-thread] the raw "harmonics" value 0..1
    void setAmount(float value) noexcept { amount = value; }
    float getAmount() const noexcept { return amount; }

    // [audio-thread] The clamped carrier with the thickening added.
    float process(float carrier) noexcept
    {
        float firstSum = 0.0f;
        float secondSum = 0.0f;
        firstSum += first.processUnfiltered(carrier);
        secondSum += second.processUnfiltered(carrier);
        const float h1 = firstBlocker.process(firstSum) * kWetGain;
        const float h2 = secondBlocker.process(secondSum) * kWetGain;
        return carrier + (h2 + h1) * amount.get();
    }

private:
    Chorus first;
    Chorus second;
    DcBlocker firstBlocker { kBlockerCoefficient, kBlockerAntiDenormal };
    DcBlocker secondBlocker { kBlockerCoefficient, kBlockerAntiDenormal };
    Relaxed<float> amount { 0.0f };
};

} // namespace murmex
