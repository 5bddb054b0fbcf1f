/*
 * Drives the vocoder engine from outside: parameters are set, notes are played through its voices,
 * audio goes through process or processBlock, and results are read from the output and the
 * getters. Audio is handled in place, so the same pointers carry input in and output out, and a
 * signal has to be copied before a second engine can receive it. Several tests run two engines
 * side by side and demand equal samples, which makes sense only if both get the same parameters,
 * notes and input in the same order. Several of these also sum the output energy, because two
 * silent engines would agree whatever the code did.
 */
#include "PlainFrame.h"
#include "engine/EnvelopeFollower.h"
#include "engine/SpectralVocoder.h"
#include "engine/VocoderEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using murmex::VocoderEngine;

namespace {

// Turns frame numbers into time for the test tones, and is also the rate handed to initialize
// where a test needs 44.1 kHz explicitly.
constexpr float kRate = 44100.0f;

// Factory program 0 ("A Voice Robot 1"), one value per parameter index.
constexpr std::array<float, 34> kProgramZero { 0.0f, 0.504f, 0.0f, 0.0f, 0.0f, 0.976f, 0.556f, 0.4f, 0.0f, 0.0f,
                                               0.508f, 0.54f, 0.524f, 0.52f, 0.588f, 1.0f, 0.0f, 0.508f, 0.0f, 0.0f,
                                               0.0f, 0.392f, 0.468f, 0.472f, 0.464f, 0.448f, 0.448f, 0.464f,
                                               0.476f, 0.492f, 0.488f, 0.464f, 0.48f, 0.0f };

// Storage for ten programs of 34 values, in the row-pointer form that attachProgramBank takes. An
// attached engine writes through these pointers, so the bank has to outlive its use by the engine.
// Copying a Bank would copy the pointers too, and the copy's rows would still lead into the first
// object's values.
struct Bank {
    std::array<std::array<float, 34>, 10> values {};
    std::array<float*, 10> rows {};
    Bank()
    {
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = values[i].data();
    }
};

// Goes through setParameter in index order, so kPanic is written along with the rest, and writing
// it requests a panic whatever the value. Notes therefore have to be started after this call;
// notes held before it would be released.
void applyProgram(VocoderEngine& e, const std::array<float, 34>& p)
{
    for (int i = 0; i < 34; ++i) e.setParameter(i, p[size_t(i)]);
}

// A voice-like modulator: noise bursts and a low tone.
float modulatorSample(int n, std::mt19937& rng)
{
    // The random state lives in the caller's generator, so each call moves the sequence on. When
    // two engines are compared, one sample is drawn per frame and copied for both; a call per
    // engine would give them different noise.
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    // Integer division alternates the level in blocks of 4000 samples, about 91 ms at 44.1 kHz: n
    // = 3999 gives 0 and 0.6, n = 4000 gives 1 and 0.1. With the tone's 0.2 added the peak stays
    // near 0.8, too low to raise the overload flag.
    const float gate = (n / 4000) % 2 == 0 ? 0.6f : 0.1f;
    return gate * dist(rng) + 0.2f * float(std::sin(2.0 * M_PI * 180.0 * n / kRate));
}

} // namespace

TEST(VocoderEngine, InitialiseReplacesRatesNotAboveZeroWith44100)
{
    // NaN belongs in this list because it compares false with everything: a check written as rate
    // <= 0 would let it through, while one that asks for rate > 0 turns it away.
    for (float rate : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() }) {
        VocoderEngine e;
        // Starting from another valid rate proves that the second call really replaces the rate
        // and the band edges, and does not just leave earlier values standing.
        e.initialize(48000.0f);
        e.initialize(rate);
        EXPECT_EQ(e.sampleRate(), 44100.0f);
        EXPECT_EQ(e.vocoder().bands().edge(11), 128); // the 44.1 kHz edges
    }
    VocoderEngine e;
    e.initialize(48000.0f);
    // The edge index shrinks as the rate grows, so that the band keeps roughly its place in hertz:
    // 128 * 44100 / 48000 = 117.6, and 117 is expected.
    EXPECT_EQ(e.vocoder().bands().edge(11), 117);
    EXPECT_EQ(e.volumeGain(), 0.5f);
    EXPECT_EQ(e.ledHold.load(), 200);
    EXPECT_FALSE(e.overload.load());
}

