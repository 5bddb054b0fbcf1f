#pragma once
// Forwards every parameter change to the engine, on the thread that made the change (each
// parameter's setValue reports its index at once, without a lock): has the engine store and apply
// the value, then flags the processor's change message as due. The message itself is sent from the
// main thread (sending it takes the message queue's lock, which the audio thread must not).

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "core/EngineParameterOrder.h"
#include "core/Params.h"
#include "engine/VocoderEngine.h"

class EngineParameterListener {
public:
    EngineParameterListener(Params& params, murmex::VocoderEngine& engine, std::atomic<bool>& changeMessageDue) noexcept;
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
    std::atomic<bool>& changeMessageDue;
    bool attached = false;
};
