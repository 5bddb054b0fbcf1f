#include "engine/SynthVoice.h"
#include "engine/VoiceManager.h"

#include <gtest/gtest.h>

#include <cstdint>

using murmex::SynthVoice;
using murmex::VoiceManager;

TEST(SynthVoice, GlideSpeedPerAmount)
{
    // Semitones per sample at 44.1 kHz, and the time an octave takes.
    struct Case {
        float amount;
        float stepSemitones;
        int octaveSamples;
    };
    const Case cases[] = {
        { 0.0f, 0.017816f, 674 },  // about 15 ms
        { 0.5f, 0.00056656f, 21181 }, // about 0.48 s
        { 1.0f, 0.0001f, 119989 }, // about 2.7 s
    };
    for (const auto& c : cases) {
        VoiceManager vm;
        vm.initialize(44100.0f);
        vm.requestPolyMode(false);
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) vm.voice(i).setGlideAmount(c.amount);
        EXPECT_NEAR(vm.voice(0).glideStepSemitones(), c.stepSemitones, c.stepSemitones * 1e-3f);
        vm.noteOn(48);
        vm.noteOn(60); // legato: glides from 48
        int samples = 0;
        while (vm.voice(0).glidePosition() < 60.0f && samples < 1000000) {
            vm.render();
            ++samples;
        }
        // single-precision steps on a position near 60 round by up to 1% of the ideal count
        EXPECT_NEAR(samples, c.octaveSamples, c.octaveSamples / 100 + 1) << "amount " << c.amount;
    }
    // The rate factor sits inside the sixth power: at 88.2 kHz the rate-dependent term is 64x.
    SynthVoice fast;
    fast.initialize(88200.0f);
    fast.setGlideAmount(0.0f);
    EXPECT_NEAR(fast.glideStepSemitones(), (0.017816f - 0.0001f) * 64.0f + 0.0001f, 1e-4f);
}

// The noise is a fixed sequence (seed 1, times 16807 a sample): every render of a program hisses alike.
TEST(SynthVoice, NoiseIsTheSameHissOnEveryRunAndHoldsStillAtLevelZero)
{
    SynthVoice v;
    v.initialize(44100.0f);
    v.sawOsc().setVolume(0.0f);
    v.setNoteOn(60);
    v.render();
    EXPECT_EQ(v.noiseSeed(), 1); // level 0: the seed does not advance
    v.setNoiseLevel(1.0f);
    std::uint32_t expected = 1;
    for (int i = 0; i < 5; ++i) {
        expected *= 16807u;
        const float out = v.render();
        EXPECT_EQ(v.noiseSeed(), std::int32_t(expected));
        // the square sub and pulse are silent (volume 0): the sample is the noise alone
        EXPECT_FLOAT_EQ(out, float(std::int32_t(expected)) * 4.656612873e-10f);
    }
    EXPECT_EQ(v.noiseSeed(), 1578110407); // 16807^5 mod 2^32
}

TEST(SynthVoice, GateOffIsSilentAndANewNoteRestartsTheOscillators)
{
    SynthVoice v;
    v.initialize(44100.0f);
    v.setGlideMode(SynthVoice::kGlidePoly);
    EXPECT_EQ(v.render(), 0.0f);
    float a = 0.25f, b = -0.25f;
    v.process(&a, &b);
    EXPECT_EQ(a, 0.25f); // nothing added while the gate is off
    EXPECT_EQ(b, -0.25f);

    v.setNoteOn(60);
    for (int i = 0; i < 100; ++i) v.render();
    const float phaseAfter100 = v.sawOsc().sawGenerator().phase();
    v.setNoteOn(64); // legato change: oscillators keep running
    EXPECT_EQ(v.sawOsc().sawGenerator().phase(), phaseAfter100);
    v.gateOff();
    v.setNoteOn(64); // fresh start: the saw begins half a cycle ahead of the sub
    EXPECT_EQ(v.sawOsc().sawGenerator().phase(), 0.5f);
    EXPECT_EQ(v.subOsc().pulseGenerator().phase(), 0.0f);
}

TEST(SynthVoice, FirstSyncPullsTheSawFromMidCycleThenSyncsCoincideWithWraps)
{
    SynthVoice v;
    v.initialize(44100.0f);
    v.setGlideMode(SynthVoice::kGlidePoly);
    v.setPulseCoarseTune(0.0f);
    v.setSawCoarseTune(0.0f);
    v.subOsc().setVolume(1.0f);
    v.sawOsc().setSync(true);
    v.setNoteOn(57);
    float previousPhase = v.sawOsc().sawGenerator().phase();
    int syncs = 0;
    for (int i = 0; i < 20000 && syncs < 5; ++i) {
        v.render();
        const float phase = v.sawOsc().sawGenerator().phase();
        if (v.subOsc().pulseGenerator().wrapped()) {
            const float inc = v.sawOsc().sawGenerator().increment(v.sawOsc().frequency());
            if (syncs == 0)
                EXPECT_NEAR(previousPhase, 0.5f, 2.0f * inc); // mid-cycle: a jump of about 0.5
            else
                EXPECT_GT(previousPhase, 1.0f - 2.0f * inc); // the saw was about to wrap anyway
            EXPECT_LT(phase, inc);
            ++syncs;
        }
        previousPhase = phase;
    }
    EXPECT_EQ(syncs, 5);
}

TEST(SynthVoice, PitchBendSpansTwoSemitones)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.applyPendingRequests();
    vm.noteOn(69);
    vm.setPitchBend(1.0f);
    vm.render();
    // the saw sits at the note + its coarse tune (12 until "sawtune" is applied) + 2
    EXPECT_NEAR(vm.voice(0).sawOsc().frequency(), 440.0f * 2.0f * std::pow(2.0f, 2.0f / 12.0f), 0.01f);
    vm.setPitchBend(-8192.0f / 8191.5f); // full down
    vm.render();
    EXPECT_NEAR(vm.voice(0).sawOsc().frequency(), 880.0f * std::pow(2.0f, -2.0f * 8192.0f / 8191.5f / 12.0f), 0.01f);
}