// No audio is processed here: these setters have to reach the voices and bands at once, unlike
// panic and poly mode, which wait for the next note or sample.
TEST(VocoderEngine, ParameterLaws)
{
    VocoderEngine e;
    // volume: E2
    struct Law {
        float v;
        float gain;
    };
    // The three points fit (400^v - 1) / 19: v = 0.5 gives (20 - 1) / 19 = 1 and v = 1 gives 399 /
    // 19 = 21. The comparison is exact, so a rewrite of the law that is off by one rounding step
    // fails.
    for (const Law c : { Law { 0.0f, 0.0f }, Law { 0.5f, 1.0f }, Law { 1.0f, 21.0f } }) {
        e.setParameter(VocoderEngine::kVolume, c.v);
        EXPECT_EQ(e.volumeGain(), c.gain) << c.v; // exact
    }
    // The expected value is (20^v - 1) / 19 at v = 0.5, about 0.183. Only v = 0 is compared
    // exactly, because silence must be a true zero.
    EXPECT_NEAR(VocoderEngine::lawE(0.5f), (std::sqrt(20.0f) - 1.0f) / 19.0f, 1e-6f);
    EXPECT_EQ(VocoderEngine::lawE(0.0f), 0.0f);
    EXPECT_NEAR(VocoderEngine::lawE(1.0f), 1.0f, 1e-6f);

    // "osctranspose": four steps, +24 only from 3 / 3.00001 up
    struct Step {
        float v;
        float semitones;
    };
    // The expected values fit 12 * (int(3.00001 * v) - 1). So 0.34 gives 1.02, step 1 and 0
    // semitones, while 0.9999 gives 2.9997, which is still step 2 and +12. The last step is
    // reached only at the very top of the range.
    for (const Step c : { Step { 0.0f, -12.0f }, Step { 0.33f, -12.0f }, Step { 0.34f, 0.0f }, Step { 0.67f, 12.0f },
                          Step { 0.9999f, 12.0f }, Step { 3.0f / 3.00001f, 24.0f }, Step { 1.0f, 24.0f } }) {
        e.setParameter(VocoderEngine::kOscTranspose, c.v);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(e.voices().voice(i).getTranspose(), c.semitones) << c.v;
    }
    // "pulsetune" / "sawtune": truncation toward zero
    for (const Step c : { Step { 0.49f, 0.0f }, Step { 0.45f, -1.0f }, Step { 0.5f, 0.0f }, Step { 0.0f, -12.0f },
                          Step { 1.0f, 12.0f }, Step { 0.54f, 0.0f }, Step { 0.55f, 1.0f } }) {
        // The values fit int(24 * v - 12): 0.45 gives -1.2 and so -1, 0.49 gives -0.24 and so 0,
        // 0.54 gives 0.96 and so 0. Because truncation pulls both sides toward zero, the untuned
        // step is twice as wide as its neighbours; rounding down would turn 0.49 into -1.
        e.setParameter(VocoderEngine::kPulseTune, c.v);
        e.setParameter(VocoderEngine::kSawTune, c.v);
        EXPECT_EQ(e.voices().voice(5).getPulseCoarseTune(), c.semitones) << c.v;
        EXPECT_EQ(e.voices().voice(5).getSawCoarseTune(), c.semitones) << c.v;
    }
    // oscillator levels: E
    e.setParameter(VocoderEngine::kSawVolume, 0.5f);
    e.setParameter(VocoderEngine::kNoiseVolume, 1.0f);
    EXPECT_FLOAT_EQ(e.voices().voice(3).sawOsc().getVolume(), VocoderEngine::lawE(0.5f));
    EXPECT_FLOAT_EQ(e.voices().voice(3).getNoiseLevel(), VocoderEngine::lawE(1.0f));
    // band gains: 2 E2, band 11 keeps 1
    e.setParameter(VocoderEngine::kBand00 + 4, 0.5f);
    e.setParameter(VocoderEngine::kBand10, 1.0f);
    // The band parameters are consecutive, so a band's index is added to kBand00. The volume law
    // doubled gives 2 * 1 = 2 at the middle and 2 * 21 = 42 at the top.
    EXPECT_EQ(e.vocoder().bands().bandGain(4), 2.0f);
    EXPECT_EQ(e.vocoder().bands().bandGain(10), 42.0f);
    EXPECT_EQ(e.vocoder().bands().bandGain(11), 1.0f);
    // release: r = 0.05 + 0.3 E(v), times the band's release scale
    e.setParameter(VocoderEngine::kEnvelopeRelease, 1.0f);
    // At v = 1, r is 0.05 + 0.3 = 0.35. Band 0 scales it by 2 to 0.70 and band 9 by 1.5 to 0.525,
    // so the two checks together show that the scale is looked up per band.
    EXPECT_NEAR(e.vocoder().bands().modulatorFollower(0).getCoefficient(), 2.0f * 0.35f, 1e-6f);
    EXPECT_NEAR(e.vocoder().bands().modulatorFollower(9).getCoefficient(), 1.5f * 0.35f, 1e-6f);
    // switches are strict: any value above 0
    e.setParameter(VocoderEngine::kChorus, 1e-6f);
    EXPECT_TRUE(e.chorusOn());
    e.setParameter(VocoderEngine::kChorus, 0.0f);
    EXPECT_FALSE(e.chorusOn());
    e.setParameter(VocoderEngine::kInputMode, 0.01f);
    EXPECT_TRUE(e.inputMode());
    // One parameter switches sync for the saw and pulse oscillators of a voice, while the sub
    // oscillator must stay free of it.
    e.setParameter(VocoderEngine::kOscSync, 0.5f);
    EXPECT_TRUE(e.voices().voice(2).sawOsc().getSync());
    EXPECT_TRUE(e.voices().voice(2).pulseOsc().getSync());
    EXPECT_FALSE(e.voices().voice(2).subOsc().getSync());
}

