#include "engine/SynthVoice.h"

#include "engine/VoiceLanes.h"

#include <algorithm>


namespace murmex {

void SynthVoice::initialize(float sampleRate) noexcept
{
    sub.prepare(sampleRate);
    pulse.prepare(sampleRate);
    saw.prepare(sampleRate);
    sub.setWaveform(Osc::kWaveformPulse);
    sub.setVolume(0.0f);
    pulse.setWaveform(Osc::kWaveformPulse);
    pulse.setVolume(0.0f);
    saw.setWaveform(Osc::kWaveformSaw);
    saw.setVolume(1.0f);
    saw.setStartPhase(kSawStartPhase);

    gate = false;
    lanesHolder = nullptr; // the oscillators start over: whatever the lanes hold is stale
    note = kInitialNote;
    glideMode = kGlideNone;
    position = kInitialGlidePosition;
    glideRateFactor = sampleRate / kReferenceRateHz;
    seed = 1;
    masterTune = 0.0f;
    transpose = 0.0f;
    noiseLevel = 0.0f;
    pulseCoarse = kInitialCoarseTune;
    sawCoarse = kInitialCoarseTune;
    pulseFine = 0.0f;
    sawFine = 0.0f;
    setGlideAmount(0.0f);
}

void SynthVoice::takeBackFromLanes() noexcept
{
    VoiceLanes* holder = lanesHolder;
    lanesHolder = nullptr;
    holder->handBack(laneIndex);
}

void SynthVoice::setGlideAmount(float amount) noexcept
{
    glideAmount = amount;
    // Semitones per sample: ((0.11 - 0.1 amount) * rate / 44100)^6 * 10000 + 0.0001, computed
    // here once per change rather than every sample.
    const float x = (0.11f - 0.1f * amount) * glideRateFactor;
    const float x2 = x * x;
    glideStep = (x2 * x2 * x2 + 1e-8f) * 10000.0f;
}

void SynthVoice::setNoteOn(int newNote) noexcept
{
    if (glideMode == kGlidePoly || (glideMode == kGlideMono && !gate)) position = float(newNote);
    if (!gate) {
        lanesHolder = nullptr; // the oscillators restart: whatever the lanes hold is stale
        sub.resetOsc();
        pulse.resetOsc();
        saw.resetOsc();
    }
    gate = true;
    note = newNote;
}

} // namespace murmex

