// MIDI handling: what each message does to the voices, and the per-sample cursor that applies
// every event of a block at its own sample.

#include "CoreTestSupport.h"

#include "core/MidiDispatch.h"
#include "engine/VoiceManager.h"

#include <string>
#include <vector>

namespace {

using coretest::CoreFixture;

// Checks MIDI handling at two levels. Raw message bytes first go through the dispatcher into this
// recorder, whose text log captures which voice calls were made, in what order and with what
// values. The later tests run a real processor, stepping a cursor over a MIDI buffer sample by
// sample and reading back the pitch bend or the number of gated voices after each step. In those,
// startMidiCursor comes once before processMidiPerSample, which is then called with rising sample
// numbers; the last test goes through processBlock instead.
struct RecordingVoices {
    std::string log;
    void noteOn(int note) { log += "on " + std::to_string(note) + ";"; }
    void noteOff(int note) { log += "off " + std::to_string(note) + ";"; }
    void allNotesOff() { log += "all off;"; }
    void setPitchBend(float value) { log += "bend " + std::to_string(value) + ";"; }
};

// Formats through std::to_string exactly as the recorder does, so both sides round to six
// decimals: 8191 / 8191.5 becomes "0.999939" in each.
std::string bendText(float value) { return "bend " + std::to_string(value) + ";"; }

// The wheel's extremes: 16383 gives 8191 / 8191.5 (a hair below 1), 0 gives -8192 / 8191.5.
const float kTopBend = 8191.0f / 8191.5f;

TEST(MidiDispatch, EachMessageKind)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string expected;
    };
    // Pitch wheel data comes low seven bits first: 0x00, 0x40 is 64 * 128 + 0 = 8192, the centre,
    // and 0x7F, 0x7F is 16383. An empty expected log means that no voice call at all may be made.
    const std::vector<Case> cases = {
        { "note on", { 0x90, 60, 100 }, "on 60;" },
        { "velocity 1 and 127 start the same note", { 0x90, 61, 1 }, "on 61;" },
        { "velocity 127", { 0x90, 61, 127 }, "on 61;" },
        { "note on with velocity 0 is a note off", { 0x90, 62, 0 }, "off 62;" },
        { "note off", { 0x80, 63, 64 }, "off 63;" },
        { "note off with velocity 0", { 0x80, 63, 0 }, "off 63;" },
        { "channel 16 plays the same voices", { 0x9F, 60, 100 }, "on 60;" },
        { "note off on channel 16", { 0x8F, 60, 0 }, "off 60;" },
        { "all notes off, value 0", { 0xB0, 123, 0 }, "all off;" },
        { "all notes off, any value and channel", { 0xB7, 123, 127 }, "all off;" },
        { "modulation wheel does nothing", { 0xB0, 1, 64 }, "" },
        { "sustain pedal does nothing", { 0xB0, 64, 127 }, "" },
        { "all sound off (120) does nothing", { 0xB0, 120, 0 }, "" },
        { "pitch wheel centre", { 0xE0, 0x00, 0x40 }, bendText(0.0f) },
        { "pitch wheel top", { 0xE0, 0x7F, 0x7F }, bendText(kTopBend) },
        { "pitch wheel bottom", { 0xE0, 0x00, 0x00 }, bendText(-8192.0f / 8191.5f) },
        { "pitch wheel on channel 9", { 0xE8, 0x00, 0x40 }, bendText(0.0f) },
        { "program change", { 0xC0, 5 }, "" },
        { "channel pressure", { 0xD0, 50 }, "" },
        { "poly aftertouch", { 0xA0, 60, 50 }, "" },
        { "system exclusive", { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 }, "" },
        { "clock", { 0xF8 }, "" },
        { "truncated note on", { 0x90, 60 }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new recorder for each case, so the log holds the calls of one message only.
        RecordingVoices voices;
        // The real byte count is passed along, which is how the truncated note on reaches the
        // dispatcher as two bytes.
        murmex::dispatchMidiMessage(c.bytes.data(), static_cast<int>(c.bytes.size()), voices);
        EXPECT_EQ(voices.log, c.expected);
    }
    // The log comparison above only sees six decimals; these compare the floats exactly.
    EXPECT_EQ(murmex::pitchBendFromWheel(0x00, 0x40), 0.0f);
    EXPECT_EQ(murmex::pitchBendFromWheel(0x7F, 0x7F), kTopBend);
    EXPECT_EQ(murmex::pitchBendFromWheel(0x00, 0x00), -8192.0f / 8191.5f);
    // The bottom of the wheel is about -1.00006 and is deliberately not clamped to -1, so users of
    // the bend value must accept slightly less than -1.
    EXPECT_LT(murmex::pitchBendFromWheel(0x00, 0x00), -1.0f);
}

