// Choosing programs while playing: MIDI program change applied at its sample on the audio thread
// (the same result as a selection between two blocks at that point), what it does to held notes,
// and program names that travel with the saved state.

#include "CoreTestSupport.h"

#include "core/MidiDispatch.h"
#include "engine/VoiceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using coretest::CoreFixture;

constexpr double kRateHz = 44100.0;
constexpr int kBlockSamples = 256;

int gatedVoices(ZelCore& core)
{
    int gated = 0;
    for (int v = 0; v < murmex::VoiceManager::kNumVoices; ++v) gated += core.engine.voices().voice(v).isGated() ? 1 : 0;
    return gated;
}

// Every parameter shows the stored values of the given program.
void expectParametersHoldProgram(ZelCore& core, int program)
{
    for (int i = 0; i < murmex::kNumParameters; ++i)
        EXPECT_EQ(core.params->byIndex(i)->getValue(), core.getProgram(program).values[i]) << "parameter " << i;
}

// Counts the values told to one parameter's listeners.
struct Announcements : juce::AudioProcessorParameter::Listener {
    explicit Announcements(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~Announcements() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float value) override { values.push_back(value); }
    void parameterGestureChanged(int, bool) override {}
    juce::AudioProcessorParameter& parameter;
    std::vector<float> values;
};

TEST(MidiDispatch, ProgramChangeNumbers)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int expected;
    };
    const std::vector<Case> cases = {
        { "program 5, channel 1", { 0xC0, 5 }, 5 },
        { "program 0, channel 16", { 0xCF, 0 }, 0 },
        { "program 127", { 0xC4, 127 }, 127 },
        { "no data byte", { 0xC0 }, murmex::kNotAProgramChange },
        { "controller", { 0xB0, 5, 0 }, murmex::kNotAProgramChange },
        { "channel pressure", { 0xD0, 5 }, murmex::kNotAProgramChange },
        { "note on", { 0x90, 60, 100 }, murmex::kNotAProgramChange },
    };
    for (const auto& c : cases)
        EXPECT_EQ(murmex::programChangeNumber(c.bytes.data(), static_cast<int>(c.bytes.size())), c.expected) << c.what;
}

class ProgramChangeFixture : public CoreFixture {
protected:
    void SetUp() override { core->setRateAndBufferSizeDetails(kRateHz, kBlockSamples); }

    // Runs samples [from, from + count) of a deterministic voice-like input (both main channels,
    // silent side-chain) through `processor` and appends the two output channels to `out`.
    static void run(ZelCore& processor, long from, int count, const juce::MidiBuffer& midi, std::vector<float>& out)
    {
        juce::AudioBuffer<float> buffer(4, count);
        buffer.clear();
        for (int j = 0; j < count; ++j) {
            const double t = static_cast<double>(from + j) / kRateHz;
            const float voice = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 180.0 * t) * (0.6 + 0.4 * std::sin(2.0 * M_PI * 3.0 * t))
                                                   + 0.1 * std::sin(2.0 * M_PI * 2300.0 * t));
            buffer.setSample(0, j, voice);
            buffer.setSample(1, j, voice);
        }
        juce::MidiBuffer events(midi);
        processor.processBlock(buffer, events);
        for (int j = 0; j < count; ++j) {
            out.push_back(buffer.getSample(0, j));
            out.push_back(buffer.getSample(1, j));
        }
    }

    static juce::MidiBuffer chordOn()
    {
        juce::MidiBuffer midi;
        for (int note : { 48, 55, 63 }) midi.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 0);
        return midi;
    }

    // Four blocks holding a chord, with a MIDI program change to `program` at `changeAt` of the
    // second block (changeAt < 0: none), then enough blocks for the 512-sample latency to pass.
    std::vector<float> renderWithProgramChange(ZelCore& processor, int program, int changeAt)
    {
        std::vector<float> out;
        run(processor, 0, kBlockSamples, chordOn(), out);
        juce::MidiBuffer change;
        if (changeAt >= 0) change.addEvent(juce::MidiMessage::programChange(1, program), changeAt);
        run(processor, kBlockSamples, kBlockSamples, change, out);
        for (int block = 2; block < 8; ++block) run(processor, long(block) * kBlockSamples, kBlockSamples, {}, out);
        return out;
    }
};