namespace murmex {

template <bool PulseOn, bool SawOn, bool Sync, bool NoiseOn>
void SynthVoice::renderSteadyRun(float* out, int numFrames) noexcept
{
    PulseGenerator& subGenerator = sub.pulseGenerator();
    PulseGenerator& pulseGenerator = pulse.pulseGenerator();
    SawGenerator& sawGenerator = saw.sawGenerator();
    BandLimitedGenerator::Motion subMotion = subGenerator.currentMotion();
    BandLimitedGenerator::Motion pulseMotion = pulseGenerator.currentMotion();
    BandLimitedGenerator::Motion sawMotion = sawGenerator.currentMotion();
    const float subIncrement = sub.increment();
    const float subFrequency = sub.frequency();
    const float subGain = sub.getVolume();
    const float pulseIncrement = pulse.increment();
    const float pulseGain = pulse.getVolume();
    const float sawIncrement = saw.increment();
    const float sawGain = saw.getVolume();
    const bool pulseSync = Sync && pulse.getSync();
    const bool sawSync = Sync && saw.getSync();
    const float noise = noiseLevel.get();
    std::int32_t noiseSeed = seed;

    if constexpr (!Sync) {
        // Without sync the oscillators do not interact: each runs over the stretch on its own,
        // into a buffer, and the sum follows in a loop of its own.
        alignas(16) float subSamples[kStretchFrames];
        alignas(16) float pulseSamples[kStretchFrames];
        alignas(16) float sawSamples[kStretchFrames];
        for (int start = 0; start < numFrames; start += kStretchFrames) {
            const int count = std::min(kStretchFrames, numFrames - start);
            float* const run = out + start;
            subGenerator.renderRun(subMotion, subIncrement, subGain, subSamples, count);
            if (PulseOn) pulseGenerator.renderRun(pulseMotion, pulseIncrement, pulseGain, pulseSamples, count);
            if (SawOn) sawGenerator.renderRun(sawMotion, sawIncrement, sawGain, sawSamples, count);
            for (int j = 0; j < count; ++j) {
                float sum = subSamples[j];
                if (PulseOn && SawOn)
                    sum = sawSamples[j] + pulseSamples[j] + subSamples[j];
                else if (PulseOn || SawOn)
                    sum = (PulseOn ? pulseSamples[j] : sawSamples[j]) + subSamples[j];
                if (NoiseOn) sum = addNoise(sum, noise, noiseSeed);
                run[j] += sum;
            }
        }
    }

    for (int j = 0; Sync && j < numFrames; ++j) {
        // The same operations in the same order as renderGated(), so the samples are identical.
        const float subSample = subGenerator.step(subMotion, subIncrement, nullptr) * subGain;
        const SyncEvent event { subMotion.phase, subFrequency };
        const bool masterWrapped = Sync && subMotion.wrapped;
        // An oscillator that is off contributes a 0 in renderGated(); leaving that addition out can
        // only turn a -0 voice sample into +0, and the carrier sum starts at +0, so it does not show.
        float sum = subSample;
        if (PulseOn || SawOn) {
            float upper;
            const float pulseSample = PulseOn ? pulseGenerator.step(pulseMotion, pulseIncrement, pulseSync && masterWrapped ? &event : nullptr) * pulseGain : 0.0f;
            const float sawSample = SawOn ? sawGenerator.step(sawMotion, sawIncrement, sawSync && masterWrapped ? &event : nullptr) * sawGain : 0.0f;
            if (PulseOn && SawOn)
                upper = sawSample + pulseSample;
            else
                upper = PulseOn ? pulseSample : sawSample;
            sum = upper + subSample;
        }
        if (NoiseOn) sum = addNoise(sum, noise, noiseSeed);
        out[j] += sum;
    }

    subGenerator.setMotion(subMotion);
    subGenerator.publishFrequency(subFrequency);
    if (PulseOn) {
        pulseGenerator.setMotion(pulseMotion);
        pulseGenerator.publishFrequency(pulse.frequency());
    }
    if (SawOn) sawGenerator.setMotion(sawMotion);
    seed = noiseSeed;
}

const SynthVoice::SteadyRun SynthVoice::steadyRuns[16] = {
    &SynthVoice::renderSteadyRun<false, false, false, false>, &SynthVoice::renderSteadyRun<true, false, false, false>,
    &SynthVoice::renderSteadyRun<false, true, false, false>,  &SynthVoice::renderSteadyRun<true, true, false, false>,
    &SynthVoice::renderSteadyRun<false, false, true, false>,  &SynthVoice::renderSteadyRun<true, false, true, false>,
    &SynthVoice::renderSteadyRun<false, true, true, false>,   &SynthVoice::renderSteadyRun<true, true, true, false>,
    &SynthVoice::renderSteadyRun<false, false, false, true>,  &SynthVoice::renderSteadyRun<true, false, false, true>,
    &SynthVoice::renderSteadyRun<false, true, false, true>,   &SynthVoice::renderSteadyRun<true, true, false, true>,
    &SynthVoice::renderSteadyRun<false, false, true, true>,   &SynthVoice::renderSteadyRun<true, false, true, true>,
    &SynthVoice::renderSteadyRun<false, true, true, true>,    &SynthVoice::renderSteadyRun<true, true, true, true>,
};

bool SynthVoice::beginLaneRun(LaneRun& run) noexcept
{
    if (!gate || (glideMode != kGlideNone && position != float(note))) return false;
    run.pulseGain = pulse.getVolume();
    run.sawGain = saw.getVolume();
    run.pulseOn = run.pulseGain > 0.0f;
    run.sawOn = run.sawGain > 0.0f;
    if ((run.pulseOn && pulse.getSync()) || (run.sawOn && saw.getSync())) return false;
    glide(); // without glide it sets the position to the note
    const float p = pitchSemitones();
    sub.updatePitch(p - kSubOctaveSemitones);
    if (run.pulseOn) pulse.updatePitch(p + pulseFine.get() + pulseCoarse.get());
    if (run.sawOn) saw.updatePitch(p + sawFine.get() + sawCoarse.get());
    sub.pulseGenerator().publishFrequency(sub.frequency());
    if (run.pulseOn) pulse.pulseGenerator().publishFrequency(pulse.frequency());
    run.subGain = sub.getVolume();
    run.noise = noiseLevel.get();
    return true;
}

void SynthVoice::renderAdd(float* out, int numFrames) noexcept
{
    if (!gate || numFrames <= 0) return;
    if (lanesHolder != nullptr) takeBackFromLanes();
    int j = 0;
    // While the pitch glides it changes every sample, and with it every oscillator's increment:
    // those samples take the per-sample path.
    if (glideMode != kGlideNone) {
        const float target = float(note);
        for (; j < numFrames && position != target; ++j) out[j] += renderGated();
        if (j == numFrames) return;
    }
    glide(); // a no-op once the glide has arrived; without glide it sets the position to the note

    const float p = pitchSemitones();
    sub.updatePitch(p - kSubOctaveSemitones);
    // A synced oscillator at volume 0 stands still, as in Osc::processAs().
    const bool pulseOn = pulse.getVolume() > 0.0f;
    const bool sawOn = saw.getVolume() > 0.0f;
    if (pulseOn) pulse.updatePitch(p + pulseFine.get() + pulseCoarse.get());
    if (sawOn) saw.updatePitch(p + sawFine.get() + sawCoarse.get());
    const bool sync = (pulseOn && pulse.getSync()) || (sawOn && saw.getSync());
    const bool noiseOn = noiseLevel.get() > 0.0f;
    const int variant = (pulseOn ? 1 : 0) | (sawOn ? 2 : 0) | (sync ? 4 : 0) | (noiseOn ? 8 : 0);
    (this->*steadyRuns[variant])(out + j, numFrames - j);
}

} // namespace murmex
