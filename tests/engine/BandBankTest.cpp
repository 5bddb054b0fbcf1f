#include "engine/BandBank.h"
#include "engine/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using murmex::BandBank;
using murmex::EnvelopeFollower;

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

TEST(EnvelopeFollower, FallsAboutTwiceAsSlowlyAsItRises)
{
    EnvelopeFollower f;
    f.prepare(44100.0f, 0.2f);
    // one rising update with c = 20 * 0.2 = 4: 1 / (4 + 1)
    EXPECT_FLOAT_EQ(f.update(1.0f), 0.2f);
    for (int i = 0; i < 2000; ++i) f.update(1.0f);
    EXPECT_NEAR(f.envelope(), 1.0f, 1e-6f);
    // one falling update with c = 45 * 0.2 = 9: 9 / 10
    EXPECT_FLOAT_EQ(f.update(0.0f), 0.9f);

    // Time constants in frames (128 samples each): rise 1/ln(5/4) = 4.48, fall 1/ln(10/9) = 9.49.
    auto framesToCross = [](EnvelopeFollower& follower, float input, float threshold, bool rising) {
        int frames = 0;
        while (rising ? follower.envelope() < threshold : follower.envelope() > threshold) {
            follower.update(input);
            ++frames;
        }
        return frames;
    };
    EnvelopeFollower up, down;
    up.prepare(44100.0f, 0.2f);
    down.prepare(44100.0f, 0.2f);
    for (int i = 0; i < 5000; ++i) down.update(1.0f);
    const int riseFrames = framesToCross(up, 1.0f, 1.0f - 0.001f, true);
    const int fallFrames = framesToCross(down, 0.0f, 0.001f, false);
    EXPECT_EQ(riseFrames, 31);  // ln(1000) / ln(1.25) = 30.96
    EXPECT_EQ(fallFrames, 66);  // ln(1000) / ln(10 / 9) = 65.56
    const double ratio = double(fallFrames) / double(riseFrames);
    EXPECT_GT(ratio, 2.0);
    EXPECT_LT(ratio, 2.25);
}