TEST_F(ProgramChangeFixture, ProgramChangeInRangeSelectsOnAnyChannelAndOutOfRangeIsIgnored)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        int expectedProgram; // -1: ignored, program 2 stays
    };
    const std::vector<Case> cases = {
        { "program 4 on channel 1", { 0xC0, 4 }, 4 },
        { "program 9 on channel 16", { 0xCF, 9 }, 9 },
        { "program 0 on channel 7", { 0xC6, 0 }, 0 },
        { "program 10", { 0xC0, 10 }, -1 },
        { "program 127", { 0xC0, 127 }, -1 },
        { "no data byte", { 0xC0 }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        core = std::make_unique<ZelCore>();
        core->setRateAndBufferSizeDetails(kRateHz, kBlockSamples);
        core->setCurrentProgram(2);
        coretest::setParameter(*core, "volume", 0.3f); // an edit of program 2, kept in its slot
        Announcements told(*core->params->byId("sawvolume"));

        juce::MidiBuffer midi;
        midi.addEvent(c.bytes.data(), static_cast<int>(c.bytes.size()), 40);
        std::vector<float> out;
        run(*core, 0, kBlockSamples, midi, out);

        const int expected = c.expectedProgram < 0 ? 2 : c.expectedProgram;
        EXPECT_EQ(core->getCurrentProgram(), expected);
        EXPECT_EQ(core->engine.currentProgram(), expected);
        expectParametersHoldProgram(*core, expected);
        EXPECT_EQ(core->getProgram(2).values[coretest::indexOf("volume")], 0.3f);

        // The audio thread told no listener; the main thread tells them once.
        EXPECT_TRUE(told.values.empty());
        EXPECT_EQ(core->announceProgramChangeFromMidi(), c.expectedProgram >= 0);
        if (c.expectedProgram >= 0) {
            ASSERT_EQ(told.values.size(), 1u);
            EXPECT_EQ(told.values[0], core->getProgram(expected).values[coretest::indexOf("sawvolume")]);
        }
        EXPECT_FALSE(core->announceProgramChangeFromMidi());
    }
}

// What a frame listening through the framework hears: program-changed notices, parameter values,
// and whether each value came while the processor was restoring a program's values.
struct FrameListener : juce::AudioProcessorListener, juce::ChangeListener {
    explicit FrameListener(ZelCore& c) : core(c)
    {
        core.addListener(this);
        core.addChangeListener(this);
    }
    ~FrameListener() override
    {
        core.removeListener(this);
        core.removeChangeListener(this);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.programChanged) ++programNotices;
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
    {
        ++values;
        if (!core.isRestoringProgramValues()) ++valuesHeardAsEdits;
    }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changeMessages; }
    // The change messages the message loop has delivered by now.
    int deliveredChangeMessages()
    {
        core.dispatchPendingMessages();
        return changeMessages;
    }
    ZelCore& core;
    int programNotices = 0;
    int values = 0;
    int valuesHeardAsEdits = 0;
    int changeMessages = 0;
};

