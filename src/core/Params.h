#pragma once
// The parameter set: creates the 34 parameter objects from the parameter table inside the
// framework's value-tree state, and finds a parameter by ID or by index. Lives as long as the
// processor; parameters are never added or removed after construction.
//
// The pitch-bend amount is not kept here: it lives in the engine's voice manager, which the MIDI
// handling writes and the voices read (one place for it).

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <optional>

#include "core/HostFacingProcessor.h"
#include "core/ParameterIds.h"
#include "core/ParameterTable.h"

class Params {
public:
    // One parameter. setValue() (host automation, the editor's attachments, program selection,
    // state loading) tells the observer at once on the calling thread, without the lock that the
    // value-tree state's own listener list takes, so the engine hears audio-thread automation
    // within the block and the audio thread stays free of locks.
    class Parameter final : public juce::AudioParameterFloat, public murmex::TypedTextParameter {
    public:
        using Observer = void (*)(void* context, int index, float value) noexcept;
        Parameter(int index, const murmex::ParameterInfo& info, const juce::AudioParameterFloatAttributes& attributes);
        // [main-thread] Set once, before any other thread can change a value.
        void setObserver(Observer observer, void* context) noexcept;
        // The value whose display is the typed text (see valueForText); nothing for text that is no number.
        std::optional<float> valueForTypedText(const juce::String& text) const override;

    private:
        void valueChanged(float newValue) override;
        // For the framework's own callers, which cannot be refused: text that is no number leaves the value as it is.
        float getValueForText(const juce::String& text) const override;
        const int tableIndex;
        Observer observer = nullptr;
        void* observerContext = nullptr;
    };


    // [main-thread] Creates the value-tree state on the processor (no undo manager) with every
    // parameter of the table, in index order.
    explicit Params(juce::AudioProcessor& processor);
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;

    // What the editor's attachments and the listener registration bind to.
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return valueTreeState; }

    // [any-thread] Index of the parameter with this exact ID (case matters), or -1. No allocation.
    int indexOf(const juce::String& id) const noexcept;
    // [any-thread] The parameter with this exact ID, or nullptr.
    juce::RangedAudioParameter* byId(const juce::String& id) const noexcept;
    // [any-thread] The parameter with this index, or nullptr outside 0..33.
    juce::RangedAudioParameter* byIndex(int index) const noexcept;
    // [main-thread] Every parameter's setValue() reports to this observer from now on.
    void setObserver(Parameter::Observer observer, void* context) noexcept;

    // The text a parameter shows for a 0..1 value under a display rule.
    static juce::String displayText(murmex::DisplayRule rule, float value);
    // The inverse of displayText: the 0..1 value (clamped) whose display reads as the typed number,
    // so that typing what a knob shows gives that knob's setting back. Text that is not one number
    // (surrounding whitespace allowed) gives nothing.
    static std::optional<float> valueForText(murmex::DisplayRule rule, const juce::String& text);

private:
    static juce::String withoutNegativeZero(const juce::String& text);
    static std::unique_ptr<juce::RangedAudioParameter> setupParam(const murmex::ParameterInfo& info);
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    juce::AudioProcessor& processor;
    juce::AudioProcessorValueTreeState valueTreeState;
    std::array<juce::RangedAudioParameter*, murmex::kNumParameters> parametersByIndex {};
};
