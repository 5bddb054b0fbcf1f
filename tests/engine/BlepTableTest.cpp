#include "engine/BlepTable.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(BlepTable, IsAMinimumPhaseStepFromZeroToExactlyOne)
{
    EXPECT_NEAR(murmex::blepTable[0], 0.0f, 1e-6f);
    for (int i = murmex::kBlepSettledFrom; i < murmex::kBlepTableSize; ++i) ASSERT_EQ(murmex::blepTable[i], 1.0f) << i;
    // Minimum phase: the step happens early (halfway within the first 3 samples) and overshoots
    // (band limiting rings) before settling.
    int half = 0;
    while (murmex::blepTable[half] < 0.5f) ++half;
    EXPECT_LT(half, 3 * murmex::kBlepPointsPerSample);
    float peak = 0.0f;
    for (int i = 0; i < murmex::kBlepTableSize; ++i) peak = std::max(peak, murmex::blepTable[i]);
    EXPECT_GT(peak, 1.1f);
    EXPECT_LT(peak, 1.3f);
}
