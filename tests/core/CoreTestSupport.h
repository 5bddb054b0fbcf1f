#pragma once
// Shared set-up for the processor tests: the framework initialised on the test thread (which
// then plays the host's main thread) and a freshly constructed processor.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "core/ZelCore.h"

namespace coretest {

class CoreFixture : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI framework;
    std::unique_ptr<ZelCore> core = std::make_unique<ZelCore>();
};

inline juce::MemoryBlock pack(const juce::XmlElement& xml)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(xml, bytes);
    return bytes;
}

inline juce::MemoryBlock packText(const juce::String& xmlText)
{
    auto xml = juce::parseXML(xmlText);
    EXPECT_NE(xml, nullptr) << xmlText;
    return xml != nullptr ? pack(*xml) : juce::MemoryBlock {};
}

inline void load(ZelCore& core, const juce::MemoryBlock& bytes)
{
    core.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

inline juce::MemoryBlock saved(ZelCore& core)
{
    juce::MemoryBlock bytes;
    core.getStateInformation(bytes);
    return bytes;
}

inline std::unique_ptr<juce::XmlElement> savedXml(ZelCore& core)
{
    const auto bytes = saved(core);
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
}

// The value a 0..1 parameter shows to the host right now.
inline float parameterValue(ZelCore& core, const char* id) { return core.params->byId(id)->getValue(); }

inline void setParameter(ZelCore& core, const char* id, float value)
{
    core.params->byId(id)->setValueNotifyingHost(value);
}

inline int indexOf(const char* id) { return murmex::parameterIndexOf(id); }

} // namespace coretest
