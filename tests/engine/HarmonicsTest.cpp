#include "engine/Harmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using murmex::Harmonics;

TEST(Harmonics, LinesHold7MsAnd2001SamplesMore)
{
    // floor(7 ms) + 2001: 308 + 2001 at 44.1 kHz, 336 + 2001 at 48 kHz
    EXPECT_EQ(Harmonics::lineLength(44100.0f), 2309);
    EXPECT_EQ(Harmonics::lineLength(48000.0f), 2337);
}

TEST(Harmonics, AddsAHighPassedDelayedCopyInProportionToTheAmount)
{
    Harmonics full, half;
    full.prepare(44100.0f);
    half.prepare(44100.0f);
    full.setAmount(1.0f);
    half.setAmount(0.5f);
    float peakOut = 0.0f;
    for (int i = 0; i < 44100; ++i) {
        const float c = (i / 50) % 2 == 0 ? 1.0f : -1.0f; // square at 441 Hz, already clamped
        const float a = full.process(c);
        const float b = half.process(c);
        ASSERT_NEAR(a - c, 2.0f * (b - c), 1e-5f) << i;
        peakOut = std::max(peakOut, std::fabs(a));
    }
    EXPECT_GT(peakOut, 1.0f); // the sum can exceed the clamp applied before it

    // a constant carrier gains nothing once the high-passes settle
    Harmonics dc;
    dc.prepare(44100.0f);
    dc.setAmount(1.0f);
    float out = 0.0f;
    for (int i = 0; i < 44100; ++i) out = dc.process(0.8f);
    EXPECT_NEAR(out, 0.8f, 1e-4f);

    // amount 0 passes the carrier unchanged
    full.setAmount(0.0f);
    EXPECT_EQ(full.process(0.25f), 0.25f);
}