TEST_F(ProgramChangeFixture, AMidiProgramChangeIsToldFromTheMainThreadWithoutAnEditor)
{
    ASSERT_FALSE(core->hasEditor() && core->getActiveEditor() != nullptr);
    FrameListener frame(*core);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(1, 6), 30);
    std::vector<float> out;
    std::thread audio([&] { run(*core, 0, kBlockSamples, midi, out); });
    audio.join();
    ASSERT_EQ(core->getCurrentProgram(), 6);
    EXPECT_EQ(frame.programNotices, 0) << "the audio thread tells nobody";
    EXPECT_EQ(frame.values, 0);
    EXPECT_EQ(frame.deliveredChangeMessages(), 0);

    core->deliverPendingNotices(); // the frame's main-thread timer
    EXPECT_EQ(frame.programNotices, 1);
    EXPECT_EQ(frame.values, murmex::kNumParameters);
    EXPECT_EQ(frame.valuesHeardAsEdits, 0) << "a program's stored values are no edits";
    EXPECT_EQ(frame.deliveredChangeMessages(), 1);

    core->deliverPendingNotices(); // nothing new: nothing told twice
    EXPECT_EQ(frame.programNotices, 1);
    EXPECT_EQ(frame.values, murmex::kNumParameters);
    EXPECT_EQ(frame.deliveredChangeMessages(), 1);
}

TEST_F(ProgramChangeFixture, ParameterChangesOnAnyThreadSendOneChangeMessageFromTheMainThread)
{
    FrameListener frame(*core);
    std::thread audio([&] { // host automation on the audio thread
        for (const float value : { 0.1f, 0.2f, 0.3f }) core->params->byId("volume")->setValue(value);
    });
    audio.join();
    EXPECT_EQ(frame.deliveredChangeMessages(), 0);
    core->deliverPendingNotices();
    EXPECT_EQ(frame.deliveredChangeMessages(), 1);
    EXPECT_EQ(frame.programNotices, 0);

    core->params->byId("volume")->setValue(0.4f); // and one on the main thread
    core->deliverPendingNotices();
    core->deliverPendingNotices();
    EXPECT_EQ(frame.deliveredChangeMessages(), 2);
}

TEST_F(ProgramChangeFixture, ProgramChangeAtASampleEqualsSelectingBetweenTwoBlocksThere)
{
    constexpr int kProgram = 4; // differs from program 0 in nearly every value
    constexpr int kChangeAt = 100;
    const auto byMidi = renderWithProgramChange(*core, kProgram, kChangeAt);
    EXPECT_EQ(core->getCurrentProgram(), kProgram);

    // The same material, with the second block split at the change and the program selected from
    // the main thread between the two halves.
    ZelCore between;
    between.setRateAndBufferSizeDetails(kRateHz, kBlockSamples);
    std::vector<float> bySelection;
    run(between, 0, kBlockSamples, chordOn(), bySelection);
    run(between, kBlockSamples, kChangeAt, {}, bySelection);
    between.setCurrentProgram(kProgram);
    run(between, kBlockSamples + kChangeAt, kBlockSamples - kChangeAt, {}, bySelection);
    for (int block = 2; block < 8; ++block) run(between, long(block) * kBlockSamples, kBlockSamples, {}, bySelection);

    ASSERT_EQ(byMidi.size(), bySelection.size());
    EXPECT_EQ(std::memcmp(byMidi.data(), bySelection.data(), byMidi.size() * sizeof(float)), 0);

    // The position matters: one sample later, or no change at all, sounds different.
    ZelCore later;
    later.setRateAndBufferSizeDetails(kRateHz, kBlockSamples);
    EXPECT_NE(renderWithProgramChange(later, kProgram, kChangeAt + 1), byMidi);
    ZelCore unchanged;
    unchanged.setRateAndBufferSizeDetails(kRateHz, kBlockSamples);
    const auto withoutChange = renderWithProgramChange(unchanged, kProgram, -1);
    EXPECT_NE(withoutChange, byMidi);
    // Before the change reaches the output (512 samples of latency) both are the same.
    const std::size_t untouched = 2u * static_cast<std::size_t>(kBlockSamples + kChangeAt);
    EXPECT_TRUE(std::equal(byMidi.begin(), byMidi.begin() + static_cast<long>(untouched), withoutChange.begin()));
}

