#include "engine/Chorus.h"

namespace murmex {

Chorus::Chorus(int maxLengthSamples) { buffer.reserve(std::size_t(maxLengthSamples)); }

void Chorus::prepare(float sampleRate, float lfoStart, int lengthSamples)
{
    buffer.assign(std::size_t(lengthSamples > 2 ? lengthSamples : 2), 0.0f);
    line.samples = buffer.data();
    line.length = int(buffer.size());
    line.delayScale = kBaseDelayMs * sampleRate * 0.001f;
    line.lfoIncrement = 4.0f * kLfoRateHz / sampleRate;
    rate = sampleRate;
    state = Sweep {};
    state.lfo = lfoStart;
}

} // namespace murmex