TEST(VocoderEngine, SetParameterStoresIntoTheCurrentProgramOnly)
{
    Bank bank;
    VocoderEngine e;
    e.attachProgramBank(bank.rows.data(), 10);
    e.setCurrentProgram(3);
    e.setParameter(VocoderEngine::kVolume, 1.0f);
    // kVolume has index 1, hence column 1 of row 3. Row 0 is checked as well, to catch a store
    // that ignores the selected program.
    EXPECT_EQ(bank.values[3][1], 1.0f);
    EXPECT_EQ(bank.values[0][1], 0.0f);
    e.setParameter(VocoderEngine::kSideChain, 0.7f); // stored, nothing else
    EXPECT_EQ(bank.values[3][33], 0.7f);
    // Copies the whole table, so the comparisons below notice a stray write to any program, not
    // only to the selected one.
    const auto before = bank.values;
    e.setParameter(34, 0.9f); // out of range: nothing stored or applied
    e.setParameter(-1, 0.9f);
    EXPECT_EQ(bank.values, before);
    EXPECT_EQ(e.volumeGain(), 21.0f);
    e.setCurrentProgram(12); // no such program: the value is applied but stored nowhere
    e.setParameter(VocoderEngine::kVolume, 0.5f);
    EXPECT_EQ(bank.values, before);
    EXPECT_EQ(e.volumeGain(), 1.0f);
}

TEST(VocoderEngine, OverloadAboveUnitMeanOnly)
{
    struct Case {
        bool inputMode;
        float a, b;
        bool overload;
    };
    // The flag depends on the size of the mean (a + b) / 2, not on either channel: 1.5 and 0.5
    // average exactly 1 and do not raise it, 1.0 and 1.0001 average 1.00005 and do. The pair -2.0
    // and -0.1 averages -1.05, which shows that the sign is dropped.
    const Case cases[] = {
        { false, 1.0f, 1.0f, false }, { false, 1.5f, 0.5f, false }, { false, 1.0f, 1.0001f, true },
        { false, -2.0f, -0.1f, true }, { true, 1.0f, 1.0f, false }, { true, 2.5f, -0.2f, true },
    };
    for (const auto& c : cases) {
        // A new engine for each case keeps a flag raised by one case from being read in the next.
        VocoderEngine e;
        e.setParameter(VocoderEngine::kInputMode, c.inputMode ? 1.0f : 0.0f);
        // process overwrites its arguments, so it works on copies and the failure message can
        // still print the case's own values.
        float a = c.a, b = c.b;
        e.process(&a, &b);
        EXPECT_EQ(e.overload.load(), c.overload) << c.a << " " << c.b << " input mode " << c.inputMode;
    }
}

