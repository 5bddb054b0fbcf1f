#pragma once
// Placeholder of the editor window until the editor lands.
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_processors/juce_audio_processors.h>

class ZelCore;

class ZelComponent : public juce::AudioProcessorEditor {
public:
    explicit ZelComponent(ZelCore& processor);
    void paint(juce::Graphics& g) override;
};
