#include "engine/DcBlocker.h"

#include <gtest/gtest.h>

#include <cmath>

using murmex::DcBlocker;

TEST(DcBlocker, RemovesAConstantAndPassesChanges)
{
    struct Case {
        float r;
        float epsilon;
        int settleSamples; // until a unit step's output is below 1e-3
    };
    // one-pole decay R^n: ln(1e-3) / ln(R); at 44.1 kHz the three settle in 0.4 ms, 0.7 ms and 31 ms
    for (const Case c : { Case { 0.679f, 2.3283064e-10f, 18 }, Case { 0.799f, 1e-7f, 31 }, Case { 0.995f, 1e-7f, 1378 } }) {
        DcBlocker dc(c.r, c.epsilon);
        EXPECT_EQ(dc.process(1.0f), 1.0f); // a step passes at once
        int n = 1;
        while (std::fabs(dc.process(1.0f)) >= 1e-3f && n < 100000) ++n;
        EXPECT_NEAR(n, c.settleSamples, c.settleSamples / 200 + 1) << c.r;
    }
}
