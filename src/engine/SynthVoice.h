#pragma once
// One carrier voice: sub (square, an octave down), pulse and saw oscillators plus noise, with
// glide. Silent exactly while its gate is off; there is no release phase.

#include "engine/Osc.h"
#include "engine/Relaxed.h"

#include <cstdint>

namespace murmex {

class VoiceLanes;

class SynthVoice {
public:
    static constexpr int kGlideNone = 0;
    static constexpr int kGlidePoly = 1;
    static constexpr int kGlideMono = 2;
    static constexpr int kInitialNote = 60;
    static constexpr float kInitialGlidePosition = 42.0f;
    static constexpr float kInitialCoarseTune = 12.0f;
    static constexpr float kSawStartPhase = 0.5f;
    static constexpr float kSubOctaveSemitones = 12.0f;
    static constexpr float kPitchBendRangeSemitones = 2.0f;
    static constexpr float kReferenceRateHz = 44100.0f;
    static constexpr std::int32_t kNoiseMultiplier = 16807;
    static constexpr float kNoiseScale = 4.656612873e-10f; // 2^-31

    // [main-thread] pitchBend: the shared bend value (about -1..1) every voice reads.
    explicit SynthVoice(const Relaxed<float>* pitchBend = nullptr) noexcept : bend(pitchBend) {}
    SynthVoice(const SynthVoice&) = delete;
    SynthVoice& operator=(const SynthVoice&) = delete;
    void setPitchBendSource(const Relaxed<float>* pitchBend) noexcept { bend = pitchBend; }

    // [main-thread or audio-thread at a rate change] Builds the oscillators for the rate and
    // returns every field to its initial value. Does not allocate.
    void initialize(float sampleRate) noexcept;

    // [audio-thread] Starts a note on a silent voice (oscillators restart) or changes the note
    // of a sounding one (legato: oscillators keep running, mono glide continues from where it is).
    void setNoteOn(int newNote) noexcept;
    void gateOff() noexcept { gate = false; }
    bool isGated() const noexcept { return gate; }
    int currentNote() const noexcept { return note; }

    // [audio-thread] This voice's sample (0 while the gate is off).
    float render() noexcept
    {
        if (!gate) return 0.0f;
        if (lanesHolder != nullptr) takeBackFromLanes();
        return renderGated();
    }
    // [audio-thread] Adds this voice's samples for numFrames frames to out; nothing while the gate
    // is off. The same values as render() frame by frame, but the settings are read once for the
    // run (a change from another thread lands at the next run), and each oscillator's state stays
    // in registers across the run instead of going to memory every sample.
    void renderAdd(float* out, int numFrames) noexcept;

    // [audio-thread] For a run that VoiceLanes renders side by side with other voices: the voice's
    // settings for the run, read once, with its pitch applied to the oscillators. False (and the
    // voice is left to renderAdd()) while its gate is off, while a glide is under way, or with hard
    // sync sounding, since those change the oscillators' increments or phases sample by sample.
    struct LaneRun {
        float subGain, pulseGain, sawGain;
        bool pulseOn, sawOn; // a synced oscillator at volume 0 stands still, as in Osc::processAs()
        float noise;         // 0: no noise
    };
    bool beginLaneRun(LaneRun& run) noexcept;
    // [audio-thread] Between passes VoiceLanes keeps the corrections the oscillators have pending in
    // columns of its own (their phases and states it stores back) and marks the voice with itself
    // and the lane. Anything else that steps the oscillators first takes the corrections back; a
    // restart or a rate change, which clears them anyway, drops the mark. While it stands, the
    // lanes' columns are the oscillators' corrections and need not be loaded again.
    void markStoredByLanes(VoiceLanes* holder, int lane) noexcept
    {
        lanesHolder = holder;
        laneIndex = lane;
    }
    bool storedByLanes() const noexcept { return lanesHolder != nullptr; }
    void takeBackFromLanes() noexcept;
    // [audio-thread] Adds the voice's noise at the given level to out[j * stride] for j < numFrames,
    // as render() adds it to each sample's oscillator sum.
    void addNoiseRun(float level, float* out, int stride, int numFrames) noexcept
    {
        std::int32_t noiseSeed = seed;
        for (int j = 0; j < numFrames; ++j) out[j * stride] = addNoise(out[j * stride], level, noiseSeed);
        seed = noiseSeed;
    }

    // [audio-thread] Adds this voice's sample to both slots.
    void process(float* a, float* b) noexcept
    {
        if (!gate) return;
        if (lanesHolder != nullptr) takeBackFromLanes();
        const float sum = renderGated();
        *a += sum;
        *b += sum;
    }

