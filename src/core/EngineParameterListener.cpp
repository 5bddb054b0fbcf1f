#include "core/EngineParameterListener.h"

EngineParameterListener::EngineParameterListener(Params& p, murmex::VocoderEngine& e, juce::ChangeBroadcaster& b) noexcept
    : params(p), engine(e), broadcaster(b)
{
}

EngineParameterListener::~EngineParameterListener()
{
    if (!attached) return;
    for (const auto& info : murmex::kParameterTable) params.getValueTreeState().removeParameterListener(info.id, this);
}

void EngineParameterListener::attachToAllParameters()
{
    auto& state = params.getValueTreeState();
    for (const auto& info : murmex::kParameterTable) {
        state.addParameterListener(info.id, this);
        if (auto* value = state.getRawParameterValue(info.id)) parameterChanged(info.id, value->load());
    }
    attached = true;
}

void EngineParameterListener::parameterChanged(const juce::String& parameterID, float newValue)
{
    const int index = params.indexOf(parameterID);
    if (index < 0) return;
    engine.setParameter(index, newValue);
    broadcaster.sendChangeMessage();
}
