/*
 * Thickens a carrier by feeding it to two delay lines and adding their high-passed taps back,
 * scaled by the amount. The constructor sizes the lines for the highest rate, then prepare() sets
 * the working one. processBlock() steps local copies of the sweeps and blockers and stores them
 * back at the end.
 */
#include "engine/Harmonics.h"

#include <algorithm>
#include <cmath>

namespace murmex {

int Harmonics::lineLength(float sampleRate) noexcept
{
    // With the 7 ms base delay, 44100 Hz gives floor(308.7) + 2001 = 2309 samples.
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
    // The amount must be set again after this, or nothing is added to the carrier.
    amount = 0.0f;
}

void Harmonics::processBlock(float* carrier, int numFrames) noexcept
{
    Chorus::Sweep firstSweep = first.sweep();
    Chorus::Sweep secondSweep = second.sweep();
    const Chorus::Line firstLine = first.delayLine();
    const Chorus::Line secondLine = second.delayLine();
    DcBlocker firstHighPass = firstBlocker;
    DcBlocker secondHighPass = secondBlocker;
    const float gain = amount.get();
    Chorus::Plan firstPlan;
    Chorus::Plan secondPlan;
    for (int start = 0; start < numFrames; start += Chorus::kMaxPlannedTicks) {
        const int count = std::min(Chorus::kMaxPlannedTicks, numFrames - start);
        float* const run = carrier + start;
        Chorus::planRun(firstSweep, firstLine, count, firstPlan);
        Chorus::planRun(secondSweep, secondLine, count, secondPlan);
        for (int j = 0; j < count; ++j) {
            // Read before run[j] is overwritten, so both lines take the dry carrier.
            const float c = run[j];
            const float firstTap = Chorus::plannedUnfilteredTick(firstSweep, firstLine, firstPlan, j, c);
            const float secondTap = Chorus::plannedUnfilteredTick(secondSweep, secondLine, secondPlan, j, c);
            run[j] = thicken(firstTap, secondTap, firstHighPass, secondHighPass, c, gain);
        }
    }
    // Without these stores the next block would start from this block's old sweep and filter
    // state.
    first.setSweep(firstSweep);
    second.setSweep(secondSweep);
    firstBlocker = firstHighPass;
    secondBlocker = secondHighPass;
}

} // namespace murmex
