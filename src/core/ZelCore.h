#pragma once
// Placeholder of the processor until the processor core lands.
#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/VocoderEngine.h"

class ZelCore : public juce::AudioProcessor, public juce::ChangeBroadcaster {
public:
    ZelCore();
    ~ZelCore() override;

    const juce::String getName() const override { return "Murmex"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 10; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
    bool isBusesLayoutSupported(const BusesLayout&) const override;

    murmex::VocoderEngine engine;
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
