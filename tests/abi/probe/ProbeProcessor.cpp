// A test fixture processor behind the real CLAP frame: it records what the frame hands it (buffers,
// MIDI, parameter values, play-head position, life-cycle calls) and reports the record as its
// saved state, so ABI tests can see the frame's work through the C ABI alone. A state that starts
// with "cmd:" is a list of commands instead (suspend, user edits, change notifications).
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Writes what happens to a JUCE processor as lines of text into one string, which leaves through
// the ordinary state call. Life-cycle calls, audio blocks, parameter changes and the editor all
// append through line(), so the order of the lines is the order of the events. Control comes in
// the opposite way: loading a state either runs a list of commands or is itself noted as a line.
// The record grows until a clear command empties it.
class ProbeEditor;

class ProbeProcessor : public juce::AudioProcessor, private juce::AudioProcessorParameter::Listener {
public:
    ProbeProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                                   .withInput("Sidechain", juce::AudioChannelSet::stereo(), true))
    {
        // Any value but the default of 0 lets a test see that the latency passes through the
        // frame.
        setLatencySamples(333);
        // addParameter takes ownership, so the raw pointers stay valid as long as the processor.
        // The order sets the indices used by commands and "heard" lines: gain 0, mix 1, mode 2.
        addParameter(gain = new juce::AudioParameterFloat(juce::ParameterID{"gain", 1}, "Gain", juce::NormalisableRange<float>(0.0f, 1.0f), 0.5f));
        addParameter(mix = new juce::AudioParameterFloat(juce::ParameterID{"mix", 1}, "Mix", juce::NormalisableRange<float>(0.0f, 1.0f), 0.25f));
        addParameter(mode = new juce::AudioParameterBool(juce::ParameterID{"mode", 1}, "Mode", false));
        // Runs after the last addParameter so that no parameter is missed.
        for (auto* param : getParameters())
            param->addListener(this);
    }

    const juce::String getName() const override { return "Probe"; }
    // Puts the arguments beside what the getters return at that moment, which shows whether the
    // frame set rate and block size before this call.
    void prepareToPlay(double sampleRate, int block) override
    {
        line("prepare " + juce::String(sampleRate) + " " + juce::String(block) + " rate-now "
             + juce::String(getSampleRate()) + " block-now " + juce::String(getBlockSize()));
    }
    void releaseResources() override { line("release"); }
    void reset() override { line("reset"); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    bool isBusesLayoutSupported(const BusesLayout&) const override { return true; }
    void setNonRealtime(bool isNonRealtime) noexcept override
    {
        // The base class goes first, so its own flag is already up to date when the line is
        // written.
        juce::AudioProcessor::setNonRealtime(isNonRealtime);
        line("non-realtime " + juce::String(isNonRealtime ? 1 : 0));
    }

    // Notes the input before it changes anything: buffers and values, then MIDI, then position.
    // Only after that does it send a requested change and mark the output.
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        juce::String text = "block n=" + juce::String(buffer.getNumSamples()) + " ch=" + juce::String(buffer.getNumChannels())
                            + " gain=" + juce::String(gain->get()) + " mix=" + juce::String(mix->get());
        // The addresses show whether channels share memory or stay in place between blocks; the
        // first sample shows which signal arrived in which channel.
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            text << " p" << c << "=" << juce::String::toHexString((juce::pointer_sized_int) buffer.getReadPointer(c))
                 << " s" << c << "=" << juce::String(buffer.getSample(c, 0));
        line(text);
        for (const auto metadata : midi) {
            juce::String event = "midi pos=" + juce::String(metadata.samplePosition) + " bytes=";
            // Padding keeps two digits for each byte, so 90 3c 05 is written as 903c05 and can be
            // split again.
            for (int i = 0; i < metadata.numBytes; ++i)
                event << juce::String::toHexString((int) metadata.data[i]).paddedLeft('0', 2);
            line(event);
        }
        // Without a play head there is no position line at all, which differs from a play head
        // that has no position.
        if (auto* head = getPlayHead()) {
            const auto position = head->getPosition();
            if (!position.hasValue()) {
                line("position none");
            } else {
                // A dash stands for a field the host did not supply, so a real 0 can be told apart
                // from a missing value.
                juce::String p = "position";
                p << " bpm=" << (position->getBpm() ? juce::String(*position->getBpm()) : "-");
                p << " sig=" << (position->getTimeSignature() ? juce::String(position->getTimeSignature()->numerator) + "/" + juce::String(position->getTimeSignature()->denominator) : "-");
                p << " bar=" << (position->getBarCount() ? juce::String(*position->getBarCount()) : "-");
                p << " ppq=" << (position->getPpqPosition() ? juce::String(*position->getPpqPosition()) : "-");
                p << " barstart=" << (position->getPpqPositionOfLastBarStart() ? juce::String(*position->getPpqPositionOfLastBarStart()) : "-");
                p << " sec=" << (position->getTimeInSeconds() ? juce::String(*position->getTimeInSeconds()) : "-");
                p << " samples=" << (position->getTimeInSamples() ? juce::String(*position->getTimeInSamples()) : "-");
                p << " playing=" << (position->getIsPlaying() ? 1 : 0) << " recording=" << (position->getIsRecording() ? 1 : 0)
                  << " looping=" << (position->getIsLooping() ? 1 : 0);
                line(p);
            }
        }
        // exchange reads and clears the flag in one step, so each request fires once. The change
        // is sent from inside the audio callback, and its "heard" line follows the block's line,
        // which still shows the old mix.
        if (announceOnAudioThread.exchange(false))
            mix->setValueNotifyingHost(0.75f);
        // Marks the block's output so a test can tell processed channels from untouched ones.
        for (int c = 0; c < buffer.getNumChannels() && c < 2; ++c)
            buffer.setSample(c, 0, buffer.getSample(c, 0) + 1000.0f);
    }

    void getStateInformation(juce::MemoryBlock& destination) override
    {
        // Reading leaves the record as it is, so repeated saves return the earlier lines again.
        destination.append(record.data(), record.size());
    }

    void setStateInformation(const void* data, int size) override
    {
        // The size is passed along because state data need not end in a zero byte.
        const auto text = juce::String::fromUTF8(static_cast<const char*>(data), size);
        if (!text.startsWith("cmd:")) {
            // Notes the size and at most the first 16 bytes in hex, without reading past the end
            // of shorter data.
            line("loaded " + juce::String(size) + " " + juce::String::toHexString(data, std::min(size, 16), 0));
            return;
        }
        // Commands run from left to right: "cmd:clear;edit=1:0.2,0.8" first empties the record,
        // then edits mix twice.
        for (const auto& command : juce::StringArray::fromTokens(text.fromFirstOccurrenceOf("cmd:", false, false), ";", ""))
            run(command.trim());
    }

    void line(const juce::String& text)
    {
        // Uses the length in bytes, not characters, so text outside ASCII is not cut short.
        record.append(text.toRawUTF8(), text.getNumBytesAsUTF8());
        record += '\n';
    }

    // Not owned: the editor sets it in its constructor and clears it in its destructor.
    ProbeEditor* liveEditor = nullptr;

