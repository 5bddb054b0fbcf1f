#pragma once
// One oscillator of a carrier voice: a saw or a square, band-limited with minBLEP corrections,
// optionally hard-synced to a master oscillator's square.

#include "engine/Inline.h"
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
    Osc(float sampleRate, Osc* masterOsc) noexcept
        : saw(sampleRate), pulse(sampleRate), master(masterOsc), cachedIncrement(saw.increment(440.0f))
    {
    }

    // [main-thread or audio-thread at a rate change] Back to the construction state for the rate.
    void prepare(float sampleRate) noexcept
    {
        saw = SawGenerator(sampleRate);
        pulse = PulseGenerator(sampleRate);
        volume = 1.0f;
        syncOn = false;
        cachedNote = -1.0f;
        cachedFrequency = 440.0f;
        cachedIncrement = saw.increment(cachedFrequency);
        startPhase = 0.0f;
        waveform = kWaveformSaw;
    }

    // [audio-thread] One sample at the given pitch (MIDI note scale, fractional allowed).
    MURMEX_ALWAYS_INLINE float process(float note) noexcept
    {
        if (master != nullptr)
            return waveform == kWaveformSaw ? processAs<true, kWaveformSaw>(note) : processAs<true, kWaveformPulse>(note);
        return waveform == kWaveformSaw ? processAs<false, kWaveformSaw>(note) : processAs<false, kWaveformPulse>(note);
    }

    // [audio-thread] process() for a caller that knows the oscillator's role (with or without a
    // master) and waveform, as a voice does: the same result without the run-time checks.
    template <bool HasMaster, int Waveform>
    MURMEX_ALWAYS_INLINE float processAs(float note) noexcept
    {
        if (HasMaster) {
            // A synced oscillator at volume 0 stands still; nothing below has any effect then.
            const float gain = volume.get();
            if (!(gain > 0.0f)) return 0.0f;
            updatePitch(note);
            SyncEvent event;
            const SyncEvent* sync = nullptr;
            if (syncOn.get() && master->pulse.wrapped()) {
                event = { master->pulse.phase(), master->pulse.frequency() };
                sync = &event;
            }
            return (Waveform == kWaveformSaw ? saw.process(cachedFrequency, cachedIncrement, sync)
                                             : pulse.process(cachedFrequency, cachedIncrement, sync)) * gain;
        }
        updatePitch(note);
        const float s = Waveform == kWaveformSaw ? saw.process(cachedFrequency, cachedIncrement, nullptr)
                                                 : pulse.process(cachedFrequency, cachedIncrement, nullptr);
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
    float increment() const noexcept { return cachedIncrement; }
    const SawGenerator& sawGenerator() const noexcept { return saw; }
    const PulseGenerator& pulseGenerator() const noexcept { return pulse; }

    // [audio-thread] For a voice that renders a run of samples at one pitch: the pitch update that
    // process() makes at the start of each sample, made once, and the generators it then steps.
    // One exp2 only when the pitch changes; the increment is cached with it.
    MURMEX_ALWAYS_INLINE void updatePitch(float note) noexcept
    {
        if (note != cachedNote) {
            cachedFrequency = std::exp2((note - kReferenceNote) / 12.0f) * 440.0f * 2.0f;
            cachedIncrement = saw.increment(cachedFrequency);
            cachedNote = note;
        }
    }
    SawGenerator& sawGenerator() noexcept { return saw; }
    PulseGenerator& pulseGenerator() noexcept { return pulse; }

private:

    SawGenerator saw;
    PulseGenerator pulse;
    Osc* master;
    Relaxed<float> volume { 1.0f };
    Relaxed<bool> syncOn { false };
    float cachedNote = -1.0f;
    float cachedFrequency = 440.0f;
    float cachedIncrement;
    float startPhase = 0.0f;
    int waveform = kWaveformSaw;
};

} // namespace murmex
