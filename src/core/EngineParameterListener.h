#pragma once
// Forwards every parameter change to the engine, on the thread that made the change (each
// parameter's setValue reports its index at once, without a lock): has the engine store and apply
// the value, then sends the processor's change message.

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/Params.h"
#include "engine/VocoderEngine.h"

class EngineParameterListener {
public:
    EngineParameterListener(Params& params, murmex::VocoderEngine& engine, juce::ChangeBroadcaster& broadcaster) noexcept;
    // Stops every parameter reporting to it.
    ~EngineParameterListener();

    // [main-thread] Registers for every parameter and brings the engine in step with the
    // parameters' present values.
    void attachToAllParameters();

    // [any-thread] Unknown IDs change nothing.
    void parameterChanged(const juce::String& parameterID, float newValue);
    // [any-thread]
    void parameterChanged(int index, float newValue) noexcept;

private:
    Params& params;
    murmex::VocoderEngine& engine;
    juce::ChangeBroadcaster& broadcaster;
    bool attached = false;
};
