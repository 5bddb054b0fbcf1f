#include "engine/BandBank.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using murmex::BandBank;

TEST(BandBank, EdgesAt44100And48000Hz)
{
    struct Case {
        float rateHz;
        std::vector<int> edges;
    };
    const Case cases[] = {
        { 44100.0f, { 0, 2, 3, 4, 6, 9, 14, 19, 28, 46, 77, 128, 256 } },
        // at 48 kHz bin 2 is both edges of band 1
        { 48000.0f, { 0, 2, 2, 4, 6, 8, 12, 17, 26, 43, 70, 117, 256 } },
    };
    for (const auto& c : cases) {
        BandBank bank;
        bank.prepare(c.rateHz);
        for (int i = 0; i <= BandBank::kNumBands; ++i) EXPECT_EQ(bank.edge(i), c.edges[size_t(i)]) << c.rateHz << " Hz, edge " << i;
    }
}

TEST(BandBank, LowRatesKeepEveryEdgeInsideTheSpectrum)
{
    BandBank bank;
    bank.prepare(8000.0f); // 11 kHz is above half this rate
    for (int i = 0; i < BandBank::kNumBands; ++i) {
        EXPECT_LE(bank.edge(i), bank.edge(i + 1));
        EXPECT_LE(bank.edge(i + 1), BandBank::kHalfSize);
    }
}

TEST(BandBank, FollowerCoefficientsScaleWithRateAndRelease)
{
    BandBank bank;
    bank.prepare(88200.0f);
    EXPECT_FLOAT_EQ(bank.modulatorFollower(0).getCoefficient(), 0.4f);
    EXPECT_FLOAT_EQ(bank.carrierFollower(0).getCoefficient(), 0.6f);
    bank.setRelease(0.25f);
    // release scale 2 for band 0, 1 for band 5, 1.5 for band 9; twice the coefficient at twice 44.1 kHz
    EXPECT_FLOAT_EQ(bank.modulatorFollower(0).getCoefficient(), 1.0f);
    EXPECT_FLOAT_EQ(bank.modulatorFollower(5).getCoefficient(), 0.5f);
    EXPECT_FLOAT_EQ(bank.modulatorFollower(9).getCoefficient(), 0.75f);
    EXPECT_FLOAT_EQ(bank.carrierFollower(9).getCoefficient(), 0.6f); // carrier followers never change
}
