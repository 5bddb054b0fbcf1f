// The block loop: bus layouts, routing of main input and side-chain into the engine for each
// input-channel count, the side-chain switch in input mode, the sample-rate re-initialisation and
// the audio thread's floating-point mode.
//
// What reaches the engine is observed through its clip flag: the engine sets "overload" when the
// mean of its two input samples exceeds 1 in magnitude, and never clears it itself.

#include "CoreTestSupport.h"

#include "engine/VoiceManager.h"

#include <string>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Guards the denormal test at the end: it needs a mode register it can read and write, so targets
// other than x86 with SSE and 64-bit ARM build without that test.
#define MURMEX_TEST_HAS_FLOAT_MODE 1
#elif defined(__aarch64__)
#include <cstdint>
#define MURMEX_TEST_HAS_FLOAT_MODE 1
#endif

namespace {

using coretest::CoreFixture;
using Layout = juce::AudioProcessor::BusesLayout;

// Event offsets in the tests must stay below this length: they use 0, 5 to 9 and i %
// kBlockSamples.
constexpr int kBlockSamples = 64;

// The order of the add calls fixes the channel numbers in the block's buffer: main input first,
// side-chain after it. With stereo and stereo, channels 0 and 1 are the main input and 2 and 3 the
// side-chain; with mono and stereo, the side-chain starts at channel 1. A disabled set is still
// added, so the layout keeps its two input buses.
Layout makeLayout(const juce::AudioChannelSet& mainInput, const juce::AudioChannelSet& sideChain,
                  const juce::AudioChannelSet& mainOutput)
{
    Layout layout;
    layout.inputBuses.add(mainInput);
    layout.inputBuses.add(sideChain);
    layout.outputBuses.add(mainOutput);
    return layout;
}

// Fills every channel with its constant, runs one block with the given MIDI and returns the buffer.
juce::AudioBuffer<float> runBlock(ZelCore& core, const std::vector<float>& channelLevels, const juce::MidiBuffer& midi = {})
{
    // One channel per level. The list must therefore match the layout's input channel count, which
    // in the layouts used here is never below the output count.
    juce::AudioBuffer<float> buffer(static_cast<int>(channelLevels.size()), kBlockSamples);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), channelLevels[static_cast<std::size_t>(channel)], kBlockSamples);
    // processBlock takes the events by non-const reference, so a copy is passed and the caller's
    // buffer, possibly a temporary, stays as it was.
    juce::MidiBuffer events(midi);
    core.processBlock(buffer, events);
    return buffer;
}

// A probe for whether a block handled its MIDI: the bend it sets can still be read from the voices
// after the block, unlike a short note.
juce::MidiBuffer bendAtStart()
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 0); // full bend up
    return midi;
}

// The value expected for wheel position 16383: 16383 less the centre 8192 is 8191, and the
// quotient is about 0.99994. The tests compare exactly, so 1.0f would not do here.
const float kTopBend = 8191.0f / 8191.5f;

// Sets the host's rate to the one the engine starts with, so a first block does not re-initialise
// the engine unless a test changes the rate.
class BlockFixture : public CoreFixture {
protected:
    void SetUp() override { core->setRateAndBufferSizeDetails(44100.0, kBlockSamples); }

    // Sets the rate and block size again after the layout change. A failed ASSERT leaves only this
    // helper, not the calling test, which then goes on to its own channel-count check.
    void setLayout(const Layout& layout)
    {
        ASSERT_TRUE(core->setBusesLayout(layout));
        core->setRateAndBufferSizeDetails(44100.0, kBlockSamples);
    }
};

