/*
 * Checks the oscillator in three ways: single facts such as pitch, sync and reset phases, the
 * spectrum of its saw, and a sample-for-sample match with a plain generator written out below. In
 * the sync tests a pulse oscillator is the master and the others hold a pointer to it. The master
 * is processed first in each sample, because a synced oscillator needs the master's wrap, phase
 * and frequency of that same sample. The plain generators receive those three values as arguments,
 * in the same order of calls.
 */
#include "engine/BlepTable.h"
#include "engine/Osc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using murmex::Osc;

namespace {

constexpr float kRate = 44100.0f;

// Power spectrum (Blackman-Harris window) of a signal, by a plain DFT on the bins asked for.
std::vector<double> powerSpectrum(const std::vector<float>& x)
{
    const size_t n = x.size();
    std::vector<double> w(n);
    for (size_t i = 0; i < n; ++i) {
        const double p = 2.0 * M_PI * double(i) / double(n);
        // The window's low side lobes keep strong harmonics from leaking into the bins between
        // them, where the leakage would be counted as aliasing.
        w[i] = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    }
    std::vector<double> power(n / 2);
    for (size_t k = 0; k < n / 2; ++k) {
        std::complex<double> sum = 0.0;
        const double step = -2.0 * M_PI * double(k) / double(n);
        for (size_t i = 0; i < n; ++i) sum += double(x[i]) * w[i] * std::polar(1.0, step * double(i));
        // Squared magnitude, not scaled by length or window gain: the caller only forms ratios.
        power[k] = std::norm(sum);
    }
    return power;
}

// Share of the energy that lies away from the harmonics of f0 (that is, aliased), in dB.
double aliasedShareDb(const std::vector<float>& x, double f0, double rate)
{
    const auto p = powerSpectrum(x);
    const double binHz = rate / double(x.size());
    double total = 0.0, aliased = 0.0;
    for (size_t k = 1; k < p.size(); ++k) {
        const double hz = double(k) * binHz;
        const double harmonic = std::round(hz / f0) * f0;
        total += p[k];
        // With 8192 samples a bin is 5.38 Hz, so 6 bins leave 32 Hz around each harmonic for the
        // window's main lobe. At f0 = 2637 Hz the 9th harmonic (23733 Hz) folds to 20367 Hz, 729
        // Hz from the 8th, and counts as aliased.
        if (std::fabs(hz - harmonic) > 6.0 * binHz) aliased += p[k];
    }
    return 10.0 * std::log10(aliased / total);
}

} // namespace

TEST(Osc, NoteToFrequencyInHzAndNoPhaseStepBeyond22kHz)
{
    struct Case {
        float note;
        float hz;
    };
    for (const Case c : { Case { 69.0f, 440.0f }, Case { 57.0f, 220.0f }, Case { 81.0f, 880.0f }, Case { 60.0f, 261.6256f } }) {
        Osc osc(kRate, nullptr);
        osc.process(c.note); // the first call always computes (cached note starts at -1)
        EXPECT_NEAR(osc.frequency(), c.hz, c.hz * 1e-6f) << c.note;
    }
    // Above 22 kHz the increment stops growing; the published frequency does not.
    Osc high(kRate, nullptr);
    high.setWaveform(Osc::kWaveformPulse);
    // The inverse of the note formula: 30000 Hz is about note 142.1.
    const float note = 69.0f + 12.0f * std::log2(30000.0f / 440.0f);
    high.process(note);
    EXPECT_NEAR(high.pulseGenerator().frequency(), 30000.0f, 1.0f);
    EXPECT_FLOAT_EQ(high.pulseGenerator().increment(30000.0f), 22000.0f / kRate);
    EXPECT_FLOAT_EQ(high.pulseGenerator().increment(25000.0f), 22000.0f / kRate);
    EXPECT_FLOAT_EQ(high.pulseGenerator().increment(11025.0f), 0.25f);
}

TEST(Osc, BlepSawAliasesFarLessThanANaiveSaw)
{
    // Note 100 (2637 Hz) at 44.1 kHz: a naive saw folds its upper harmonics back between the
    // harmonics; the minBLEP saw's folded energy must be far lower.
    const float note = 100.0f;
    const double f0 = 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
    Osc osc(kRate, nullptr);
    std::vector<float> blep, naive;
    double phase = 0.0;
    const float inc = float(f0) / kRate;
    // The length sets the cost too: the plain DFT takes 4096 bins times 8192 samples.
    for (int i = 0; i < 8192 + 64; ++i) {
        const float b = osc.process(note);
        phase += inc;
        if (phase >= 1.0) phase -= 1.0;
        if (i >= 64) { // past the first correction's start-up
            blep.push_back(b);
            naive.push_back(float(phase - 0.5));
        }
    }
    const double blepDb = aliasedShareDb(blep, f0, kRate);
    const double naiveDb = aliasedShareDb(naive, f0, kRate);
    std::printf("aliased energy at note 100: naive saw %.1f dB, minBLEP saw %.1f dB (%.1f dB less)\n", naiveDb,
                blepDb, naiveDb - blepDb);
    // 20 dB less means at most a hundredth of the naive saw's aliased share.
    EXPECT_LT(blepDb, naiveDb - 20.0);
}

