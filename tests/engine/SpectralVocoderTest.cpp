#include "PlainFrame.h"
#include "engine/SpectralVocoder.h"
#include "engine/VocoderEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using murmex::SpectralVocoder;

namespace {

constexpr float kRate = 44100.0f;
constexpr double kTwoPi = 6.283185307179586;

float sine(double hz, int n) { return float(std::sin(kTwoPi * hz * n / kRate)); }

double energy(const std::vector<float>& x, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < to && i < x.size(); ++i) e += double(x[i]) * double(x[i]);
    return e;
}

double toDb(double ratio) { return 10.0 * std::log10(ratio); }

struct NoisePair {
    std::vector<float> modulator, carrier;
};

// A speech-like modulator (noise with a slow on/off envelope) and a saw-like carrier.
NoisePair material(int samples, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    NoisePair p { std::vector<float>(size_t(samples)), std::vector<float>(size_t(samples)) };
    double sawPhase = 0.0;
    for (int n = 0; n < samples; ++n) {
        const float gate = 0.5f + 0.5f * float(std::sin(kTwoPi * 3.0 * n / kRate));
        p.modulator[size_t(n)] = 0.5f * gate * dist(rng) + 0.3f * sine(220.0, n);
        sawPhase += 110.0 / kRate;
        sawPhase -= std::floor(sawPhase);
        p.carrier[size_t(n)] = float(sawPhase - 0.5) + 0.05f * dist(rng);
    }
    return p;
}

std::vector<float> run(SpectralVocoder& v, const NoisePair& in)
{
    std::vector<float> out(in.modulator.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = v.push(in.modulator[i], in.carrier[i]);
    return out;
}

} // namespace

TEST(SpectralVocoder, SilenceInGivesExactlyZeroOut)
{
    SpectralVocoder v;
    v.prepare(kRate);
    for (int i = 0; i < 44100; ++i) ASSERT_EQ(v.push(0.0f, 0.0f), 0.0f) << "sample " << i;
    // with a loud carrier and a silent modulator every band's Q is 0
    for (int i = 0; i < 44100; ++i) ASSERT_EQ(v.push(0.0f, sine(440.0, i)), 0.0f) << "sample " << i;
}

TEST(SpectralVocoder, OutputLagsTheInputBy512Samples)
{
    SpectralVocoder v;
    v.prepare(kRate);
    std::vector<float> out;
    for (int i = 0; i < 8192; ++i) out.push_back(v.push(sine(700.0, i), sine(700.0, i)));
    for (int i = 0; i < 128; ++i) ASSERT_EQ(out[size_t(i)], 0.0f) << "sample " << i;
    // Before sample 512 the output would belong to input from before the start (zeros): only the
    // leakage of the first frames' narrow band filters appears, far below the level that follows.
    const double early = energy(out, 128, 512) / 384.0;
    const double next = energy(out, 512, 1024) / 512.0;
    const double steady = energy(out, 4096, 8192) / 4096.0;
    EXPECT_GT(steady, 0.0);
    EXPECT_LT(toDb(early / steady), -25.0);
    EXPECT_LT(toDb(early / next), -15.0);
}

TEST(SpectralVocoder, Band11IsSilent)
{
    SpectralVocoder v;
    v.prepare(kRate);
    v.bands().setEsser(1.0f);
    std::vector<float> high, low;
    for (int i = 0; i < 16384; ++i) high.push_back(v.push(sine(16000.0, i), sine(15000.0, i)));
    SpectralVocoder w;
    w.prepare(kRate);
    w.bands().setEsser(1.0f);
    for (int i = 0; i < 16384; ++i) low.push_back(w.push(sine(2000.0, i), sine(2100.0, i)));
    // band 11 starts at bin 128 (11 kHz); only window leakage into band 10 is left
    EXPECT_LT(toDb(energy(high, 4096, 16384) / energy(low, 4096, 16384)), -80.0);
}

