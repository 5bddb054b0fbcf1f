/*
 * Funnels index-based observer reports and ID-based calls into one path that writes the engine
 * first, then raises the flag.
 */
#include "core/EngineParameterListener.h"

EngineParameterListener::EngineParameterListener(Params& p, murmex::VocoderEngine& e, std::atomic<bool>& changeDue) noexcept
    : params(p), engine(e), changeMessageDue(changeDue)
{
}

EngineParameterListener::~EngineParameterListener()
{
    // Before attaching, the observer slot was never filled by this object, so it is left alone.
    if (attached) params.setObserver(nullptr, nullptr);
}

void EngineParameterListener::attachToAllParameters()
{
    // Registered ahead of the loop below, so a change made while it runs is still forwarded.
    params.setObserver([](void* self, int index, float value) noexcept {
        static_cast<EngineParameterListener*>(self)->parameterChanged(index, value);
    }, this);
    attached = true;
    for (int i = 0; i < murmex::kNumParameters; ++i)
        if (auto* parameter = params.byIndex(i)) parameterChanged(i, parameter->getValue());
}

void EngineParameterListener::parameterChanged(const juce::String& parameterID, float newValue)
{
    const int index = params.indexOf(parameterID);
    if (index >= 0) parameterChanged(index, newValue);
}

void EngineParameterListener::parameterChanged(int index, float newValue) noexcept
{
    engine.setParameter(index, newValue);
    changeMessageDue.store(true, std::memory_order_release);
}
