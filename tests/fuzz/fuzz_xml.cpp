// XML documents through the state loader: any text that passes the state gate and parses goes to
// the processor's XML loader, and the text, packed the way the framework stores it, through its binary state entry. The
// processor must keep a state it can save and reload to the same bytes, and process finite audio.
#include "core/ZelCore.h"

#include <cmath>
#include <cstdlib>

namespace {

struct Processor {
    juce::ScopedJuceInitialiser_GUI framework;
    ZelCore core;
    juce::AudioBuffer<float> buffer{4, 256};
    juce::MidiBuffer midi;

    Processor() { core.setRateAndBufferSizeDetails(48000.0, 256); }
};

Processor& processor()
{
    static Processor* instance = new Processor(); // never destroyed: see fuzz_state.cpp
    return *instance;
}

juce::MemoryBlock saveState(ZelCore& core)
{
    juce::MemoryBlock block;
    core.getStateInformation(block);
    return block;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& p = processor();
    // Through the same gate and reader as every state load.
    const auto xml = ZelCore::parseStateText(reinterpret_cast<const char*>(data), size);
    p.core.setStateInformationFromXml(xml.get());
    // The same text packed as the framework stores XML: magic number, length, text, terminator. (Not
    // through copyXmlToBinary: the framework's single-line writer fails on a text node followed by an
    // element, which a document from outside may have and the processor's own never has.)
    juce::MemoryOutputStream packed;
    packed.writeInt(0x21324356);
    packed.writeInt(static_cast<int>(size));
    packed.write(data, size);
    packed.writeByte(0);
    p.core.setStateInformation(packed.getData(), static_cast<int>(packed.getDataSize()));

    const auto saved = saveState(p.core);
    p.core.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    if (saveState(p.core) != saved)
        std::abort();

    for (int ch = 0; ch < p.buffer.getNumChannels(); ++ch)
        for (int i = 0; i < p.buffer.getNumSamples(); ++i)
            p.buffer.setSample(ch, i, 0.5f * std::sin(0.03f * static_cast<float>(i + 40 * ch)));
    p.midi.clear();
    p.midi.addEvent(juce::MidiMessage::noteOn(1, 64, 1.0f), 3);
    p.core.processBlock(p.buffer, p.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < p.buffer.getNumSamples(); ++i)
            if (!std::isfinite(p.buffer.getSample(ch, i)))
                std::abort();
    p.midi.clear();
    p.midi.addEvent(juce::MidiMessage::allNotesOff(1), 0);
    p.core.processBlock(p.buffer, p.midi);
    return 0;
}