TEST(SpectralVocoder, WithEsserZeroTheTopBandsScaleWithTheCarrierLikeTheOthers)
{
    // With the esser at 0 no modulator signal passes: doubling the carrier doubles the output.
    // With the esser up and a loud carrier (follower saturated at 1) the modulator's own highs
    // pass, and the output no longer scales with the carrier.
    NoisePair in = material(16384, 7);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    for (auto& c : in.carrier) c = dist(rng); // loud enough to saturate the esser's carrier gate
    NoisePair doubled = in;
    for (auto& c : doubled.carrier) c *= 2.0f;
    for (float esser : { 0.0f, 1.0f }) {
        SpectralVocoder a, b;
        a.prepare(kRate);
        b.prepare(kRate);
        a.bands().setEsser(esser);
        b.bands().setEsser(esser);
        const auto outA = run(a, in);
        const auto outB = run(b, doubled);
        double diff = 0.0, ref = 0.0;
        for (size_t i = 0; i < outA.size(); ++i) {
            diff += std::pow(double(outB[i]) - 2.0 * double(outA[i]), 2.0);
            ref += std::pow(2.0 * double(outA[i]), 2.0);
        }
        if (esser == 0.0f)
            EXPECT_LT(toDb(diff / ref), -100.0);
        else
            EXPECT_GT(toDb(diff / ref), -40.0);
    }
}

// Power of x[from, from + n) between two frequencies, through a Hann window.
double bandPower(const std::vector<float>& x, size_t from, size_t n, double lowHz, double highHz)
{
    double power = 0.0;
    const auto firstBin = size_t(std::ceil(lowHz * double(n) / kRate));
    const auto lastBin = size_t(std::floor(highHz * double(n) / kRate));
    for (size_t bin = firstBin; bin <= lastBin; ++bin) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(kTwoPi * double(i) / double(n));
            const double phase = kTwoPi * double(bin) * double(i) / double(n);
            re += hann * x[from + i] * std::cos(phase);
            im -= hann * x[from + i] * std::sin(phase);
        }
        power += re * re + im * im;
    }
    return power;
}

// The esser works on the voice's hiss above 4 kHz only: turning it from 0 to 1 changes what comes
// out above 4 kHz and leaves everything below 3.5 kHz as it was.
TEST(SpectralVocoder, EsserChangesOnlyWhatLiesAbove4kHz)
{
    const NoisePair in = material(16384, 11);
    std::vector<float> out[2];
    for (int i = 0; i < 2; ++i) {
        SpectralVocoder v;
        v.prepare(kRate);
        v.bands().setEsser(float(i));
        out[i] = run(v, in);
    }
    std::vector<float> change(out[0].size());
    for (size_t i = 0; i < change.size(); ++i) change[i] = out[1][i] - out[0][i];
    const size_t from = 8192, n = 4096;
    const double belowDb = toDb(bandPower(change, from, n, 20.0, 3500.0) / bandPower(out[0], from, n, 20.0, 3500.0));
    const double aboveDb = toDb(bandPower(change, from, n, 4500.0, 10000.0) / bandPower(out[0], from, n, 4500.0, 10000.0));
    std::printf("esser 0 to 1: the change lies %.1f dB below the output under 3.5 kHz, %.1f dB above 4.5 kHz\n",
                belowDb, aboveDb);
    EXPECT_LT(belowDb, -60.0);
    EXPECT_GT(aboveDb, -10.0);
}

TEST(SpectralVocoder, FastFrameMatchesTheStraightforwardFrame)
{
    // The packed transform, separated spectra and half-size inverse against the plain radix-2
    // path, over speech-like material with every band gain and the esser away from defaults. At
    // 8 and 16 kHz the top edges crowd at bin 256 (bands of one bin, the esser bands sharing it).
    for (float rate : { 8000.0f, 16000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f }) {
        const NoisePair in = material(44100, 11);
        SpectralVocoder fast, reference;
        fast.prepare(rate);
        reference.prepare(rate);
        reference.computeFramesWith(murmex::testing::plainFrame);
        for (auto* v : { &fast, &reference }) {
            v->bands().setEsser(0.7f);
            for (int k = 0; k < 11; ++k) v->bands().setBandGain(k, 0.5f + 0.15f * float(k));
            v->bands().setRelease(0.2f);
        }
        const auto a = run(fast, in);
        const auto b = run(reference, in);
        double diff = 0.0, ref = 0.0;
        for (size_t i = 0; i < a.size(); ++i) {
            diff += std::pow(double(a[i]) - double(b[i]), 2.0);
            ref += double(b[i]) * double(b[i]);
        }
        ASSERT_GT(ref, 0.0);
        const double db = toDb(diff / ref);
        RecordProperty("differenceDb", std::to_string(db));
        std::printf("fast vs reference frame at %.0f Hz: %.1f dB\n", double(rate), db);
        EXPECT_LT(db, -120.0) << rate;
    }
}
