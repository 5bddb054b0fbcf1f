/*
 * Checks the follower's exact one-step rise and fall, then counts how many updates a full rise and
 * a full fall need to come within 0.001 of their targets.
 */
#include "engine/EnvelopeFollower.h"

#include <gtest/gtest.h>

using murmex::EnvelopeFollower;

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
        // Counting starts at the follower's current envelope and moves it; input must lie beyond
        // the threshold, or the loop never ends.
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
    // The fall has to start near 1, because the expected 66 frames span 1 down to 0.001.
    for (int i = 0; i < 5000; ++i) down.update(1.0f);
    const int riseFrames = framesToCross(up, 1.0f, 1.0f - 0.001f, true);
    const int fallFrames = framesToCross(down, 0.0f, 0.001f, false);
    EXPECT_EQ(riseFrames, 31);  // ln(1000) / ln(1.25) = 30.96
    EXPECT_EQ(fallFrames, 66);  // ln(1000) / ln(10 / 9) = 65.56
    const double ratio = double(fallFrames) / double(riseFrames);
    // 66 / 31 = 2.13, close to the time constants' 9.49 / 4.48 = 2.12.
    EXPECT_GT(ratio, 2.0);
    EXPECT_LT(ratio, 2.25);
}