    // [audio-thread] set by the voice manager
    void setGlideMode(int mode) noexcept { glideMode = mode; }
    int getGlideMode() const noexcept { return glideMode; }
    float glidePosition() const noexcept { return position; }

    // [any-thread] parameter mapping
    void setMasterTune(float semitones) noexcept { masterTune = semitones; }
    void setTranspose(float semitones) noexcept { transpose = semitones; }
    void setNoiseLevel(float level) noexcept { noiseLevel = level; }
    void setPulseCoarseTune(float semitones) noexcept { pulseCoarse = semitones; }
    void setSawCoarseTune(float semitones) noexcept { sawCoarse = semitones; }
    void setPulseFineTune(float semitones) noexcept { pulseFine = semitones; }
    void setSawFineTune(float semitones) noexcept { sawFine = semitones; }
    void setGlideAmount(float amount) noexcept;
    float glideStepSemitones() const noexcept { return glideStep; }
    float getTranspose() const noexcept { return transpose; }
    float getPulseCoarseTune() const noexcept { return pulseCoarse; }
    float getSawCoarseTune() const noexcept { return sawCoarse; }
    float getNoiseLevel() const noexcept { return noiseLevel; }
    std::int32_t noiseSeed() const noexcept { return seed; }

    Osc& subOsc() noexcept { return sub; }
    Osc& pulseOsc() noexcept { return pulse; }
    Osc& sawOsc() noexcept { return saw; }

private:
    MURMEX_ALWAYS_INLINE void glide() noexcept
    {
        const float target = float(note);
        if (glideMode == kGlideNone) {
            position = target;
        } else if (position > target) {
            position -= glideStep.get();
            if (position < target) position = target;
        } else if (position < target) {
            position += glideStep.get();
            if (position > target) position = target;
        }
    }

    // The voice's pitch in semitones after glide, before the oscillators' own offsets.
    MURMEX_ALWAYS_INLINE float pitchSemitones() const noexcept
    {
        const float bendValue = bend != nullptr ? bend->get() : 0.0f;
        return position + masterTune.get() + transpose.get() + kPitchBendRangeSemitones * bendValue;
    }

    MURMEX_ALWAYS_INLINE static float addNoise(float sum, float level, std::int32_t& noiseSeed) noexcept
    {
        noiseSeed = std::int32_t(std::uint32_t(noiseSeed) * std::uint32_t(kNoiseMultiplier));
        return sum + level * float(noiseSeed) * kNoiseScale;
    }

    MURMEX_ALWAYS_INLINE float renderGated() noexcept
    {
        glide();
        const float p = pitchSemitones();
        // roles and waveforms are fixed by initialize()
        const float subSample = sub.processAs<false, Osc::kWaveformPulse>(p - kSubOctaveSemitones);
        const float pulseSample = pulse.processAs<true, Osc::kWaveformPulse>(p + pulseFine.get() + pulseCoarse.get());
        const float sawSample = saw.processAs<true, Osc::kWaveformSaw>(p + sawFine.get() + sawCoarse.get());
        float sum = sawSample + pulseSample + subSample;
        const float noise = noiseLevel.get();
        if (noise > 0.0f) sum = addNoise(sum, noise, seed);
        return sum;
    }

    // A run at a fixed pitch, with the settings read once; which oscillators sound, whether any of
    // them syncs and whether noise is on are fixed for the run, so the loop carries no checks for them.
    static constexpr int kStretchFrames = 128; // buffer length of a run without sync
    template <bool PulseOn, bool SawOn, bool Sync, bool NoiseOn>
    void renderSteadyRun(float* out, int numFrames) noexcept;
    using SteadyRun = void (SynthVoice::*)(float*, int) noexcept;
    static const SteadyRun steadyRuns[16];

    const Relaxed<float>* bend;
    Osc sub { kReferenceRateHz, nullptr };
    Osc pulse { kReferenceRateHz, &sub };
    Osc saw { kReferenceRateHz, &sub };

    bool gate = false;
    VoiceLanes* lanesHolder = nullptr; // see markStoredByLanes()
    int laneIndex = 0;
    int note = kInitialNote;
    int glideMode = kGlideNone;
    float position = kInitialGlidePosition;
    Relaxed<float> glideRateFactor { 1.0f };
    std::int32_t seed = 1;
    Relaxed<float> masterTune { 0.0f };
    Relaxed<float> transpose { 0.0f };
    Relaxed<float> noiseLevel { 0.0f };
    Relaxed<float> pulseCoarse { kInitialCoarseTune };
    Relaxed<float> sawCoarse { kInitialCoarseTune };
    Relaxed<float> pulseFine { 0.0f };
    Relaxed<float> sawFine { 0.0f };
    Relaxed<float> glideAmount { 0.0f };
    Relaxed<float> glideStep { 0.0f };
};

} // namespace murmex
