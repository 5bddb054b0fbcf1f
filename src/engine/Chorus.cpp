#include "engine/Chorus.h"

namespace murmex {

Chorus::Chorus(int maxLengthSamples) { buffer.reserve(std::size_t(maxLengthSamples) + 1); }

void Chorus::prepare(float sampleRate, float lfoStart, int lengthSamples)
{
    // one slot in front of the line: the copy of its last sample that a pair read at position 0 takes
    const int length = lengthSamples > 2 ? lengthSamples : 2;
    buffer.assign(std::size_t(length) + 1, 0.0f);
    line.samples = buffer.data() + 1;
    line.length = length;
    line.delayScale = kBaseDelayMs * sampleRate * 0.001f;
    line.lfoIncrement = 4.0f * kLfoRateHz / sampleRate;
    rate = sampleRate;
    state = Sweep {};
    state.lfo = lfoStart;
}

} // namespace murmex
