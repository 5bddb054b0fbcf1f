#include "engine/PulseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(PulseGenerator, AboveHalfTheSampleRateAWrapMayComeOneSampleLateAndTheOutputStaysBounded)
{
    // 20 kHz at 32 kHz: inc 0.625. Whenever a sample ends with the phase at or above 1 (the
    // state was +1, so it could not wrap), the next sample wraps; the output stays bounded.
    murmex::PulseGenerator g(32000.0f);
    g.restart(0.0f);
    bool pendingWrap = false;
    int delayedWraps = 0;
    for (int i = 0; i < 2000; ++i) {
        const float out = g.process(20000.0f, g.increment(20000.0f), nullptr);
        if (pendingWrap) {
            EXPECT_TRUE(g.wrapped()) << "sample " << i;
            ++delayedWraps;
        }
        pendingWrap = g.phase() >= 1.0f;
        ASSERT_LT(g.phase(), 2.0f);
        ASSERT_LT(std::fabs(out), 2.0f);
    }
    EXPECT_GT(delayedWraps, 10);
}
