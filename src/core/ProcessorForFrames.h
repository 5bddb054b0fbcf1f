#pragma once
// What a host frame of our own needs of the processor, said once so that each frame only
// translates it: the parameters in the table's order with their 0..1 range, the state bytes (the
// same bytes in every format), program selection and the notice that the program changed, the
// latency and the clip state.

#include "core/ParameterTable.h"
#include "core/ZelCore.h"

#include <cstddef>

namespace murmex {

class ProcessorForFrames {
public:
    // Every parameter's host range; the engine turns the value into musical units.
    static constexpr float kMinimumValue = 0.0f;
    static constexpr float kMaximumValue = 1.0f;
    static constexpr int kParameterCount = kNumParameters;

    // [main-thread] The processor stays owned by the caller and must outlive this.
    explicit ProcessorForFrames(ZelCore& processor) noexcept;

    // [any-thread] The table's row for a parameter index (0..33): ID, name, default, comment.
    static const ParameterInfo& parameterInfo(int index) noexcept { return kParameterTable[static_cast<std::size_t>(index)]; }

    // [main-thread] The value a host should show as a parameter's default: what the processor
    // holds for it in program 0, which a new instance starts with (the factory bank's first
    // program; not the table's default, so that a new instance sounds as the program it shows).
    float hostDefaultValue(int index) const noexcept;
    // [any-thread] The parameter's current 0..1 value.
    float parameterValue(int index) const noexcept;
    // [audio-thread, or main-thread outside run] Sets a parameter from the host, clamped to 0..1;
    // NaN and indices outside the table are ignored. No lock, no allocation.
    void setParameterValue(int index, float value) noexcept;

    // [main-thread] The processor's state bytes, as the CLAP and VST3 builds save them.
    void saveState(juce::MemoryBlock& bytes) const;
    // [main-thread] False when nothing was loaded (empty, unreadable or refused): the processor is then untouched.
    bool loadState(const void* data, std::size_t sizeInBytes);

    // [main-thread] Selects a program 0..9 as the host's program list does; others are ignored.
    void selectProgram(int index);
    // [any-thread]
    int currentProgram() const noexcept { return processor.getCurrentProgram(); }
    // [audio-thread] True once after the current program changed since the last call (a MIDI
    // program change in a block, a state load, a selection): the parameter values changed with it.
    bool takeProgramChangeNotice() noexcept;

    // [any-thread] The delay the analysis adds, in frames.
    int latencySamples() const noexcept { return processor.getLatencySamples(); }
    // [audio-thread] True when the output overloaded since the last call.
    bool takeOutputOverload() noexcept { return processor.engine.overload.exchange(false, std::memory_order_relaxed); }

private:
    ZelCore& processor;
    int programAnnounced;
};

} // namespace murmex
