#include "editor/ZelComponent.h"
#include "core/ZelCore.h"

ZelComponent::ZelComponent(ZelCore& processor) : juce::AudioProcessorEditor(processor) { setSize(720, 240); }

void ZelComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colours::darkgrey); }