TEST_F(ProgramChangeFixture, ProgramChangeAmidHeldNotesLeavesNoNoteHanging)
{
    // Poly and mono programs both ways: a mode change forgets which voice plays which note, so
    // note-offs sent after the change could not reach notes started before it.
    struct Case {
        int from;
        int to;
    };
    for (const auto c : { Case { 0, 2 }, Case { 2, 0 }, Case { 0, 1 }, Case { 3, 5 } }) {
        SCOPED_TRACE(testing::Message() << "program " << c.from << " to " << c.to);
        core = std::make_unique<ZelCore>();
        core->setRateAndBufferSizeDetails(kRateHz, kBlockSamples);
        core->setCurrentProgram(c.from);
        const std::vector<int> held = { 40, 45, 50, 55, 60, 65 };
        std::vector<float> out;

        juce::MidiBuffer first;
        for (std::size_t k = 0; k < held.size(); ++k)
            first.addEvent(juce::MidiMessage::noteOn(1, held[k], static_cast<juce::uint8>(100)), static_cast<int>(k));
        first.addEvent(juce::MidiMessage::programChange(1, c.to), 100);
        run(*core, 0, kBlockSamples, first, out);
        EXPECT_EQ(core->getCurrentProgram(), c.to);
        EXPECT_EQ(gatedVoices(*core), 0); // the change releases the held notes

        // The player lets go of the chord after the change, and plays on.
        juce::MidiBuffer second;
        for (std::size_t k = 0; k < held.size(); ++k)
            second.addEvent(juce::MidiMessage::noteOff(1, held[k]), static_cast<int>(k));
        second.addEvent(juce::MidiMessage::noteOn(1, 62, static_cast<juce::uint8>(100)), 20);
        run(*core, kBlockSamples, kBlockSamples, second, out);
        EXPECT_EQ(gatedVoices(*core), 1);
        juce::MidiBuffer third;
        third.addEvent(juce::MidiMessage::noteOff(1, 62), 0);
        run(*core, 2L * kBlockSamples, kBlockSamples, third, out);
        EXPECT_EQ(gatedVoices(*core), 0);
    }
}

TEST_F(ProgramChangeFixture, ProgramChangeAppliesWhileTheSideChainIsTheCarrierAndNotesDoNot)
{
    coretest::setParameter(*core, "inputmode", 1.0f);
    coretest::setParameter(*core, "sidechain", 1.0f); // program 0 now takes its carrier from the side-chain
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 5);
    midi.addEvent(juce::MidiMessage::programChange(1, 3), 20);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, static_cast<juce::uint8>(100)), 30);
    std::vector<float> out;
    run(*core, 0, kBlockSamples, midi, out);
    EXPECT_EQ(core->getCurrentProgram(), 3);
    expectParametersHoldProgram(*core, 3);
    EXPECT_EQ(gatedVoices(*core), 0); // neither note reached the voices in this block
}

// Records what the processor tells the host about itself.
struct HostDisplayRecorder : juce::AudioProcessorListener {
    int stateChanges = 0;
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged) ++stateChanges;
    }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
};

TEST_F(CoreFixture, ARenamedProgramIsSavedWithTheStateAndTheHostIsToldTheStateChanged)
{
    HostDisplayRecorder host;
    core->addListener(&host);
    core->setCurrentProgram(6);
    core->changeProgramName(6, "Choir Whisper");
    core->changeProgramName(2, juce::String::fromUTF8(u8"Robot \u00e9t\u00e9 <&\"'>")); // not current; text the XML must escape
    EXPECT_EQ(host.stateChanges, 2);
    core->changeProgramName(6, "Choir Whisper"); // the same name again: nothing to save
    EXPECT_EQ(host.stateChanges, 2);
    core->removeListener(&host);

    ZelCore reloaded;
    coretest::load(reloaded, coretest::saved(*core));
    EXPECT_EQ(reloaded.getCurrentProgram(), 6);
    EXPECT_EQ(reloaded.getProgramName(6), "Choir Whisper");
    EXPECT_EQ(reloaded.getProgramName(2), juce::String::fromUTF8(u8"Robot \u00e9t\u00e9 <&\"'>"));
    EXPECT_EQ(reloaded.getProgramName(0), "A Voice Robot 1");
}

} // namespace