TEST(Osc, ZeroVolumeFreezesSyncedOscillatorsButNotTheMaster)
{
    Osc master(kRate, nullptr);
    master.setWaveform(Osc::kWaveformPulse);
    master.setVolume(0.0f);
    Osc saw(kRate, &master);
    // The saw never has setSync called: holding a master pointer is enough for volume 0 to freeze
    // it.
    saw.setVolume(0.0f);
    for (int i = 0; i < 100; ++i) {
        master.process(60.0f);
        EXPECT_EQ(saw.process(60.0f), 0.0f);
    }
    EXPECT_EQ(saw.sawGenerator().phase(), 0.0f);
    EXPECT_GT(master.pulseGenerator().phase(), 0.0f); // the master keeps running at volume 0
}

TEST(Osc, SawSyncedToAnEqualMasterSoundsAsUnsynced)
{
    // Each sync coincides with the saw's own wrap.
    Osc master(kRate, nullptr);
    master.setWaveform(Osc::kWaveformPulse);
    Osc synced(kRate, &master), free(kRate, &master);
    synced.setSync(true);
    for (auto* o : { &master, &synced, &free }) o->resetOsc();
    int syncs = 0;
    for (int i = 0; i < 20000; ++i) {
        master.process(64.3f);
        syncs += master.pulseGenerator().wrapped() ? 1 : 0;
        // Not bit-equal: a sync derives the phase from the master's, while the free saw keeps
        // adding increments, so their rounding differs.
        ASSERT_NEAR(synced.process(64.3f), free.process(64.3f), 2e-5f) << "sample " << i;
    }
    // Guards against a test that never syncs; note 64.3 is about 335 Hz, so some 152 wraps are
    // expected.
    EXPECT_GT(syncs, 100);
}

