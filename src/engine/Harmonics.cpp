#include "engine/Harmonics.h"

#include <cmath>

namespace murmex {

int Harmonics::lineLength(float sampleRate) noexcept
{
    return int(std::floor(Chorus::kBaseDelayMs * sampleRate * 0.001f)) + kExtraLineSamples;
}

Harmonics::Harmonics() : first(lineLength(Chorus::kMaxPreparedRateHz)), second(lineLength(Chorus::kMaxPreparedRateHz))
{
    prepare(44100.0f);
}

void Harmonics::prepare(float sampleRate)
{
    first.prepare(sampleRate, 1.0f, lineLength(sampleRate));
    second.prepare(sampleRate, -1.0f, lineLength(sampleRate));
    firstBlocker.reset();
    secondBlocker.reset();
    amount = 0.0f;
}

} // namespace murmex