// Pitch-bend events are the voice operation whose effect can be read back, so the cursor's timing
// is followed through them, sample by sample.
TEST_F(CoreFixture, CursorAppliesEachEventAtItsSampleAndSameSampleEventsInOrder)
{
    auto& voices = core->engine.voices();
    // The samples before the first event expect 0, so the bend has to start from a known value.
    voices.setPitchBend(0.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 12288), 3); // +0.5 at sample 3
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 5); // +1 at sample 5 ...
    midi.addEvent(juce::MidiMessage::pitchWheel(2, 4096), 5);  // ... then -0.5 at the same sample
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 0), 64);    // at the block's length: never applied

    // The divisor is 8191.5, so this is about 0.50003 rather than 0.5; the comparison in the loop
    // is exact and needs the same arithmetic.
    const float half = (12288.0f - 8192.0f) / 8191.5f;
    const float minusHalf = (4096.0f - 8192.0f) / 8191.5f;
    // The cursor is built from iterators into the buffer, so the buffer must outlive it and must
    // not be changed while it is in use.
    ZelCore::MidiCursor cursor { midi.cbegin(), midi.cend() };
    core->startMidiCursor(&cursor);
    for (int j = 0; j < 64; ++j) {
        core->processMidiPerSample(&cursor, j);
        // The top bend at sample 5 never shows up here, because the second event at that sample
        // replaces it before the value is read. Sample 4 still expects half, sample 5 already
        // minusHalf.
        const float expected = j < 3 ? 0.0f : (j < 5 ? half : minusHalf);
        ASSERT_EQ(voices.pitchBend(), expected) << "sample " << j;
    }
}

// Counts over the whole voice pool, so the tests need not know which voice a note was given.
int gatedVoices(ZelCore& core)
{
    int gated = 0;
    for (int v = 0; v < murmex::VoiceManager::kNumVoices; ++v) gated += core.engine.voices().voice(v).isGated() ? 1 : 0;
    return gated;
}

TEST_F(CoreFixture, NotesStartAndStopAtTheirSamples)
{
    // The expected counts of 2 need polyphony, so the default mode is checked before anything
    // relies on it.
    ASSERT_EQ(coretest::parameterValue(*core, paramPolyMode), 1.0f); // six voices
    juce::MidiBuffer midi;
    // The uint8 cast selects the overload taking a velocity of 0 to 127; the other one takes a
    // float from 0 to 1.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 10);
    midi.addEvent(juce::MidiMessage::noteOn(16, 64, static_cast<juce::uint8>(1)), 12);  // other channel, same voices
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(0)), 20);   // velocity 0: note off
    midi.addEvent(juce::MidiMessage::noteOn(1, 67, static_cast<juce::uint8>(127)), 25); // on then off at one sample
    midi.addEvent(juce::MidiMessage::noteOff(1, 67), 25);
    midi.addEvent(juce::MidiMessage::noteOff(1, 72), 26);                               // not playing: nothing
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 64, 127), 27);                  // sustain: nothing
    midi.addEvent(juce::MidiMessage::noteOn(1, 48, static_cast<juce::uint8>(90)), 28);
    midi.addEvent(juce::MidiMessage::controllerEvent(3, 123, 5), 30);                   // all notes off

    ZelCore::MidiCursor cursor { midi.cbegin(), midi.cend() };
    core->startMidiCursor(&cursor);
    for (int j = 0; j < 40; ++j) {
        core->processMidiPerSample(&cursor, j);
        // Note 60 starts at 10 and 64 at 12, giving 2. The end of 60 at 20 leaves 1, the pair at
        // 25 cancels out, 48 makes it 2 at 28, and the controller at 30 clears them all.
        const int expected = j < 10 ? 0 : j < 12 ? 1 : j < 20 ? 2 : j < 28 ? 1 : j < 30 ? 2 : 0;
        ASSERT_EQ(gatedVoices(*core), expected) << "sample " << j;
    }
}

TEST_F(CoreFixture, CursorCatchesUpOnEventsDueBeforeTheFirstSampleItIsAskedFor)
{
    // Samples at which no MIDI is applied (the side-chain carrier path) do not lose events: the
    // next applied sample takes every event due by then, in order.
    auto& voices = core->engine.voices();
    voices.setPitchBend(0.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 2);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 4096), 7);
    ZelCore::MidiCursor cursor { midi.cbegin(), midi.cend() };
    core->startMidiCursor(&cursor);
    // The first sample asked for is 6: the event at 2 is overdue and applied, while the one at 7
    // must still wait.
    core->processMidiPerSample(&cursor, 6);
    EXPECT_EQ(voices.pitchBend(), kTopBend);
    core->processMidiPerSample(&cursor, 9);
    EXPECT_EQ(voices.pitchBend(), (4096.0f - 8192.0f) / 8191.5f);
}

TEST_F(CoreFixture, BlockAppliesEventsUpToItsLastSampleOnly)
{
    core->setRateAndBufferSizeDetails(44100.0, 32);
    auto& voices = core->engine.voices();
    struct Case {
        int position;
        bool applied;
    };
    // Positions 31 and 32 straddle the end of the 32-sample block: the last sample inside it and
    // the first one outside.
    for (const auto c : { Case { 0, true }, Case { 31, true }, Case { 32, false }, Case { 500, false } }) {
        SCOPED_TRACE(c.position);
        // Without this reset, the top bend left by an earlier case would look like an applied
        // event in the cases that expect none.
        voices.setPitchBend(0.0f);
        juce::AudioBuffer<float> buffer(4, 32);
        buffer.clear();
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), c.position);
        core->processBlock(buffer, midi);
        EXPECT_EQ(voices.pitchBend(), c.applied ? kTopBend : 0.0f);
    }
}

} // namespace
