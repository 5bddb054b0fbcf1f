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

void Chorus::planRun(Sweep& s, const Line& l, int count, int* wholeDelays, float* weights) noexcept
{
    float lfoTrack[kMaxPlannedTicks];
    Sweep sweep = s; // local, so the stores to the track cannot force it to memory every tick
    for (int j = 0; j < count; ++j) {
        advanceLfo(sweep, l);
        lfoTrack[j] = sweep.lfo;
    }
    s.lfo = sweep.lfo;
    s.direction = sweep.direction;
    const float scale = l.delayScale;
    for (int j = 0; j < count; ++j) {
        const float delay = delayFor(lfoTrack[j], scale);
        const int whole = int(delay);
        wholeDelays[j] = whole;
        weights[j] = 1.0f - (delay - float(whole));
    }
    if (count > 0) s.currentDelay = delayFor(lfoTrack[count - 1], scale);
}

} // namespace murmex
