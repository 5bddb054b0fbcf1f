/*
 * Adds a stereo chorus to two channels in place: each side has its own modulated delay line, whose
 * output passes a DC blocker and is scaled and added to the dry input. Sweeps and blockers carry
 * over from one block to the next until prepare() resets them.
 */
#include "engine/ChorusEffect.h"

#include <algorithm>
#include <cmath>

namespace murmex {

int ChorusEffect::lineLength(float sampleRate) noexcept
{
    // At 44100 Hz, 7 ms is 308.7 samples, giving 616 slots; the longest swept delay is about 0.7 *
    // 308.7 = 216.
    return 2 * int(std::floor(Chorus::kBaseDelayMs * sampleRate * 0.001f));
}

ChorusEffect::ChorusEffect() : left(lineLength(Chorus::kMaxPreparedRateHz)), right(lineLength(Chorus::kMaxPreparedRateHz))
{
    prepare(44100.0f);
}

void ChorusEffect::prepare(float sampleRate)
{
    // The LFOs start at opposite ends, so one delay shortens while the other lengthens.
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
    Chorus::Plan leftPlan;
    Chorus::Plan rightPlan;
    for (int start = 0; start < numFrames; start += Chorus::kMaxPlannedTicks) {
        const int count = std::min(Chorus::kMaxPlannedTicks, numFrames - start);
        float* const runA = a + start;
        float* const runB = b + start;
        // Planning already moves the write position past the run, so all its ticks must follow, in
        // order: at 44100 Hz the delay falls to about 30 samples, and a later tick can read what
        // an earlier one wrote.
        Chorus::planRun(leftSweep, leftLine, count, leftPlan);
        Chorus::planRun(rightSweep, rightLine, count, rightPlan);
        for (int j = 0; j < count; ++j) {
            // the same reads and writes in the same order as process(), which matters when a == b
            const float l = Chorus::plannedFilteredTick(leftSweep, leftLine, leftPlan, j, runA[j]);
            const float r = Chorus::plannedFilteredTick(rightSweep, rightLine, rightPlan, j, runB[j]);
            runA[j] = runA[j] + kWetGain * leftHighPass.process(l);
            runB[j] = runB[j] + kWetGain * rightHighPass.process(r);
        }
    }
    left.setSweep(leftSweep);
    right.setSweep(rightSweep);
    leftBlocker = leftHighPass;
    rightBlocker = rightHighPass;
}

} // namespace murmex