private:
    // What the framework's parameter listeners (an editor's attachments) hear.
    void parameterValueChanged(int index, float value) override { line("heard " + juce::String(index) + " " + juce::String(value)); }
    void parameterGestureChanged(int, bool) override {}

    // Splits at the first equals sign. A command without one keeps its whole text as the name and
    // has an empty argument, and an unknown name does nothing. Parameter indices must be 0 to 2.
    void run(const juce::String& command)
    {
        const auto name = command.upToFirstOccurrenceOf("=", false, false);
        const auto argument = command.fromFirstOccurrenceOf("=", false, false);
        if (name == "clear") {
            record.clear();
        } else if (name == "suspend") {
            suspendProcessing(argument.getIntValue() != 0);
        } else if (name == "edit") {
            // A user edit on the main thread: gesture, values, end of gesture.
            auto* param = getParameters()[argument.upToFirstOccurrenceOf(":", false, false).getIntValue()];
            // "edit=0:0.1,0.9" sends two normalised values to gain within a single gesture, so the
            // host sees one continuous edit.
            param->beginChangeGesture();
            for (const auto& value : juce::StringArray::fromTokens(argument.fromFirstOccurrenceOf(":", false, false), ",", ""))
                param->setValueNotifyingHost(value.getFloatValue());
            param->endChangeGesture();
        } else if (name == "set") {
            auto* param = getParameters()[argument.upToFirstOccurrenceOf(":", false, false).getIntValue()];
            // Unlike an edit, this change has no gesture around it.
            param->setValueNotifyingHost(argument.fromFirstOccurrenceOf(":", false, false).getFloatValue());
        } else if (name == "spam") {
            auto* param = getParameters()[argument.upToFirstOccurrenceOf(":", false, false).getIntValue()];
            // Neighbouring values differ and run from 0 to 0.999 before repeating, so a count of
            // 2500 ends at 0.499.
            const int count = argument.fromFirstOccurrenceOf(":", false, false).getIntValue();
            for (int i = 0; i < count; ++i)
                param->setValueNotifyingHost(static_cast<float>(i % 1000) / 1000.0f);
        } else if (name == "announce-on-audio-thread") {
            // Only sets the flag; the change itself happens in the next processBlock.
            announceOnAudioThread = true;
        } else if (name == "changed") {
            const auto flags = juce::StringArray::fromTokens(argument, ",", "");
            // All named flags go out in one notification, so "changed=latency,state" tests a
            // combined change. Flags not named stay false.
            updateHostDisplay(ChangeDetails{}
                                  .withLatencyChanged(flags.contains("latency"))
                                  .withProgramChanged(flags.contains("program"))
                                  .withNonParameterStateChanged(flags.contains("state"))
                                  .withParameterInfoChanged(flags.contains("info")));
        }
    }

    juce::AudioParameterFloat* gain = nullptr;
    juce::AudioParameterFloat* mix = nullptr;
    juce::AudioParameterBool* mode = nullptr;
    std::string record; // grows geometrically: tens of thousands of lines stay linear in time
    // Atomic because a command sets it while processBlock may be running on another thread.
    std::atomic<bool> announceOnAudioThread{false};
};

class ProbeEditor : public juce::AudioProcessorEditor {
public:
    explicit ProbeEditor(ProbeProcessor& p) : juce::AudioProcessorEditor(p), probe(p)
    {
        setSize(320, 200);
        // Both the constructor and the destructor use the processor, so it has to outlive the
        // editor.
        probe.liveEditor = this;
    }
    ~ProbeEditor() override
    {
        probe.liveEditor = nullptr;
        probe.line("editor-deleted");
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

private:
    ProbeProcessor& probe;
};

// Defined after ProbeEditor, because creating one needs the complete class. The caller owns the
// result.
juce::AudioProcessorEditor* ProbeProcessor::createEditor()
{
    line("create-editor");
    return new ProbeEditor(*this);
}

} // namespace

// Stands outside the unnamed namespace because JUCE's plug-in wrapper links to it by name. The
// caller takes ownership of the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ProbeProcessor(); }
