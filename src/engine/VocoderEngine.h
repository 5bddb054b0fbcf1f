#pragma once
// The whole sound engine behind one processor: input selection, pre-emphasis, harmonics,
// spectral vocoding, volume and chorus, plus the mapping of the 34 parameter values (0..1)
// onto the engine's own units. Plain C++: the processor owns it and drives it one frame at a time.

#include <atomic>
#include <cstdint>

namespace murmex {

class VoiceManager;

class VocoderEngine {
public:
    static constexpr int kNumParameters = 34;
    static constexpr int kDefaultSampleRate = 44100;

    VocoderEngine();
    ~VocoderEngine();
    VocoderEngine(const VocoderEngine&) = delete;
    VocoderEngine& operator=(const VocoderEngine&) = delete;

    // [main-thread or audio-thread] (Re)builds every sub-object for the rate; may allocate.
    // A rate that is not above 0 is replaced by 44100. Parameter-derived values are not re-applied.
    void initialize(float sampleRate);

    // Where setParameter stores each applied value: one array of kNumParameters floats per
    // program, and the index of the current one. The arrays belong to the caller.
    void attachProgramBank(float* const* programValues, int numPrograms) noexcept;
    void setCurrentProgram(int index) noexcept;
    int currentProgram() const noexcept;

    // [any-thread] Stores the value into the current program, then applies it. index > 33: nothing.
    void setParameter(int index, float value) noexcept;

    // [audio-thread] One sample frame in place: *a and *b carry the inputs in and the outputs out.
    void process(float* a, float* b) noexcept;

    // [audio-thread] Note operations for the MIDI handling, applied between process() calls.
    VoiceManager& voices() noexcept;

    bool inputMode() const noexcept;

    // Clip state shared with the editor's LED; relaxed atomics.
    std::atomic<bool> overload { false };
    std::atomic<std::int32_t> ledHold { 200 };

private:
    // Placeholder state until the real engine lands; the engine's own fields replace it.
    VoiceManager* voiceManager = nullptr;
    float* const* programs = nullptr;
    int programCount = 0;
    int current = 0;
    bool inputModeOn = false;
    float volumeGain = 0.5f;
};

} // namespace murmex