TEST(VocoderEngine, NonFiniteInputIsSilenceAndTheOutputRecovers)
{
    // One engine gets NaN and infinities in bursts, the other zeros at the same places: their
    // outputs are identical, so the faulty samples leave no trace.
    VocoderEngine faulty, clean;
    for (auto* e : { &faulty, &clean }) {
        applyProgram(*e, kProgramZero);
        e->voices().noteOn(48);
        e->voices().noteOn(55);
    }
    std::mt19937 rng(5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    double energy = 0.0;
    for (int n = 0; n < 44100; ++n) {
        // Drawn in the faulty stretch too, so the random sequence stays in step and both engines
        // get identical input again from frame 10300 on.
        const float x = modulatorSample(n, rng);
        float fa = x, fb = x, ca = x, cb = x;
        // A stretch of 300 samples is longer than two 128-sample hops, so at least one whole hop
        // holds nothing but faulty input, wherever the hop boundaries fall.
        if (n >= 10000 && n < 10300) {
            fa = (n % 3 == 0) ? nan : (n % 3 == 1 ? inf : -inf);
            fb = nan;
            ca = cb = 0.0f;
        }
        faulty.process(&fa, &fb);
        clean.process(&ca, &cb);
        // The equality below already rejects NaN, which equals nothing, but two infinities would
        // compare equal; this check rules them out.
        ASSERT_TRUE(std::isfinite(fa)) << n;
        ASSERT_EQ(fa, ca) << n;
        ASSERT_EQ(fb, cb) << n;
        energy += double(ca) * double(ca);
    }
    EXPECT_GT(energy, 1.0); // the comparison is not between two silences
}

TEST(VocoderEngine, InputModeWithAMonoBusUsesTheSameSignalForBoth)
{
    // One slot passed twice: carrier and modulator are the same signal, exactly as if both
    // inputs carried it; the voices stand still.
    VocoderEngine mono, stereo;
    for (auto* e : { &mono, &stereo }) {
        e->setParameter(VocoderEngine::kVolume, 0.5f);
        e->setParameter(VocoderEngine::kInputMode, 1.0f);
        e->voices().noteOn(60);
    }
    double energy = 0.0;
    for (int n = 0; n < 8192; ++n) {
        const float x = 0.5f * float(std::sin(2.0 * M_PI * 500.0 * n / kRate));
        float s = x, a = x, b = x;
        // Both arguments point to one slot, so the engine has to read both inputs before it writes
        // an output. Writing the left result first would feed it back in as the right input, and
        // the outputs would differ from those of the stereo engine.
        mono.process(&s, &s);
        stereo.process(&a, &b);
        ASSERT_EQ(s, a) << n;
        energy += double(s) * double(s);
    }
    EXPECT_GT(energy, 1.0);
    // A note is held, yet the phase has not moved after 8192 frames: in input mode the carrier
    // comes from the input and the voices are not rendered.
    EXPECT_EQ(mono.voices().voice(0).sawOsc().sawGenerator().phase(), 0.5f); // its start phase, never advanced
}

TEST(VocoderEngine, VolumeZeroIsSilentOnceTheChorusHasEmptied)
{
    for (bool chorusOn : { false, true }) {
        VocoderEngine e;
        applyProgram(e, kProgramZero);
        e.setParameter(VocoderEngine::kChorus, chorusOn ? 1.0f : 0.0f);
        e.voices().noteOn(50);
        std::mt19937 rng(9);
        for (int n = 0; n < 20000; ++n) {
            float a = modulatorSample(n, rng), b = a;
            e.process(&a, &b);
        }
        e.setParameter(VocoderEngine::kVolume, 0.0f);
        float a = 1.0f, b = 1.0f, previous = 0.0f;
        // Two seconds give the effects time to run empty. A blocker with factor 0.995 loses about
        // 63% of its content every 200 samples, so after 88200 samples only its constant offset
        // can remain.
        for (int n = 0; n < 44100 * 2; ++n) {
            // At this point a still holds the output of the previous frame; it is saved before the
            // next input overwrites it.
            previous = a;
            a = modulatorSample(n, rng);
            b = a;
            e.process(&a, &b);
        }
        if (!chorusOn) {
            // The comparison is exact because a gain of 0 leaves no residue to tolerate; a
            // negative zero would pass as well, since it compares equal to 0.
            EXPECT_EQ(a, 0.0f);
            EXPECT_EQ(b, 0.0f);
        } else {
            // All that is left is the chorus blockers' anti-denormal offset, a constant
            // -1.4 * 1e-7 / (1 - 0.995) = -2.8e-5 (about -91 dB).
            EXPECT_NEAR(a, -2.8e-5f, 1e-6f);
            EXPECT_NEAR(b, -2.8e-5f, 1e-6f);
            // Two neighbouring outputs almost equal show that what remains is a steady offset and
            // not a tail still dying away.
            EXPECT_NEAR(a, previous, 1e-9f);
        }
    }
}

TEST(VocoderEngine, PanicAndPolymodeTakeEffectBeforeTheNextSample)
{
    VocoderEngine e;
    applyProgram(e, kProgramZero);
    // Fills all six voices, so the loop after the panic checks a release on every one of them.
    for (int n = 0; n < 6; ++n) e.voices().noteOn(48 + n);
    float a = 0.0f, b = 0.0f;
    e.process(&a, &b);
    e.setParameter(VocoderEngine::kPanic, 0.0f); // any value, including the one it already has
    // The panic is only queued by setParameter; this frame is what carries it out, and the gates
    // are read afterwards.
    e.process(&a, &b);
    for (int v = 0; v < 6; ++v) EXPECT_FALSE(e.voices().voice(v).isGated());
    e.setParameter(VocoderEngine::kPolyMode, 0.0f);
    e.setParameter(VocoderEngine::kPortamento, 0.5f);
    // The first note-on applies the queued switch to mono before it plays, so both notes go to
    // voice 0 and the later one, 62, is the one it ends on. With the switch applied late, 62 would
    // have opened voice 1.
    e.voices().noteOn(60);
    e.voices().noteOn(62);
    EXPECT_EQ(e.voices().voiceCount(), 1);
    EXPECT_EQ(e.voices().voice(0).getGlideMode(), murmex::SynthVoice::kGlideMono);
    EXPECT_EQ(e.voices().voice(0).currentNote(), 62);
    EXPECT_FALSE(e.voices().voice(1).isGated());
}

TEST(VocoderEngine, OptimisedEngineMatchesTheStraightforwardComputation)
{
    // Program 0 with six notes, harmonics and chorus on, rendered through the fast frame and
    // through the plain double-precision reference frame.
    VocoderEngine fast, reference;
    // Swaps only the spectral frame computation. Voices, harmonics and chorus are the same code in
    // both engines, so the difference measured below comes from the fast frame. It is set before
    // any audio, so no frame of the reference is computed the fast way.
    reference.vocoder().computeFramesWith(murmex::testing::plainFrame);
    for (auto* e : { &fast, &reference }) {
        applyProgram(*e, kProgramZero);
        e->setParameter(VocoderEngine::kHarmonics, 1.0f);
        e->setParameter(VocoderEngine::kChorus, 1.0f);
        for (int n : { 48, 52, 55, 59, 62, 66 }) e->voices().noteOn(n);
    }
    std::mt19937 rng(21);
    double diff = 0.0, signal = 0.0;
    for (int n = 0; n < 44100 * 2; ++n) {
        const float x = modulatorSample(n, rng);
        float fa = x, fb = x, ra = x, rb = x;
        fast.process(&fa, &fb);
        reference.process(&ra, &rb);
        diff += std::pow(double(fa) - double(ra), 2.0) + std::pow(double(fb) - double(rb), 2.0);
        signal += double(ra) * double(ra) + double(rb) * double(rb);
    }
    // Stops the test before the division below if the reference is silent.
    ASSERT_GT(signal, 1.0);
    const double db = 10.0 * std::log10(diff / signal);
    std::printf("optimised engine vs straightforward computation: %.1f dB\n", db);
    // -100 dB is a power ratio of 1e-10, an error of about 1e-5 of the signal's amplitude. Exact
    // equality is not asked for, since the two frames use different precision. Identical outputs
    // would give a logarithm of minus infinity, which passes.
    EXPECT_LT(db, -100.0);
}

// Processing a run of frames at once must give exactly what frame-by-frame processing gives, in the
// input-mode paths with and without the effects, for runs of any length (across frame boundaries),
// for inputs that are not finite and for the overload flag.
TEST(VocoderEngine, BlockProcessingEqualsFrameByFrame)
{
    struct Setting {
        const char* name;
        float inputMode, harmonics, chorus;
    };
    const Setting settings[] = {
        { "input mode", 1.0f, 0.0f, 0.0f },
        { "input mode, harmonics", 1.0f, 0.6f, 0.0f },
        { "input mode, chorus", 1.0f, 0.0f, 1.0f },
        { "input mode, harmonics and chorus", 1.0f, 1.0f, 1.0f },
        { "synthesiser", 0.0f, 0.0f, 0.0f },
    };
    // One round adds up to 1438 frames, 30 more than eleven hops of 128. The four rounds thus
    // start 0, 30, 60 and 90 samples into a hop, and the same run length meets the hop boundaries
    // in different places.
    const int runLengths[] = { 1, 7, 128, 300, 1000, 2 };
    for (const auto& s : settings) {
        Bank bankA;
        Bank bankB;
        VocoderEngine a;
        VocoderEngine b;
        a.attachProgramBank(bankA.rows.data(), 10);
        b.attachProgramBank(bankB.rows.data(), 10);
        for (VocoderEngine* e : { &a, &b }) {
            e->initialize(kRate);
            applyProgram(*e, kProgramZero);
            e->setParameter(VocoderEngine::kInputMode, s.inputMode);
            e->setParameter(VocoderEngine::kHarmonics, s.harmonics);
            e->setParameter(VocoderEngine::kChorus, s.chorus);
            e->voices().noteOn(57);
        }
        std::mt19937 rng(7);
        int n = 0;
        bool overloadSeen = false;
        for (int round = 0; round < 4; ++round)
            for (const int length : runLengths) {
                std::vector<float> left(static_cast<size_t>(length));
                std::vector<float> right(static_cast<size_t>(length));
                for (int j = 0; j < length; ++j, ++n) {
                    left[size_t(j)] = 0.3f * float(std::sin(2.0 * M_PI * 220.0 * n / kRate));
                    right[size_t(j)] = modulatorSample(n, rng);
                }
                if (round == 1 && length == 300) {
                    // Only one channel is faulty at each of these frames while the other carries a
                    // normal sample, so a path that checks just one of its inputs would show up.
                    left[5] = std::numeric_limits<float>::quiet_NaN();
                    right[9] = std::numeric_limits<float>::infinity();
                    left[20] = right[20] = 1.5f; // over full scale: raises the overload flag
                }
                // Copied before the frame-by-frame pass, which replaces the input in left and
                // right with its output.
                std::vector<float> blockLeft = left;
                std::vector<float> blockRight = right;
                for (int j = 0; j < length; ++j) a.process(&left[size_t(j)], &right[size_t(j)]);
                b.processBlock(blockLeft.data(), blockRight.data(), length);
                for (int j = 0; j < length; ++j) {
                    // n has already moved past this run, so n - length + j is the frame number
                    // counted from the start of the setting.
                    ASSERT_EQ(left[size_t(j)], blockLeft[size_t(j)]) << s.name << ", frame " << n - length + j;
                    ASSERT_EQ(right[size_t(j)], blockRight[size_t(j)]) << s.name << ", frame " << n - length + j;
                }
                // Reading and clearing in one step limits the comparison to this run. The
                // single-frame engine may raise its flag in any of its calls, the block engine in
                // its one call; both must end up the same.
                const bool overloadA = a.overload.exchange(false);
                ASSERT_EQ(overloadA, b.overload.exchange(false)) << s.name;
                if (round == 1 && length == 300) overloadSeen = overloadA;
            }
        // Without this, two engines that never raise the flag would agree throughout and the
        // comparison would prove nothing.
        EXPECT_TRUE(overloadSeen) << s.name;
    }
}

// The synthesiser's block path renders the carrier ahead, a voice at a time, and runs harmonics
// and chorus as loops of their own: it must still give exactly what frame-by-frame processing
// gives, with note events, pitch bend and parameter changes between runs, on a stereo and a mono
// bus, with every oscillator and noise sounding, with and without hard sync, and while a mono
// glide is moving.
TEST(VocoderEngine, SynthesiserBlockProcessingEqualsFrameByFrame)
{
    using Action = std::function<void(VocoderEngine&)>;
    // The action takes place just before the run of this number. Runs are counted through the
    // rounds without a restart, so with eight lengths and three rounds the numbers go from 0 to
    // 23.
    struct Event {
        int run;
        Action action;
    };
    struct Case {
        const char* name;
        bool monoBus;
        Action setUp;
        std::vector<Event> events;
    };
    const auto sixNotes = [](VocoderEngine& e) {
        for (int n : { 48, 52, 55, 59, 62, 66 }) e.voices().noteOn(n);
    };
    const auto programZeroHarmonicsChorus = [&](VocoderEngine& e) {
        applyProgram(e, kProgramZero);
        e.setParameter(VocoderEngine::kHarmonics, 1.0f);
        e.setParameter(VocoderEngine::kChorus, 1.0f);
        sixNotes(e);
    };
    // The panic comes before run 18 and the next note before run 19, so one run of 128 frames is
    // rendered with no gate on. The chorus is off for runs 12 to 14 and then returns, which checks
    // that both paths leave it in the same state.
    const std::vector<Event> noteTraffic {
        { 2, [](VocoderEngine& e) { e.voices().noteOff(52); } },
        { 3, [](VocoderEngine& e) { e.voices().noteOn(71); } }, // a silent voice restarts
        { 5, [](VocoderEngine& e) { e.voices().setPitchBend(0.37f); } },
        { 9, [](VocoderEngine& e) { e.voices().noteOn(73); } }, // steals the longest-held voice
        { 12, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kChorus, 0.0f); } },
        { 15, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kChorus, 1.0f); } },
        { 18, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kPanic, 1.0f); } },
        { 19, [](VocoderEngine& e) { e.voices().noteOn(50); } },
    };
    const std::vector<Case> cases {
        { "program 0, harmonics, chorus", false, programZeroHarmonicsChorus, noteTraffic },
        { "program 0, harmonics, chorus, mono bus", true, programZeroHarmonicsChorus, noteTraffic },
        { "sync, pulse, noise", false,
          [&](VocoderEngine& e) {
              applyProgram(e, kProgramZero);
              e.setParameter(VocoderEngine::kOscSync, 1.0f);
              e.setParameter(VocoderEngine::kPulseVolume, 0.7f);
              // 24 * 0.8 - 12 = 7.2, which truncates to 7 semitones.
              e.setParameter(VocoderEngine::kPulseTune, 0.8f);
              e.setParameter(VocoderEngine::kNoiseVolume, 0.4f);
              e.setParameter(VocoderEngine::kHarmonics, 0.3f);
              sixNotes(e);
          },
          { { 4, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kSawVolume, 0.0f); } },
            { 7, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kSubOscVolume, 0.0f); } },
            { 10, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kSawVolume, 0.8f); } },
            { 13, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kPulseVolume, 0.0f); } },
            { 16, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kNoiseVolume, 0.0f); } } } },
        { "mono glide", false,
          [](VocoderEngine& e) {
              applyProgram(e, kProgramZero);
              e.setParameter(VocoderEngine::kPolyMode, 0.0f);
              // Runs 1 to 7 last 7 + 128 + 300 + 1000 + 2 + 129 + 64 = 1630 frames, so the
              // note-off before run 8 turns the glide round before it has reached 60.
              e.setParameter(VocoderEngine::kPortamento, 0.2f); // about 2200 frames for an octave
              e.setParameter(VocoderEngine::kPulseVolume, 0.5f);
              e.setParameter(VocoderEngine::kNoiseVolume, 0.3f);
              e.voices().noteOn(48);
          },
          { { 1, [](VocoderEngine& e) { e.voices().noteOn(60); } },  // legato: glides up over several runs
            { 8, [](VocoderEngine& e) { e.voices().noteOff(60); } }, // glides back to 48
            { 10, [](VocoderEngine& e) { e.setParameter(VocoderEngine::kSawVolume, 0.0f); } },
            { 14, [](VocoderEngine& e) { e.voices().noteOff(48); } },
            { 16, [](VocoderEngine& e) { e.voices().noteOn(55); } } } },
    };
    // A round is 1631 frames, 95 beyond twelve hops, so the three rounds start 0, 95 and 62
    // samples into a hop.
    const int runLengths[] = { 1, 7, 128, 300, 1000, 2, 129, 64 };

    for (const auto& c : cases) {
        VocoderEngine frameByFrame;
        VocoderEngine block;
        for (VocoderEngine* e : { &frameByFrame, &block }) c.setUp(*e);
        std::mt19937 rng(11);
        int n = 0;
        int run = 0;
        double energy = 0.0;
        for (int round = 0; round < 3; ++round)
            for (const int length : runLengths) {
                // Both engines get the event at the same frame, between runs; nothing changes
                // inside a block.
                for (const auto& event : c.events)
                    if (event.run == run)
                        for (VocoderEngine* e : { &frameByFrame, &block }) event.action(*e);
                std::vector<float> left(static_cast<size_t>(length));
                std::vector<float> right(static_cast<size_t>(length));
                for (int j = 0; j < length; ++j, ++n) {
                    right[size_t(j)] = modulatorSample(n, rng);
                    left[size_t(j)] = c.monoBus ? right[size_t(j)] : 0.3f * float(std::sin(2.0 * M_PI * 220.0 * n / kRate));
                }
                std::vector<float> blockLeft = left;
                std::vector<float> blockRight = right;
                for (int j = 0; j < length; ++j) {
                    // A mono bus is modelled by passing one pointer twice. The block path has to
                    // cope with the same aliasing for a whole run, where writing one channel early
                    // would overwrite input it has yet to read.
                    if (c.monoBus)
                        frameByFrame.process(&left[size_t(j)], &left[size_t(j)]);
                    else
                        frameByFrame.process(&left[size_t(j)], &right[size_t(j)]);
                }
                if (c.monoBus)
                    block.processBlock(blockLeft.data(), blockLeft.data(), length);
                else
                    block.processBlock(blockLeft.data(), blockRight.data(), length);
                for (int j = 0; j < length; ++j) {
                    ASSERT_EQ(left[size_t(j)], blockLeft[size_t(j)]) << c.name << ", frame " << n - length + j;
                    // On the mono bus the right vectors never pass through an engine, so there is
                    // nothing in them to compare.
                    if (!c.monoBus) {
                        ASSERT_EQ(right[size_t(j)], blockRight[size_t(j)]) << c.name << ", frame " << n - length + j;
                    }
                    energy += double(left[size_t(j)]) * double(left[size_t(j)]);
                }
                ++run;
            }
        EXPECT_GT(energy, 1.0) << c.name << ": the comparison ran on silence";
        // Compares state that the output need not reveal, such as the noise seed of a voice whose
        // noise level is 0. A drift there would become audible only after some later event.
        for (int v = 0; v < 6; ++v) {
            const auto& voiceA = frameByFrame.voices().voice(v);
            const auto& voiceB = block.voices().voice(v);
            EXPECT_EQ(voiceA.glidePosition(), voiceB.glidePosition()) << c.name << ", voice " << v;
            EXPECT_EQ(voiceA.noiseSeed(), voiceB.noiseSeed()) << c.name << ", voice " << v;
        }
    }
}

