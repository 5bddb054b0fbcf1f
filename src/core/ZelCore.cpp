#include "core/ZelCore.h"
#include "editor/ZelComponent.h"

ZelCore::ZelCore()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    engine.initialize(44100.0f);
}

ZelCore::~ZelCore() = default;

void ZelCore::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (buffer.getNumChannels() < 2) return;
    for (int j = 0; j < buffer.getNumSamples(); ++j)
        engine.process(buffer.getWritePointer(0) + j, buffer.getWritePointer(1) + j);
}

juce::AudioProcessorEditor* ZelCore::createEditor() { return new ZelComponent(*this); }

bool ZelCore::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet()
        && layouts.getMainInputChannelSet().size() >= 1;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZelCore(); }
