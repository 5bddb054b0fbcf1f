#include "engine/Chorus.h"
#include "engine/ChorusEffect.h"
#include "engine/EffectLanes.h"
#include "engine/Harmonics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using murmex::Chorus;
using murmex::ChorusEffect;
using murmex::EffectLanes;
using murmex::Harmonics;

TEST(Chorus, LinesHoldTwiceThe7MsBaseDelay)
{
    // 2 x floor(7 ms): 616 samples at 44.1 kHz, 672 at 48 kHz
    EXPECT_EQ(ChorusEffect::lineLength(44100.0f), 616);
    EXPECT_EQ(ChorusEffect::lineLength(48000.0f), 672);
}

TEST(Chorus, OppositeLinesDelaysAlwaysSumTo5Point6Ms)
{
    for (float rate : { 44100.0f, 96000.0f }) {
        ChorusEffect chorus;
        chorus.prepare(rate);
        const double sumSamples = 5.6e-3 * rate;
        float minMs = 1e9f, maxMs = 0.0f;
        for (int i = 0; i < int(rate) * 3; ++i) {
            float a = 0.1f, b = 0.1f;
            chorus.process(&a, &b);
            const float left = chorus.leftLine().delaySamples();
            const float right = chorus.rightLine().delaySamples();
            ASSERT_NEAR(left + right, sumSamples, sumSamples * 1e-4) << rate << " Hz, sample " << i;
            minMs = std::min(minMs, left * 1000.0f / rate);
            maxMs = std::max(maxMs, left * 1000.0f / rate);
        }
        // the sweep spans 0.7 ms to 4.9 ms, once each way per second
        EXPECT_NEAR(minMs, 0.7f, 0.01f);
        EXPECT_NEAR(maxMs, 4.9f, 0.01f);
    }
}

TEST(Chorus, ConstantInputSettlesToTheDrySignal)
{
    // The DC blockers remove the constant part of the delayed copies: after the lines fill, both
    // channels carry the input value alone.
    ChorusEffect chorus;
    chorus.prepare(44100.0f);
    chorus.setOn(true);
    float a = 0.0f, b = 0.0f;
    for (int i = 0; i < 44100 * 4; ++i) {
        a = 0.5f;
        b = 0.5f;
        chorus.process(&a, &b);
    }
    EXPECT_NEAR(a, 0.5f, 1e-4f);
    EXPECT_NEAR(b, 0.5f, 1e-4f);
}

TEST(Chorus, MonoSlotReceivesBothSides)
{
    ChorusEffect stereo, mono;
    stereo.prepare(44100.0f);
    mono.prepare(44100.0f);
    for (int i = 0; i < 2000; ++i) {
        const float x = float(std::sin(0.05 * i));
        float a = x, b = x, m = x;
        stereo.process(&a, &b);
        mono.process(&m, &m);
        ASSERT_NEAR(m, a + b - x, 1e-5f) << i;
    }
}

