#include "engine/ChorusEffect.h"

#include <cmath>

namespace murmex {

int ChorusEffect::lineLength(float sampleRate) noexcept
{
    return 2 * int(std::floor(Chorus::kBaseDelayMs * sampleRate * 0.001f));
}

ChorusEffect::ChorusEffect() : left(lineLength(Chorus::kMaxPreparedRateHz)), right(lineLength(Chorus::kMaxPreparedRateHz))
{
    prepare(44100.0f);
}

void ChorusEffect::prepare(float sampleRate)
{
    left.prepare(sampleRate, 1.0f, lineLength(sampleRate));
    right.prepare(sampleRate, -1.0f, lineLength(sampleRate));
    leftBlocker.reset();
    rightBlocker.reset();
    enabled = false;
}

} // namespace murmex
