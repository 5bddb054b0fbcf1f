#pragma once
// One oscillator of a carrier voice: a saw or a square, band-limited with minBLEP corrections,
// optionally hard-synced to a master oscillator's square.

#include "engine/PulseGenerator.h"
#include "engine/Relaxed.h"
#include "engine/SawGenerator.h"

#include <cmath>

namespace murmex {

class Osc {
public:
    static constexpr int kWaveformSaw = 0;
    static constexpr int kWaveformPulse = 1;
    static constexpr float kReferenceNote = 81.0f;     // 880 Hz
    static constexpr float kReferenceFrequencyHz = 880.0f;

    // [main-thread]
    Osc(float sampleRate, Osc* masterOsc) noexcept : saw(sampleRate), pulse(sampleRate), master(masterOsc) {}

    // [main-thread or audio-thread at a rate change] Back to the construction state for the rate.
    void prepare(float sampleRate) noexcept
    {
        saw = SawGenerator(sampleRate);
        pulse = PulseGenerator(sampleRate);
        volume = 1.0f;
        syncOn = false;
        cachedNote = -1.0f;
        cachedFrequency = 440.0f;
        startPhase = 0.0f;
        waveform = kWaveformSaw;
    }

    // [audio-thread] One sample at the given pitch (MIDI note scale, fractional allowed).
    float process(float note) noexcept
    {
        if (note != cachedNote) {
            cachedFrequency = std::exp2((note - kReferenceNote) / 12.0f) * 440.0f * 2.0f;
            cachedNote = note;
        }
        SyncEvent event;
        const SyncEvent* sync = nullptr;
        if (master != nullptr) {
            const float gain = volume.get();
            if (!(gain > 0.0f)) return 0.0f;
            if (syncOn.get() && master->pulse.wrapped()) {
                event = { master->pulse.phase(), master->pulse.frequency() };
                sync = &event;
            }
            return (waveform == kWaveformSaw ? saw.process(cachedFrequency, sync) : pulse.process(cachedFrequency, sync)) * gain;
        }
        const float s = waveform == kWaveformSaw ? saw.process(cachedFrequency, nullptr) : pulse.process(cachedFrequency, nullptr);
        return s * volume.get();
    }

    // [audio-thread] Restart the waveform: phase to the start phase (0 without a master), no pending
    // corrections, square low.
    void resetOsc() noexcept
    {
        const float start = master != nullptr ? startPhase : 0.0f;
        saw.restart(start);
        pulse.restart(start);
    }

    // [any-thread]
    void setVolume(float gain) noexcept { volume = gain; }
    float getVolume() const noexcept { return volume; }
    void setSync(bool on) noexcept { syncOn = on; }
    bool getSync() const noexcept { return syncOn; }
    // [main-thread] set by the voice when it builds its oscillators
    void setStartPhase(float phase) noexcept { startPhase = phase; }
    void setWaveform(int shape) noexcept { waveform = shape; }

    float frequency() const noexcept { return cachedFrequency; }
    const SawGenerator& sawGenerator() const noexcept { return saw; }
    const PulseGenerator& pulseGenerator() const noexcept { return pulse; }

private:
    SawGenerator saw;
    PulseGenerator pulse;
    Osc* master;
    Relaxed<float> volume { 1.0f };
    Relaxed<bool> syncOn { false };
    float cachedNote = -1.0f;
    float cachedFrequency = 440.0f;
    float startPhase = 0.0f;
    int waveform = kWaveformSaw;
};

} // namespace murmex