// The run paths plan a run's LFO sweep and delays ahead of the ticks, and the effect lanes tick the
// harmonics' and the chorus's four lines side by side: over several seconds, so that both lines turn
// at both ends of the sweep, and at rates whose lines are shorter than a run, they give exactly what
// the tick-by-tick paths give, on two slots and on one (a mono bus), and when runs through the lanes
// alternate with runs through each effect's own loop (as when harmonics or chorus is switched).
TEST(Chorus, RunsEqualTickByTickAcrossTheTurningPoints)
{
    const murmex::SimdPath path = murmex::detectSimdPath(); // the engine tests run once more with MURMEX_SIMD=sse2
    for (const float rate : { 44100.0f, 1500.0f }) {
        const int frames = int(rate * 4.5f);
        ChorusEffect tickChorus, runChorus, monoTickChorus, monoRunChorus, laneChorus, monoLaneChorus, mixedChorus;
        Harmonics tickHarmonics, runHarmonics, laneHarmonics, monoLaneHarmonics, mixedHarmonics;
        for (auto* c : { &tickChorus, &runChorus, &monoTickChorus, &monoRunChorus, &laneChorus, &monoLaneChorus, &mixedChorus }) {
            c->prepare(rate);
            c->setOn(true);
        }
        for (auto* h : { &tickHarmonics, &runHarmonics, &laneHarmonics, &monoLaneHarmonics, &mixedHarmonics }) {
            h->prepare(rate);
            h->setAmount(0.7f);
        }
        const auto input = [rate](int n) { return 0.5f * float(std::sin(2.0 * M_PI * 330.0 * n / rate)) + 0.1f; };
        std::vector<float> a, b, mono, carrier, laneA, laneB, laneCarrier, laneMono, laneMonoCarrier, mixedA, mixedB,
            mixedCarrier;
        int n = 0;
        for (int run = 0; n < frames; ++run) {
            const int length = std::min(1 + (run * 53) % 200, frames - n);
            a.assign(size_t(length), 0.0f);
            for (int j = 0; j < length; ++j) a[size_t(j)] = input(n + j);
            b = a;
            mono = a;
            carrier = a;
            laneA = laneB = laneCarrier = laneMono = laneMonoCarrier = mixedA = mixedB = mixedCarrier = a;
            runChorus.processBlock(a.data(), b.data(), length);
            monoRunChorus.processBlock(mono.data(), mono.data(), length);
            runHarmonics.processBlock(carrier.data(), length);
            EffectLanes::process(laneHarmonics, laneChorus, laneCarrier.data(), laneA.data(), laneB.data(), length, path);
            EffectLanes::process(monoLaneHarmonics, monoLaneChorus, laneMonoCarrier.data(), laneMono.data(), laneMono.data(),
                                 length, path);
            if (run % 3 == 2) {
                mixedHarmonics.processBlock(mixedCarrier.data(), length);
                mixedChorus.processBlock(mixedA.data(), mixedB.data(), length);
            } else {
                EffectLanes::process(mixedHarmonics, mixedChorus, mixedCarrier.data(), mixedA.data(), mixedB.data(), length, path);
            }
            for (int j = 0; j < length; ++j, ++n) {
                float ta = input(n), tb = ta, tm = ta;
                tickChorus.process(&ta, &tb);
                monoTickChorus.process(&tm, &tm);
                const float th = tickHarmonics.process(input(n));
                ASSERT_EQ(ta, a[size_t(j)]) << rate << " Hz, frame " << n;
                ASSERT_EQ(tb, b[size_t(j)]) << rate << " Hz, frame " << n;
                ASSERT_EQ(tm, mono[size_t(j)]) << rate << " Hz, frame " << n;
                ASSERT_EQ(th, carrier[size_t(j)]) << rate << " Hz, frame " << n;
                ASSERT_EQ(ta, laneA[size_t(j)]) << rate << " Hz, lanes, frame " << n;
                ASSERT_EQ(tb, laneB[size_t(j)]) << rate << " Hz, lanes, frame " << n;
                ASSERT_EQ(th, laneCarrier[size_t(j)]) << rate << " Hz, lanes, frame " << n;
                ASSERT_EQ(tm, laneMono[size_t(j)]) << rate << " Hz, lanes, frame " << n;
                ASSERT_EQ(th, laneMonoCarrier[size_t(j)]) << rate << " Hz, lanes, frame " << n;
                ASSERT_EQ(ta, mixedA[size_t(j)]) << rate << " Hz, alternating, frame " << n;
                ASSERT_EQ(tb, mixedB[size_t(j)]) << rate << " Hz, alternating, frame " << n;
                ASSERT_EQ(th, mixedCarrier[size_t(j)]) << rate << " Hz, alternating, frame " << n;
            }
            ASSERT_EQ(tickChorus.leftLine().lfoValue(), runChorus.leftLine().lfoValue()) << rate << " Hz";
            ASSERT_EQ(tickChorus.rightLine().delaySamples(), runChorus.rightLine().delaySamples()) << rate << " Hz";
            ASSERT_EQ(tickChorus.leftLine().lfoValue(), laneChorus.leftLine().lfoValue()) << rate << " Hz";
            ASSERT_EQ(tickChorus.rightLine().delaySamples(), laneChorus.rightLine().delaySamples()) << rate << " Hz";
        }
        if (rate < 2000.0f) {
            EXPECT_LT(tickChorus.leftLine().length(), Chorus::kMaxPlannedTicks); // runs wrap the line
        }
    }
}