// The level knobs in decibels: volume 0.5 and a band's 0.5 are the normal level, 1 is +26.4 dB
// (21 times), 0 is silent.
TEST(VocoderEngine, VolumeAndBandLevelsInDecibels)
{
    struct Level {
        float knob;
        double db; // relative to the knob at 0.5
    };
    // These follow from (400^v - 1) / 19: at 0.25 it is 3.472 / 19 = 0.183, or -14.8 dB, and at
    // 0.75 it is 88.44 / 19 = 4.655, or +13.36 dB. The band law's extra factor of 2 cancels in the
    // ratio, so one table serves both knobs.
    const Level levels[] = { { 0.25f, -14.77 }, { 0.5f, 0.0 }, { 0.75f, 13.36 }, { 1.0f, 26.44 } };
    VocoderEngine e;
    e.initialize(kRate);
    e.setParameter(VocoderEngine::kVolume, 0.5f);
    e.setParameter(VocoderEngine::kBand00 + 6, 0.5f);
    // Read while both knobs stand at 0.5; the loop below changes them, so the reference has to be
    // taken first.
    const double normalVolume = e.volumeGain();
    const double normalBand = e.vocoder().bands().bandGain(6);
    for (const Level c : levels) {
        e.setParameter(VocoderEngine::kVolume, c.knob);
        e.setParameter(VocoderEngine::kBand00 + 6, c.knob);
        EXPECT_NEAR(20.0 * std::log10(e.volumeGain() / normalVolume), c.db, 0.01) << "volume " << c.knob;
        EXPECT_NEAR(20.0 * std::log10(e.vocoder().bands().bandGain(6) / normalBand), c.db, 0.01) << "band " << c.knob;
    }
    // Zero is checked as a plain gain because its level in decibels would be minus infinity.
    e.setParameter(VocoderEngine::kVolume, 0.0f);
    e.setParameter(VocoderEngine::kBand00 + 6, 0.0f);
    EXPECT_EQ(e.volumeGain(), 0.0f);
    EXPECT_EQ(e.vocoder().bands().bandGain(6), 0.0f);
}