TEST_F(BlockFixture, BusesAndLayoutRule)
{
    EXPECT_EQ(core->getBusCount(true), 2);
    EXPECT_EQ(core->getBusCount(false), 1);
    EXPECT_EQ(core->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(core->getBus(true, 1)->getName(), "Sidechain");
    EXPECT_EQ(core->getBus(false, 0)->getName(), "Output");
    // Two stereo input buses by default: 2 + 2 channels.
    EXPECT_EQ(core->getTotalNumInputChannels(), 4);
    EXPECT_EQ(core->getTotalNumOutputChannels(), 2);

    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    // The accepted cases share one rule: main input and main output have the same set, mono or
    // stereo, while the side-chain may be absent, mono or stereo. The refused ones differ between
    // input and output, or match but have the main buses disabled.
    EXPECT_TRUE(core->checkBusesLayoutSupported(makeLayout(stereo, stereo, stereo)));
    EXPECT_TRUE(core->checkBusesLayoutSupported(makeLayout(mono, none, mono)));
    EXPECT_TRUE(core->checkBusesLayoutSupported(makeLayout(mono, stereo, mono)));
    EXPECT_TRUE(core->checkBusesLayoutSupported(makeLayout(stereo, mono, stereo)));
    EXPECT_FALSE(core->checkBusesLayoutSupported(makeLayout(stereo, none, mono)));
    EXPECT_FALSE(core->checkBusesLayoutSupported(makeLayout(mono, none, stereo)));
    EXPECT_FALSE(core->checkBusesLayoutSupported(makeLayout(none, stereo, none)));

    // Names count from one, indices from zero: index 0 is "1" and index 1 is "2".
    EXPECT_EQ(core->getInputChannelName(0), "1");
    EXPECT_EQ(core->getOutputChannelName(1), "2");
    EXPECT_TRUE(core->isInputChannelStereoPair(3));
    EXPECT_TRUE(core->isOutputChannelStereoPair(0));
    EXPECT_EQ(core->getName(), "Murmex");
    EXPECT_TRUE(core->acceptsMidi());
    EXPECT_FALSE(core->producesMidi());
    EXPECT_TRUE(core->hasEditor());
    EXPECT_FALSE(core->silenceInProducesSilenceOut());
    EXPECT_EQ(core->getTailLengthSeconds(), 0.0);
}

// Input mode × side-chain switch with stereo main input and stereo side-chain (four channels).
TEST_F(BlockFixture, SideChainRoutingAndWhetherNotesApply)
{
    struct Case {
        const char* what;
        float inputMode;
        float sideChain;
        std::vector<float> channels; // main L, main R, side L, side R
        bool overload;
        bool midiApplied;
    };
    // The levels are chosen so that a wrong route flips the flag. Mixed, 0.6 four times gives
    // inputs of 1.2 and a mean of 1.2, an overload; the main input alone would give 0.6. The
    // levels 2.0, 0, 0, 0.1 mix to (2.0 + 0.1) / 2 = 1.05, but with the switch at 0.5 only 0.1 and
    // 0 reach the engine, a mean of 0.05. A main input of 1.0 and 1.0 sits exactly on the limit
    // and must not trip it; 1.0 and 1.02 give 1.01.
    const Case cases[] = {
        // Input mode off: the side-chain is always mixed into the main input.
        { "off, silent side-chain: main as it is", 0.0f, 0.0f, { 1.0f, 1.0f, 0.0f, 0.0f }, false, true },
        { "off, silent side-chain: main above 1", 0.0f, 0.0f, { 1.0f, 1.02f, 0.0f, 0.0f }, true, true },
        { "off: side-chain added", 0.0f, 0.0f, { 0.6f, 0.6f, 0.6f, 0.6f }, true, true },
        { "off: switch ignored", 0.0f, 1.0f, { 0.6f, 0.6f, 0.6f, 0.6f }, true, true },
        // Input mode on, switch below 0.5: still mixed.
        { "on, 0.499: mixed", 1.0f, 0.499f, { 2.0f, 0.0f, 0.0f, 0.1f }, true, true },
        { "on, 0.499: mixed, left side-chain counts", 1.0f, 0.499f, { 0.0f, 0.0f, 2.2f, 0.0f }, true, true },
        // Input mode on, switch at 0.5: side-chain right and main right, no notes.
        { "on, 0.5: main left ignored", 1.0f, 0.5f, { 2.0f, 0.0f, 0.0f, 0.1f }, false, false },
        { "on, 0.5: side-chain left ignored", 1.0f, 0.5f, { 0.0f, 0.0f, 2.2f, 0.0f }, false, false },
        { "on, 0.5: side-chain right is the first input", 1.0f, 0.5f, { 0.0f, 0.0f, 0.0f, 2.2f }, true, false },
        { "on, 0.5: main right is the second input", 1.0f, 0.5f, { 0.0f, 2.2f, 0.0f, 0.0f }, true, false },
        { "on, 1.0: routed", 1.0f, 1.0f, { 2.0f, 0.0f, 0.0f, 0.1f }, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        coretest::setParameter(*core, paramInputMode, c.inputMode);
        coretest::setParameter(*core, paramSideChain, c.sideChain);
        // One processor serves all rows, and both probes outlive a block. Without these resets,
        // one overloaded row would leave the flag set for the next, and an applied bend would look
        // applied again.
        core->engine.overload.store(false);
        core->engine.voices().setPitchBend(0.0f);

        const auto out = runBlock(*core, c.channels, bendAtStart());

        EXPECT_EQ(core->engine.overload.load(), c.overload);
        // The bend stays at the 0 set above when the block ignores its MIDI, so the exact
        // comparison tells the two outcomes apart.
        EXPECT_EQ(core->engine.voices().pitchBend(), c.midiApplied ? kTopBend : 0.0f);
        // The side-chain channels are read, never written.
        EXPECT_EQ(out.getSample(2, kBlockSamples - 1), c.channels[2]);
        EXPECT_EQ(out.getSample(3, kBlockSamples - 1), c.channels[3]);
    }
}

// Two channels can mean a stereo main input or a mono main input with a mono side-chain; both feed
// channel 0 and channel 1 to the engine. With three channels the block is left untouched and its
// MIDI is not applied.
TEST_F(BlockFixture, InputChannelCounts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto none = juce::AudioChannelSet::disabled();
    struct Case {
        const char* what;
        Layout layout;
        std::vector<float> channels;
        bool overload;
    };
    // The means behind the flags: 1.5 for mono; (2.0 + 0.5) / 2 = 1.25; (2.0 - 0.5) / 2 = 0.75,
    // though the left channel alone exceeds 1; (1.0 + 1.0 + 0.5 + 0.5) / 2 = 1.5 for the mixed
    // four channels. The three-channel rows use 5.0, which would certainly overload if it reached
    // the engine.
    const Case cases[] = {
        { "1: the mono sample is both engine inputs", makeLayout(mono, none, mono), { 1.5f }, true },
        { "2: stereo main, side-chain disabled", makeLayout(stereo, none, stereo), { 2.0f, 0.5f }, true },
        { "2: left and right both count", makeLayout(stereo, none, stereo), { 2.0f, -0.5f }, false },
        { "2: mono main with mono side-chain as second input", makeLayout(mono, mono, mono), { 0.5f, 2.0f }, true },
        { "3: stereo main with mono side-chain passes through", makeLayout(stereo, mono, stereo), { 5.0f, 5.0f, 5.0f }, false },
        { "3: mono main with stereo side-chain passes through", makeLayout(mono, stereo, mono), { 5.0f, 5.0f, 5.0f }, false },
        { "4: stereo main with stereo side-chain", makeLayout(stereo, stereo, stereo), { 1.0f, 1.0f, 0.5f, 0.5f }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setLayout(c.layout);
        ASSERT_EQ(core->getTotalNumInputChannels(), static_cast<int>(c.channels.size()));
        core->engine.overload.store(false);
        core->engine.voices().setPitchBend(0.0f);

        const auto out = runBlock(*core, c.channels, bendAtStart());

        EXPECT_EQ(core->engine.overload.load(), c.overload);
        // Three is the one count in the table for which neither the clip flag nor the bend may
        // change.
        const bool engineRuns = c.channels.size() != 3;
        EXPECT_EQ(core->engine.voices().pitchBend(), engineRuns ? kTopBend : 0.0f);
        if (!engineRuns) {
            for (int channel = 0; channel < out.getNumChannels(); ++channel)
                for (int j = 0; j < kBlockSamples; ++j)
                    ASSERT_EQ(out.getSample(channel, j), c.channels[static_cast<std::size_t>(channel)]);
        }
    }
}

// ledHold serves as a marker: the test writes 7, and a later 200 shows that the engine was
// initialised in between, while a 7 shows that it was not.
TEST_F(BlockFixture, NewSampleRateReinitialisesTheEngineOnceAndReappliesTheProgram)
{
    coretest::setParameter(*core, paramInputMode, 1.0f); // initialising clears the engine's input mode
    const auto stateBefore = coretest::saved(*core);
    EXPECT_EQ(core->getEngineSampleRate(), 44100.0f);

    // Changes only the rate the host reports; the engine is still at 44100 until the next block
    // compares the two.
    core->setRateAndBufferSizeDetails(48000.0, kBlockSamples);
    core->engine.ledHold.store(7); // initialising sets it to 200
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(core->engine.ledHold.load(), 200);
    EXPECT_EQ(core->getEngineSampleRate(), 48000.0f);
    // Initialising clears the input mode, so finding it on shows that the program's values were
    // pushed into the engine again afterwards.
    EXPECT_TRUE(core->engine.inputMode());
    EXPECT_EQ(core->engine.currentProgram(), 0);
    EXPECT_EQ(coretest::saved(*core), stateBefore);
    EXPECT_EQ(coretest::parameterValue(*core, paramInputMode), 1.0f);

    core->engine.ledHold.store(7);
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(core->engine.ledHold.load(), 7); // same rate: not again

    // Going back to the first rate must initialise again: the comparison is with the engine's
    // present rate.
    core->setRateAndBufferSizeDetails(44100.0, kBlockSamples);
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(core->engine.ledHold.load(), 200);
    EXPECT_EQ(core->getEngineSampleRate(), 44100.0f);
}

// Uses the same ledHold marker, but expects prepareToPlay to do the work, so that the audio thread
// does not have to do it in the first block.
TEST_F(BlockFixture, ActivationAtANewRatePreparesTheEngineSoTheFirstBlockPreparesNothing)
{
    core->setCurrentProgram(3);
    coretest::setParameter(*core, paramInputMode, 1.0f); // initialising clears the engine's input mode
    const auto stateBefore = coretest::saved(*core);
    struct Told : juce::AudioProcessorListener {
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++values; }
        int changes = 0;
        int values = 0;
    } told;
    // Added after the program and parameter changes above, so that their notifications are not
    // counted.
    core->addListener(&told);

    core->setRateAndBufferSizeDetails(48000.0, kBlockSamples);
    core->engine.ledHold.store(7); // initialising sets it to 200
    core->prepareToPlay(48000.0, kBlockSamples);
    EXPECT_EQ(core->engine.ledHold.load(), 200);
    // The processor's record of the rate and the engine's own must agree; they are read
    // separately.
    EXPECT_EQ(core->getEngineSampleRate(), 48000.0f);
    EXPECT_EQ(core->engine.sampleRate(), 48000.0f);
    EXPECT_TRUE(core->engine.inputMode());
    EXPECT_EQ(core->engine.currentProgram(), 3);
    EXPECT_EQ(coretest::saved(*core), stateBefore);
    EXPECT_EQ(told.values, 0) << "the values did not change: nobody is told";
    EXPECT_EQ(told.changes, 0);

    core->engine.ledHold.store(7);
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(core->engine.ledHold.load(), 7) << "the first block found the engine prepared";
    core->prepareToPlay(48000.0, kBlockSamples);
    EXPECT_EQ(core->engine.ledHold.load(), 7) << "the same rate again: nothing to prepare";
    // The listener is a local, while the processor belongs to the fixture and outlives it. The
    // checks above are EXPECTs, which do not return early, so this line is reached even when one
    // fails.
    core->removeListener(&told);
}

TEST_F(BlockFixture, ARateBeyondTheReservedStorageWaitsForAnActivation)
{
    // Without a new activation the block loop re-initialises only in the storage it has.
    struct Step {
        const char* what;
        double hostRate;
        bool prepared;
        float expectedEngineRate;
    };
    // The steps share one processor and depend on their order. 192 kHz fits the storage present
    // from the start; 384 kHz does not, so the engine stays at 192 kHz until the activation makes
    // room. Dropping to 44.1 kHz does not give that room back, which is why 352.8 kHz then
    // succeeds without an activation.
    const std::vector<Step> steps = {
        { "192 kHz, block loop", 192000.0, false, 192000.0f },
        { "384 kHz, block loop", 384000.0, false, 192000.0f },
        { "384 kHz, activation", 384000.0, true, 384000.0f },
        { "44.1 kHz, block loop", 44100.0, false, 44100.0f },
        { "352.8 kHz, block loop: fits what 384 kHz left", 352800.0, false, 352800.0f },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        core->setRateAndBufferSizeDetails(step.hostRate, kBlockSamples);
        if (step.prepared) core->prepareToPlay(step.hostRate, kBlockSamples);
        runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
        EXPECT_EQ(core->getEngineSampleRate(), step.expectedEngineRate);
        EXPECT_EQ(core->engine.sampleRate(), step.expectedEngineRate);
    }
}

// A block that arrives while a program switch holds the engine: simulated by running it from a
// parameter announcement made during the switch, when the switch is certainly in progress.
struct BlockDuringSwitch : juce::AudioProcessorParameter::Listener {
    // Copies the events and allocates the buffer before the switch starts. Any announcement of
    // parameter 0 triggers the block, so construct this directly before the switch under test.
    BlockDuringSwitch(ZelCore& c, juce::MidiBuffer events) : core(c), midi(std::move(events)), buffer(4, kBlockSamples)
    {
        core.getParameters()[0]->addListener(this);
    }
    ~BlockDuringSwitch() override { core.getParameters()[0]->removeListener(this); }
    void parameterValueChanged(int, float) override
    {
        // The parameter may be announced more than once. The flag is set before the block runs, so
        // a nested announcement cannot start a second one.
        if (ran) return;
        ran = true;
        // A non-zero level in all four channels tells a silenced main output (0) from a side-chain
        // left alone (0.5).
        for (int channel = 0; channel < 4; ++channel) juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), 0.5f, kBlockSamples);
        // Runs on the switching thread, inside the switch. A block loop that waited for the switch
        // to end would hang here, since the switch cannot end before this returns.
        core.processBlock(buffer, midi);
    }
    void parameterGestureChanged(int, bool) override {}

    ZelCore& core;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    bool ran = false;
};

