#include "engine/SynthVoice.h"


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
        sub.resetOsc();
        pulse.resetOsc();
        saw.resetOsc();
    }
    gate = true;
    note = newNote;
}

} // namespace murmex
