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

void ChorusEffect::processBlock(float* a, float* b, int numFrames) noexcept
{
    Chorus::Sweep leftSweep = left.sweep();
    Chorus::Sweep rightSweep = right.sweep();
    const Chorus::Line leftLine = left.delayLine();
    const Chorus::Line rightLine = right.delayLine();
    DcBlocker leftHighPass = leftBlocker;
    DcBlocker rightHighPass = rightBlocker;
    for (int j = 0; j < numFrames; ++j) {
        // the same reads and writes in the same order as process(), which matters when a == b
        const float l = Chorus::filteredTick(leftSweep, leftLine, a[j]);
        const float r = Chorus::filteredTick(rightSweep, rightLine, b[j]);
        a[j] = a[j] + kWetGain * leftHighPass.process(l);
        b[j] = b[j] + kWetGain * rightHighPass.process(r);
    }
    left.setSweep(leftSweep);
    right.setSweep(rightSweep);
    leftBlocker = leftHighPass;
    rightBlocker = rightHighPass;
}

} // namespace murmex