// Counts over all voices, so the result does not depend on which voice a note was given to.
int gatedVoices(ZelCore& core)
{
    int gated = 0;
    for (int v = 0; v < murmex::VoiceManager::kNumVoices; ++v) gated += core.engine.voices().voice(v).isGated() ? 1 : 0;
    return gated;
}

TEST_F(BlockFixture, BlockDuringAProgramSwitchIsSkippedAndItsNotesApplyInTheNextBlock)
{
    // The order matters: note 64 goes on at 6 and off at 7, so applying the events in any other
    // order could leave two gated voices instead of one.
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 5);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, static_cast<juce::uint8>(100)), 6);
    midi.addEvent(juce::MidiMessage::noteOff(1, 64), 7);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 9);
    BlockDuringSwitch during(*core, midi);
    core->engine.voices().setPitchBend(0.0f);

    core->setCurrentProgram(1); // polyphonic, like program 0
    ASSERT_TRUE(during.ran);
    for (int j = 0; j < kBlockSamples; ++j) {
        ASSERT_EQ(during.buffer.getSample(0, j), 0.0f); // silence, not the input
        ASSERT_EQ(during.buffer.getSample(1, j), 0.0f);
        ASSERT_EQ(during.buffer.getSample(2, j), 0.5f); // the side-chain is left alone
        ASSERT_EQ(during.buffer.getSample(3, j), 0.5f);
    }
    // The skipped block's events are held back at this point: not yet applied, and not lost
    // either, as the next block shows.
    EXPECT_EQ(gatedVoices(*core), 0);
    EXPECT_EQ(core->engine.voices().pitchBend(), 0.0f);

    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(gatedVoices(*core), 1); // 60 on; 64 on and off, in order
    EXPECT_EQ(core->engine.voices().pitchBend(), kTopBend);

    // Releases note 60, so that a second application of the held events would show up as a gated
    // voice again.
    core->engine.voices().allNotesOff();
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(gatedVoices(*core), 0); // held events are applied once
}