TEST(Osc, SyncedPulseRestartsOneSampleOfPhaseAheadOfItsMaster)
{
    Osc master(kRate, nullptr);
    master.setWaveform(Osc::kWaveformPulse);
    Osc pulse(kRate, &master);
    pulse.setWaveform(Osc::kWaveformPulse);
    pulse.setSync(true);
    int checked = 0;
    for (int i = 0; i < 5000; ++i) {
        master.process(60.0f);
        pulse.process(60.0f);
        if (master.pulseGenerator().wrapped()) {
            const float inc = pulse.pulseGenerator().increment(pulse.frequency());
            // At equal pitch the phase after a sync is the master's plus one increment, here
            // 261.63 / 44100 = 0.00593.
            EXPECT_NEAR(pulse.pulseGenerator().phase() - master.pulseGenerator().phase(), inc, 1e-6f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}

TEST(Osc, ResetRestartsAtTheStartPhaseWithTheSquareLow)
{
    Osc master(kRate, nullptr);
    master.setWaveform(Osc::kWaveformPulse);
    Osc saw(kRate, &master);
    saw.setStartPhase(0.5f);
    // 300 samples are about 1.78 cycles, so the master stands in its high half and the reset has a
    // state to undo.
    for (int i = 0; i < 300; ++i) {
        master.process(60.0f);
        saw.process(60.0f);
    }
    master.resetOsc();
    saw.resetOsc();
    EXPECT_EQ(master.pulseGenerator().phase(), 0.0f); // no master: always 0
    // State +1 is the low half, since the output is -0.5 times the state.
    EXPECT_EQ(master.pulseGenerator().currentState(), 1.0f);
    EXPECT_EQ(saw.sawGenerator().phase(), 0.5f);
    // first samples: the square is low (-0.5) and the saw starts at its zero crossing
    EXPECT_NEAR(master.process(60.0f), -0.5f, 1e-6f);
    // 0.5 plus one increment, less the saw's offset of 0.5, leaves the increment.
    EXPECT_NEAR(saw.process(60.0f), saw.sawGenerator().increment(saw.frequency()), 1e-6f);
}

namespace {

// The oscillator exactly as described, without the shortcuts of the real one (the ring always
// cycles, every check runs every sample): the yardstick for those shortcuts.
struct PlainGenerator {
    // Both forms are kept because dividing by the rate and multiplying by its inverse can round
    // differently, and the comparison is bit for bit.
    float rate, inverseRate;
    float ring[32] = {};
    int ringIndex = 0;
    float phase = 0.0f;
    bool wrapped = false;
    float state = 1.0f;
    // The frequency before the 22 kHz cap, which synced generators use to work out the master's
    // increment.
    float published = 0.0f;
    explicit PlainGenerator(float r) : rate(r), inverseRate(1.0f / r) {}
    void add(float h, float t)
    {
        // t is how long ago the step happened, in samples, and the table has 64 points a sample. t
        // = 0.25 starts at entry 16; t = 1 starts at 64, and the last tap then reads entries 2048
        // and 2049.
        const float p = t * 64.0f;
        const int base = int(p);
        const float frac = p - std::floor(p);
        for (int i = 0; i < 32; ++i) {
            const float v = murmex::blepTable[base + 64 * i] + (murmex::blepTable[base + 64 * i + 1] - murmex::blepTable[base + 64 * i]) * frac;
            // Adds what separates the band-limited step from the plain one, scaled by the step's
            // height; corrections that overlap sum up in the ring.
            ring[(ringIndex + i) % 32] += h * (1.0f - v);
        }
    }
    float read()
    {
        // The slot is cleared before moving on so that it is empty when the ring comes round
        // again. A correction added in this sample is therefore first heard from its entry i = 1.
        ring[ringIndex] = 0.0f;
        ringIndex = (ringIndex + 1) % 32;
        return ring[ringIndex];
    }
    float inc(float f) const { return std::min(22000.0f, f) * inverseRate; }
    float saw(float f, bool sync, float mPhase, float mFreq)
    {
        wrapped = false;
        const float i = inc(f);
        phase = phase + i;
        if (sync) {
            const float mInc = mFreq / rate;
            // mPhase / mInc is the part of a sample since the master wrapped. With mPhase 0.002
            // and mInc 0.008 that is 0.25, so the saw restarts at a quarter of its own increment.
            const float newPhase = i * mPhase / mInc;
            // The step height is the drop from where the saw would have been, so it must be taken
            // before the phase is replaced.
            add(phase - newPhase, mPhase / mInc);
            phase = newPhase;
        }
        if (phase >= 1.0f) {
            phase = phase - 1.0f;
            add(1.0f, phase / i);
            wrapped = true;
        }
        return read() + phase - 0.5f;
    }
    float pulse(float f, bool sync, float mPhase, float mFreq)
    {
        wrapped = false;
        published = f;
        const float i = inc(f);
        if (sync) {
            const float mInc = mFreq / rate;
            // Only a high square has an edge to correct at a sync; a low one just has its phase
            // moved.
            if (state == -1.0f) {
                state = 1.0f;
                add(1.0f, mPhase / mInc);
            }
            phase = mPhase * i / mInc + i;
        } else {
            phase = phase + i;
        }
        // A wrap needs the high state, so a phase that passes 1 while still low first makes its
        // rising edge and wraps a sample later.
        if (phase >= 1.0f && state == -1.0f) {
            phase = phase - 1.0f;
            state = 1.0f;
            add(1.0f, phase / i);
            wrapped = true;
        }
        if (phase >= 0.5f && state == 1.0f) {
            state = -1.0f;
            // The limit of 1 keeps the table position at 64 or below, even if the phase went past
            // 0.5 more than a sample ago.
            add(-1.0f, std::min(1.0f, (phase - 0.5f) / i));
        }
        return read() - 0.5f * state;
    }
};

// Note 69 gives exp2(-1) * 880 = 440 Hz. The form of the expression matters, since another
// rounding would break the exact comparison.
float noteToHz(float note) { return std::exp2((note - 81.0f) / 12.0f) * 440.0f * 2.0f; }

} // namespace

TEST(Osc, MatchesThePlainOscillatorSampleForSample)
{
    // A voice's three oscillators with hard sync and a sweeping pitch, against the plain
    // implementation: identical samples.
    Osc sub(kRate, nullptr), pulse(kRate, &sub), saw(kRate, &sub);
    sub.setWaveform(Osc::kWaveformPulse);
    pulse.setWaveform(Osc::kWaveformPulse);
    saw.setStartPhase(0.5f);
    pulse.setSync(true);
    saw.setSync(true);
    pulse.setVolume(0.7f);
    saw.setVolume(0.9f);
    sub.setVolume(0.5f);
    for (auto* o : { &sub, &pulse, &saw }) o->resetOsc();
    PlainGenerator pSub(kRate), pPulse(kRate), pSaw(kRate);
    pSaw.phase = 0.5f;
    for (int n = 0; n < 100000; ++n) {
        const float note = 40.0f + 30.0f * float(n) / 100000.0f;
        const float sa = sub.process(note - 12.0f);
        // The pulse runs at about 3.05 times the sub's frequency and the saw at 2.05 times, so
        // syncs cut into their cycles instead of meeting their own wraps.
        const float pa = pulse.process(note + 7.3f);
        const float wa = saw.process(note + 0.4f);
        // The sub comes first: the next two calls read its wrap, phase and frequency for this
        // sample.
        const float sb = pSub.pulse(noteToHz(note - 12.0f), false, 0, 0) * 0.5f;
        const float pb = pPulse.pulse(noteToHz(note + 7.3f), pSub.wrapped, pSub.phase, pSub.published) * 0.7f;
        const float wb = pSaw.saw(noteToHz(note + 0.4f), pSub.wrapped, pSub.phase, pSub.published) * 0.9f;
        ASSERT_EQ(sa, sb) << n;
        ASSERT_EQ(pa, pb) << n;
        ASSERT_EQ(wa, wb) << n;
    }
}
