#pragma once
// The whole sound engine behind one processor: input selection, pre-emphasis, harmonics,
// spectral vocoding, volume and chorus, plus the mapping of the 34 parameter values (0..1)
// onto the engine's own units. Plain C++: the processor owns it and drives it one frame at a time.

#include "engine/ChorusEffect.h"
#include "engine/Harmonics.h"
#include "engine/Inline.h"
#include "engine/PreEmphasis.h"
#include "engine/Relaxed.h"
#include "engine/SimdPath.h"
#include "engine/SpectralVocoder.h"
#include "engine/VoiceManager.h"

#include <atomic>
#include <cmath>
#include <cstdint>

namespace murmex {

class VocoderEngine {
public:
    static constexpr int kNumParameters = 34;
    static constexpr int kDefaultSampleRate = 44100;
    static constexpr std::int32_t kInitialLedHold = 200;
    static constexpr float kInitialVolumeGain = 0.5f;
    static constexpr float kPreEmphasisCoefficient = 0.679f;
    static constexpr float kPreEmphasisAntiDenormal = 2.3283064e-10f; // 2^-32
    static constexpr float kLn20 = 2.9957323f;
    static constexpr float kTransposeSteps = 3.00001f;

    // Parameter indices (creation order of the parameter set).
    enum ParameterIndex : int {
        kUnknown = 0, kVolume, kHarmonics, kNoiseVolume, kPulseVolume, kSawVolume, kSubOscVolume,
        kOscTranspose, kSubOscOctave, kOscSync, kPulseTune, kSawTune, kPulseFineTune, kSawFineTune,
        kEsserIntensity, kPolyMode, kPortamento, kTune, kPanic, kInputMode, kChorus, kEnvelopeRelease,
        kBand00, kBand10 = kBand00 + 10, kSideChain
    };

    // [main-thread] Allocates every sub-object and initialises for 44100 Hz.
    VocoderEngine();
    ~VocoderEngine();
    VocoderEngine(const VocoderEngine&) = delete;
    VocoderEngine& operator=(const VocoderEngine&) = delete;

    // [main-thread or audio-thread] (Re)builds every sub-object for the rate, reusing its storage
    // (no allocation for rates up to 192 kHz). A rate that is not above 0 is replaced by 44100.
    // Parameter-derived values are not re-applied: call setParameter for all 34 afterwards.
    void initialize(float sampleRate);
    // [any-thread] Whether initialize at this rate would reuse the storage there is: true up to
    // 192 kHz, and up to the highest rate initialised before.
    bool canInitializeInPlace(float sampleRate) const noexcept;
    float sampleRate() const noexcept { return rate; }

    // Where setParameter stores each applied value: one array of kNumParameters floats per
    // program, and the index of the current one. The arrays belong to the caller.
    void attachProgramBank(float* const* programValues, int numPrograms) noexcept;
    void setCurrentProgram(int index) noexcept;
    int currentProgram() const noexcept;

    // [any-thread] Stores the value into the current program, then applies it. index > 33: nothing.
    void setParameter(int index, float value) noexcept;

    // [audio-thread] One sample frame in place: *a and *b carry the inputs in and the outputs out.
    void process(float* a, float* b) noexcept;
    // [audio-thread] The same as process() on each of numFrames frames in turn (a and b may be the
    // same buffer). Input mode, harmonics, volume, chorus and the voices' settings are read once for
    // the whole run, so a change from another thread takes effect at the next run.
    void processBlock(float* a, float* b, int numFrames) noexcept;

    // [audio-thread] Note operations for the MIDI handling, applied between process() calls.
    VoiceManager& voices() noexcept;

    bool inputMode() const noexcept;

    // Derived settings, for tests and the editor.
    float volumeGain() const noexcept { return volume; }
    bool chorusOn() const noexcept { return chorus.isOn(); }
    float harmonicsAmount() const noexcept { return harmonics.getAmount(); }
    SpectralVocoder& vocoder() noexcept { return spectral; }

    // The two value laws: E(v) = (20^v - 1) / 19 and E2(v) = (20^(2v) - 1) / 19.
    static float lawE(float v) noexcept { return (std::exp(v * kLn20) - 1.0f) / 19.0f; }
    static float lawE2(float v) noexcept { return (std::pow(20.0f, 2.0f * v) - 1.0f) / 19.0f; }
    static float transposeSemitones(float v) noexcept;
    static float coarseTuneSemitones(float v) noexcept { return float(int(24.0f * v - 12.0f)); }

    // Clip state shared with the editor's LED; relaxed atomics.
    std::atomic<bool> overload { false };
    std::atomic<std::int32_t> ledHold { kInitialLedHold };

private:
    // Frames of carrier processStretches() prepares ahead within one processBlock() call.
    static constexpr int kStretchFrames = 128;

    void applyParameter(int index, float value) noexcept;
    // The synthesiser's stretches, and input mode's with harmonics or chorus on; the second form
    // compiled for AVX2 (without fused multiply-adds: the same arithmetic, eight lanes wide).
    template <bool InputMode>
    void processStretches(float* a, float* b, int numFrames) noexcept;
    template <bool InputMode>
    MURMEX_TARGET_AVX2_EXACT void processStretchesAvx2(float* a, float* b, int numFrames) noexcept;
    template <bool InputMode, bool Wide>
    MURMEX_ALWAYS_INLINE void stretches(float* a, float* b, int numFrames) noexcept;

    VoiceManager voiceManager;
    PreEmphasis preEmphasis { kPreEmphasisCoefficient, kPreEmphasisAntiDenormal };
    SpectralVocoder spectral;
    Harmonics harmonics;
    ChorusEffect chorus;

    float rate = float(kDefaultSampleRate);
    Relaxed<float> volume { kInitialVolumeGain };
    Relaxed<bool> inputModeOn { false };
    float* const* programs = nullptr;
    int programCount = 0;
    Relaxed<int> current { 0 };
};

} // namespace murmex