TEST_F(BlockFixture, TooManyEventsInASkippedBlockEndInAllNotesOff)
{
    juce::MidiBuffer midi;
    // Note-ons only, with notes from 20 to 99 and more events than can be held. If the held part
    // were simply played, voices would stay gated, so a count of 0 shows that the all-notes-off
    // came last.
    for (int i = 0; i < 300; ++i) midi.addEvent(juce::MidiMessage::noteOn(1, 20 + i % 80, static_cast<juce::uint8>(100)), i % kBlockSamples);
    BlockDuringSwitch during(*core, midi);
    core->setCurrentProgram(1);
    ASSERT_TRUE(during.ran);
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    EXPECT_EQ(gatedVoices(*core), 0); // some note-offs could have been among the lost events
}

#if MURMEX_TEST_HAS_FLOAT_MODE
// The calling thread's floating-point mode and the bits that flush denormal numbers to zero: on
// x86-64 MXCSR's flush-to-zero and denormals-are-zero, on 64-bit ARM FPCR.FZ, which does both.
#if defined(__aarch64__)
using FloatMode = std::uint64_t;
constexpr FloatMode kFlushBits = FloatMode(1) << 24;
FloatMode readFloatMode()
{
    FloatMode mode = 0;
    asm volatile("mrs %0, fpcr" : "=r"(mode));
    return mode;
}
void writeFloatMode(FloatMode mode) { asm volatile("msr fpcr, %0" : : "r"(mode)); }
#else
using FloatMode = unsigned;
// Bit 15 (0x8000) is flush-to-zero, for results, and bit 6 (0x0040) is denormals-are-zero, for
// operands.
constexpr FloatMode kFlushBits = 0x8040;
FloatMode readFloatMode() { return _mm_getcsr(); }
void writeFloatMode(FloatMode mode) { _mm_setcsr(mode); }
#endif

