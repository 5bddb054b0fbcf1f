#pragma once
// Forwards every parameter change from the value-tree state to the engine, on the thread that
// made the change: looks the ID up, has the engine store and apply the value, then sends the
// processor's change message.

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/Params.h"
#include "engine/VocoderEngine.h"

class EngineParameterListener : public juce::AudioProcessorValueTreeState::Listener {
public:
    EngineParameterListener(Params& params, murmex::VocoderEngine& engine, juce::ChangeBroadcaster& broadcaster) noexcept;
    // Removes itself from every parameter it was registered for.
    ~EngineParameterListener() override;

    // [main-thread] Registers for every parameter and brings the engine in step with the
    // parameters' present values.
    void attachToAllParameters();

    // [any-thread] Unknown IDs change nothing.
    void parameterChanged(const juce::String& parameterID, float newValue) override;

private:
    Params& params;
    murmex::VocoderEngine& engine;
    juce::ChangeBroadcaster& broadcaster;
    bool attached = false;
};