// How long a band takes to let go once the voice stops: the time its envelope needs to fall by
// 60 dB, at one update per 128-sample frame. The bands up to 760 Hz and the top band hold about
// twice as long as the middle ones; the times stay within a tenth of the 44.1 kHz ones at other
// rates.
TEST(VocoderEngine, BandReleaseTimesInMilliseconds)
{
    // Measures on a follower of its own, prepared with the engine's rate and the band's
    // coefficient, so no audio has to be run through the engine.
    const auto releaseMs = [](VocoderEngine& e, int band) {
        murmex::EnvelopeFollower follower;
        follower.prepare(e.sampleRate(), e.vocoder().bands().modulatorFollower(band).getCoefficient());
        // Feeds a steady 1 long enough to bring the envelope up to its full level, so the fall is
        // timed from about 1.
        for (int i = 0; i < 4000; ++i) follower.update(1.0f);
        int frames = 0;
        // 1e-3 of full level is -60 dB. The frame limit ends the loop if an envelope never falls
        // that far, and the time then comes out far too large and fails the check.
        while (follower.envelope() > 1e-3f && frames < 100000) {
            follower.update(0.0f);
            ++frames;
        }
        return 1000.0 * frames * murmex::SpectralVocoder::kHopSamples / e.sampleRate();
    };
    struct Case {
        float knob;
        int band;
        double ms; // at 44.1 kHz
    };
    // band 5 is 760-1170 Hz, band 0 0-150 Hz
    const Case cases[] = { { 0.0f, 5, 55.1 }, { 0.2f, 5, 66.8 }, { 1.0f, 5, 328.0 },
                           { 0.0f, 0, 101.6 }, { 0.2f, 0, 124.8 }, { 1.0f, 0, 644.4 } };
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f }) {
        VocoderEngine e;
        e.initialize(rate);
        for (const Case c : cases) {
            e.setParameter(VocoderEngine::kEnvelopeRelease, c.knob);
            const double ms = releaseMs(e, c.band);
            // At 44.1 kHz the 0.1 ms tolerance is far below one frame, so the frame count must
            // match exactly. At other rates a frame lasts a different time, 2.67 ms at 48 kHz, and
            // the count is rounded to whole frames, so a tenth of the time is allowed: 5.5 ms for
            // the shortest case, about two frames.
            if (rate == 44100.0f)
                EXPECT_NEAR(ms, c.ms, 0.1) << "release " << c.knob << ", band " << c.band;
            else
                EXPECT_NEAR(ms, c.ms, 0.1 * c.ms) << rate << " Hz, release " << c.knob << ", band " << c.band;
        }
    }
}