// 1e-20 squared is 1e-40, below the smallest normal float: a denormal unless the mode flushes it.
float tinyProduct()
{
    // volatile forces the multiplication to happen at run time, in the thread's current mode; a
    // product folded at compile time would ignore that mode.
    volatile float tiny = 1e-20f;
    return tiny * tiny;
}

TEST_F(BlockFixture, BlockLeavesDenormalsFlushedToZero)
{
    const FloatMode saved = readFloatMode();
    // Clears the bits first, so that finding them set after the block can only be the block's
    // doing.
    writeFloatMode(saved & ~kFlushBits);
    const float before = tinyProduct();
    runBlock(*core, { 0.0f, 0.0f, 0.0f, 0.0f });
    const FloatMode after = readFloatMode();
    const float product = tinyProduct();
    // The mode belongs to the thread and would carry over into later tests, so it is restored
    // before any check is made.
    writeFloatMode(saved);
    EXPECT_GT(before, 0.0f); // the test's own starting point: denormals kept
    // Compares under the mask because other bits, such as the sticky exception flags in MXCSR, may
    // change during the block. On x86-64 both flush bits must be set.
    EXPECT_EQ(after & kFlushBits, kFlushBits);
    EXPECT_EQ(product, 0.0f);
}
#endif

} // namespace
