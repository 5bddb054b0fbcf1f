#include "engine/Chorus.h"

namespace murmex {

Chorus::Chorus(int maxLengthSamples) { buffer.reserve(std::size_t(maxLengthSamples)); }

void Chorus::prepare(float sampleRate, float lfoStart, int lengthSamples)
{
    buffer.assign(std::size_t(lengthSamples > 2 ? lengthSamples : 2), 0.0f);
    line = buffer.data();
    lineLength = int(buffer.size());
    writePosition = 0;
    rate = sampleRate;
    delayScale = kBaseDelayMs * sampleRate * 0.001f;
    lfoIncrement = 4.0f * kLfoRateHz / sampleRate;
    lfo = lfoStart;
    direction = 1.0f;
    currentDelay = 0.0f;
    interpolationState = 0.0f;
    lowPassState = 0.0f;
    output = 0.0f;
}

} // namespace murmex
