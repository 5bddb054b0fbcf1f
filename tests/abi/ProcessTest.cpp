// Processing through the frame: events before and after the block, MIDI at sample positions,
// the host's buffers lent to the processor, the suspended processor and the play head.
#include "AbiFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace murmex::abi {
namespace {

// Formats an address as lowercase hex digits without a 0x prefix, the form the tests expect in the
// probe's p0 to p3 fields. The cast to unsigned long long makes the argument match %llx whatever
// the width of uintptr_t.
std::string hex(const void* pointer)
{
    // A 64-bit address needs at most 16 digits and the terminator, so 32 characters leave room to
    // spare.
    char text[32];
    std::snprintf(text, sizeof(text), "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

// Googletest builds a new fixture for every test, so each one starts with its own host and a probe
// plugin that is already processing. The tests share a pattern: fill an EventList or the host's
// buffers, call process, then read back what the processor noted through probeRecord and field.
// Where an earlier call would leave records behind, the test loads cmd:clear before the block it
// wants to examine.
class ProcessTest : public ::testing::Test {
protected:
    // The calls follow the CLAP life cycle: init, then activate, then start processing. A fatal
    // failure here leaves SetUp at once and googletest skips the test body, so the tests can use
    // params and gainId without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(plugin.valid());
        ASSERT_TRUE(plugin.init());
        // Tests depend on these numbers. The 1024-frame maximum sets the MIDI room and makes a
        // 2048-frame block too long, and the 48000 rate turns 2.25 seconds into 108000 samples.
        ASSERT_TRUE(plugin.activate(48000, 1, 1024));
        ASSERT_TRUE(plugin.startProcessing());
        params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        clap_param_info info{};
        ASSERT_TRUE(params->get_info(plugin.plugin(), 0, &info));
        gainId = info.id;
        // Kept beside the id because an event can name its parameter by either; the cookie test
        // sends this pointer with an id that doesn't match.
        gainCookie = info.cookie;
        // Commands reach the probe as state data. This one empties its record, so whatever init
        // and activation noted doesn't count in the tests.
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    }

    // Reads the value through the params extension, as a host would. The start value of -1 matches
    // none of the values the tests expect, so a get_value that writes nothing can't pass
    // unnoticed. The check is an EXPECT because ASSERT can't be used in a function that returns a
    // value.
    double value(clap_id id)
    {
        double v = -1;
        EXPECT_TRUE(params->get_value(plugin.plugin(), id, &v));
        return v;
    }

    // Declared before the plugin, which is constructed with it. Members are destroyed in reverse
    // order, so the host outlives the plugin.
    TestHost host;
    PluginInstance plugin{probe(), host};
    const clap_plugin_params* params = nullptr;
    clap_id gainId = 0;
    void* gainCookie = nullptr;
};

// The parameter event sits at sample 200 of 256, yet the block already runs with gain 0.875:
// values are not split by sample position. The note does keep its position. Channel 0, key 60 and
// full velocity give the bytes 90 3c 7f at 100.
TEST_F(ProcessTest, ParameterAppliesBeforeTheBlockAndNoteKeepsItsSample)
{
    EventList in;
    in.push(EventList::noteOn(100, 0, 60, 1.0));
    in.push(EventList::paramValue(200, gainId, 0.875));
    EXPECT_EQ(plugin.process(256, &in), CLAP_PROCESS_CONTINUE);
    const auto blocks = probeRecord(plugin, "block");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(field(blocks[0], "n"), "256");
    EXPECT_EQ(field(blocks[0], "gain"), "0.875");
    EXPECT_EQ(probeRecord(plugin, "midi"), std::vector<std::string>{"midi pos=100 bytes=903c7f"});
}

TEST_F(ProcessTest, UnsortedEventsStopTheScanAtTheFirstLateOne)
{
    EventList in;
    in.push(EventList::paramValue(10, gainId, 0.125));
    in.push(EventList::paramValue(300, gainId, 0.375));
    in.push(EventList::paramValue(20, gainId, 0.625));
    EXPECT_EQ(plugin.process(256, &in), CLAP_PROCESS_CONTINUE);
    const auto blocks = probeRecord(plugin, "block");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(field(blocks[0], "gain"), "0.125");
    EXPECT_EQ(value(gainId), 0.625); // the other two were applied after the block, in list order
}

// With no frames the processor isn't called, so there is no block record, but the gain changes at
// once. The note would be lost if it were dropped with the empty block; it comes out at position 0
// of the next one. Channel 2 gives status 92, key 64 is 40, and velocity 0.5 becomes 64, again 40.
TEST_F(ProcessTest, ZeroFrameBlockAppliesParametersAndKeepsNotesForTheNextBlock)
{
    EventList in;
    in.push(EventList::paramValue(0, gainId, 0.25));
    in.push(EventList::noteOn(0, 2, 64, 0.5));
    EXPECT_EQ(plugin.process(0, &in), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(gainId), 0.25);
    EXPECT_TRUE(probeRecord(plugin, "block").empty());
    EXPECT_EQ(plugin.process(32), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(probeRecord(plugin, "midi"), std::vector<std::string>{"midi pos=0 bytes=924040"});
}

TEST_F(ProcessTest, NoteAndMidiEventsBecomeMidiMessages)
{
    // One row of the table: add fills the event list, and midi holds the exact records expected,
    // in order. An empty list means that no message may reach the processor.
    struct Case {
        const char* name;
        std::function<void(EventList&)> add;
        std::vector<std::string> midi;
    };
    // A note's status byte carries the channel in its low four bits, so channel 15 gives 9f. The
    // program change has 7f as its third byte to show that it is cut off, since that message has
    // one data byte.
    const std::vector<Case> table = {
        {"note on, CLAP channel 15 is MIDI channel 16", [](EventList& l) { l.push(EventList::noteOn(5, 15, 60, 1.0)); },
         {"midi pos=5 bytes=9f3c7f"}},
        {"note off, channel 0", [](EventList& l) { l.push(EventList::noteOff(7, 0, 61, 0.0)); }, {"midi pos=7 bytes=803d00"}},
        {"raw MIDI note on", [](EventList& l) { l.push(EventList::midi(3, 0x91, 62, 100)); }, {"midi pos=3 bytes=913e64"}},
        {"raw MIDI program change is two bytes", [](EventList& l) { l.push(EventList::midi(4, 0xc0, 5, 0x7f)); },
         {"midi pos=4 bytes=c005"}},
        {"raw MIDI pitch wheel", [](EventList& l) { l.push(EventList::midi(9, 0xe3, 0, 0x40)); }, {"midi pos=9 bytes=e30040"}},
        {"data byte in the status place: no message", [](EventList& l) { l.push(EventList::midi(1, 0x40, 1, 2)); }, {}},
        {"events at one sample keep their order",
         [](EventList& l) {
             // On and off share sample 8. If they were swapped, the note would be left sounding.
             l.push(EventList::noteOn(8, 0, 60, 1.0));
             l.push(EventList::noteOff(8, 0, 60, 0.0));
         },
         {"midi pos=8 bytes=903c7f", "midi pos=8 bytes=803c00"}},
        {"foreign event space: ignored",
         [](EventList& l) {
             auto note = EventList::noteOn(2, 0, 60, 1.0);
             // Apart from its space id this is a valid note on, so the space check alone must
             // reject it. The MIDI event below is built the same way.
             note.header.space_id = 1;
             l.push(note);
             auto midi = EventList::midi(2, 0x90, 60, 100);
             midi.header.space_id = 77;
             l.push(midi);
         },
         {}},
        {"other event types: ignored",
         [](EventList& l) {
             auto choke = EventList::noteOn(2, 0, 60, 1.0);
             // A choke uses the same event struct as a note on, so changing the type is enough to
             // make one.
             choke.header.type = CLAP_EVENT_NOTE_CHOKE;
             l.push(choke);
             // The header fields are size, time, space id, type and flags. The gesture is in the
             // core event space, so it must be passed over because of its type.
             clap_event_param_gesture gesture{{sizeof(clap_event_param_gesture), 3, 0, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0}, 1};
             l.push(gesture);
         },
         {}},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // The cases share one plugin instance. Without this, the records of earlier rows would
        // show up in the comparison below.
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
        EventList in;
        c.add(in);
        EXPECT_EQ(plugin.process(16, &in), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(probeRecord(plugin, "midi"), c.midi);
    }
}

// Sends one list that fits the reserved room and one that overflows it. On overflow a cut-off list
// could leave notes hanging, because their note offs may be among the dropped messages; the
// closing all-notes-off prevents that.
TEST_F(ProcessTest, MidiBeyondTheRoomReservedAtActivationEndsAllNotesInsteadOfGrowingTheBuffer)
{
    // Activated for blocks of up to 1024 frames: room for at least two short messages per frame.
    constexpr uint32_t kFrames = 1024;
    constexpr size_t kPromisedMessages = 2 * kFrames;
    struct Case {
        const char* name;
        size_t messages;
        bool fits;
    };
    // The first row sits exactly at the guaranteed 2048 messages. The second is far beyond it, and
    // the test doesn't fix where between 2048 and 5000 the room ends.
    const std::vector<Case> table = {
        {"two messages per frame fit", kPromisedMessages, true},
        {"five thousand do not", 5000, false},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
        EventList in;
        std::vector<std::string> expected;
        for (size_t k = 0; k < c.messages; ++k) {
            // Spreads the messages evenly and in ascending order over the block. With 2048
            // messages, k = 5 falls on frame 2, two messages to a frame. With 5000, the last one
            // (k = 4999) falls on frame 1023, so none lies outside the block.
            const auto time = static_cast<uint32_t>(k * kFrames / c.messages);
            // k / 2 is the same for an even k and the odd one after it, so a note on and its note
            // off share a key. Keys run from 36 to 83 and then start again.
            const auto key = static_cast<uint8_t>(36 + k / 2 % 48);
            const bool on = k % 2 == 0;
            in.push(on ? EventList::noteOn(time, 0, key, 1.0) : EventList::noteOff(time, 0, key, 0.0));
            char text[48];
            std::snprintf(text, sizeof(text), "midi pos=%u bytes=%s%02x%s", time, on ? "90" : "80", key, on ? "7f" : "00");
            expected.push_back(text);
        }
        EXPECT_EQ(plugin.process(kFrames, &in), CLAP_PROCESS_CONTINUE);
        const auto midi = probeRecord(plugin, "midi");
        if (c.fits) {
            EXPECT_EQ(midi, expected);
            continue;
        }
        // Both bounds are fatal because the code below needs them. The lower one shows that the
        // guaranteed 2048 messages were kept in addition to the closing message; the upper one
        // shows that something was dropped and keeps expected[kept] within range.
        ASSERT_GT(midi.size(), kPromisedMessages);
        ASSERT_LT(midi.size(), c.messages);
        // Every message up to the room's end as given, then an all-notes-off where the first one
        // dropped was, and nothing after it.
        const size_t kept = midi.size() - 1;
        // Compares all but the last record, which is the closing message and has no counterpart in
        // expected.
        EXPECT_TRUE(std::equal(midi.begin(), midi.begin() + static_cast<std::ptrdiff_t>(kept), expected.begin()));
        // Messages 0 to kept - 1 came through, so index kept is the first one dropped.
        const auto firstDropped = expected[kept];
        const auto position = firstDropped.substr(0, firstDropped.find(" bytes="));
        // b0 7b 00 is controller 123 with value 0 on the first channel, the MIDI all-notes-off
        // message. It takes its position from the dropped message.
        EXPECT_EQ(midi.back(), position + " bytes=b07b00");

        // The next block has the whole room again.
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
        EventList one;
        one.push(EventList::noteOn(3, 0, 60, 1.0));
        EXPECT_EQ(plugin.process(kFrames, &one), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(probeRecord(plugin, "midi"), std::vector<std::string>{"midi pos=3 bytes=903c7f"});
    }
}

// Three lists go through separate blocks, so each value can be read before the next list is sent:
// by cookie to 0.5, by id to 0.75, then two events that must change nothing.
TEST_F(ProcessTest, ParameterEventsFindTheirParameterByCookieThenById)
{
    EventList in;
    in.push(EventList::paramValue(0, 999, 0.5, gainCookie)); // the cookie wins over a wrong id
    plugin.process(8, &in);
    EXPECT_EQ(value(gainId), 0.5);

    EventList byId;
    byId.push(EventList::paramValue(0, gainId, 0.75));
    plugin.process(8, &byId);
    EXPECT_EQ(value(gainId), 0.75);

    EventList unknown;
    // An id that no parameter has, followed by the right id in a foreign event space. Both carry
    // 0.1, so if either were applied the value would no longer be 0.75. The host's log must stay
    // empty too.
    unknown.push(EventList::paramValue(0, 424242, 0.1));
    auto foreign = EventList::paramValue(0, gainId, 0.1);
    foreign.header.space_id = 3;
    unknown.push(foreign);
    plugin.process(8, &unknown);
    EXPECT_EQ(value(gainId), 0.75);
    EXPECT_TRUE(host.logs().empty());
}

// The processor works in one set of four channels: the two main outputs, into which the main input
// has been copied, and the two side-chain inputs, lent directly. The p fields show whose memory
// each channel is, the s fields what the processor found there.
TEST_F(ProcessTest, SeparateBuffersCopyTheMainInputAndLendTheSideChain)
{
    plugin.process(4); // sizes the host's buffers
    // The sizing block left a block record of its own, which would break the count of one below.
    ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    const float in[4] = {0.25f, -0.5f, 0.125f, 0.0625f};
    for (uint32_t c = 0; c < 2; ++c) {
        plugin.input(0, c).assign(64, in[c]);
        plugin.input(1, c).assign(64, in[2 + c]);
        // Filled with 9 so that finding 0.25 and -0.5 in these channels proves the input was
        // copied over them.
        plugin.output(0, c).assign(64, 9.0f);
    }
    plugin.process(64);
    const auto blocks = probeRecord(plugin, "block");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(field(blocks[0], "ch"), "4");
    EXPECT_EQ(field(blocks[0], "p0"), hex(plugin.output(0, 0).data()));
    EXPECT_EQ(field(blocks[0], "p1"), hex(plugin.output(0, 1).data()));
    EXPECT_EQ(field(blocks[0], "p2"), hex(plugin.input(1, 0).data()));
    EXPECT_EQ(field(blocks[0], "p3"), hex(plugin.input(1, 1).data()));
    EXPECT_EQ(field(blocks[0], "s0"), "0.25");
    EXPECT_EQ(field(blocks[0], "s1"), "-0.5");
    EXPECT_EQ(field(blocks[0], "s2"), "0.125");
    EXPECT_EQ(field(blocks[0], "s3"), "0.0625");
    // The processor wrote into the host's outputs; the inputs are untouched.
    EXPECT_EQ(plugin.output(0, 0)[0], 1000.25f);
    // Only the first sample has 1000 added; the last one still holds the copied input value.
    EXPECT_EQ(plugin.output(0, 0)[63], 0.25f);
    EXPECT_EQ(plugin.input(0, 0)[0], 0.25f);
}

// Here input and output share memory, so the main channel pointers must be the host's input
// buffers themselves. The first sample turns from 0.5 into 1000.5 in that same buffer.
TEST_F(ProcessTest, InPlaceBuffersAreNotCopied)
{
    PluginInstance::Layout layout;
    layout.inPlace = true;
    plugin.setLayout(layout);
    plugin.process(4);
    ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    plugin.input(0, 0).assign(32, 0.5f);
    plugin.input(0, 1).assign(32, -0.25f);
    plugin.process(32);
    const auto blocks = probeRecord(plugin, "block");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(field(blocks[0], "p0"), hex(plugin.input(0, 0).data()));
    EXPECT_EQ(field(blocks[0], "p1"), hex(plugin.input(0, 1).data()));
    EXPECT_EQ(field(blocks[0], "s0"), "0.5");
    EXPECT_EQ(plugin.input(0, 0)[0], 1000.5f); // processed where it lay
}

TEST_F(ProcessTest, SurplusPortsAndChannelsNeverReachTheProcessorAndAreCleared)
{
    // 200 + 200 channels would take a channel table sized by the host far past 128 entries.
    PluginInstance::Layout layout;
    layout.inputChannels = {200, 2};
    layout.outputChannels = {100, 100};
    plugin.setLayout(layout);
    // The layout has changed, so a short block has to size the new buffers before they are filled.
    plugin.process(4);
    // Marks all 200 output channels with 9, so that a zero afterwards means the channel was really
    // cleared.
    for (uint32_t port = 0; port < 2; ++port)
        for (uint32_t c = 0; c < 100; ++c)
            plugin.output(port, c).assign(16, 9.0f);
    ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    EXPECT_EQ(plugin.process(16), CLAP_PROCESS_CONTINUE);
    const auto blocks = probeRecord(plugin, "block");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(field(blocks[0], "ch"), "4"); // the processor's own layout: main and side-chain, stereo
    EXPECT_EQ(field(blocks[0], "p1"), hex(plugin.output(0, 1).data()));
    EXPECT_EQ(field(blocks[0], "p3"), hex(plugin.input(1, 1).data()));
    // Port 0 starts at channel 2 because its first two channels are the processor's main output.
    // All of port 1 is surplus and is checked from channel 0.
    for (uint32_t port = 0; port < 2; ++port)
        for (uint32_t c = port == 0 ? 2 : 0; c < 100; ++c)
            for (float sample : plugin.output(port, c))
                ASSERT_EQ(sample, 0.0f) << "port " << port << " channel " << c;
}

// The processor sees four channels whatever the host offers. A missing bus reads as silence, and a
// mono port is heard on both sides of its bus.
TEST_F(ProcessTest, ChannelsTheHostLeavesOutAreSilenceAndOutputsItHasNoRoomForAreSpare)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> inputs, outputs;
        const char* s1; // what the processor finds in main channel 1
        const char* s2; // and in side-chain channel 0
    };
    // A mono main port puts its 0.25 into channel 1 as well, where a stereo port has -0.5. The
    // last row offers no ports, so the processor must still run without a single host buffer.
    const Case cases[] = {
        {"main port only", {2}, {2}, "-0.5", "0"},
        {"side-chain without channels", {2, 0}, {2}, "-0.5", "0"},
        {"mono main port feeds both sides", {1}, {1}, "0.25", "0"},
        {"mono side-chain feeds both sides", {2, 1}, {2}, "-0.5", "0.125"},
        {"no ports at all", {}, {}, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PluginInstance::Layout layout;
        layout.inputChannels = c.inputs;
        layout.outputChannels = c.outputs;
        plugin.setLayout(layout);
        plugin.process(4);
        // Indexed by port and channel. The rows have at most two input ports with two channels
        // each, so the loops stay inside the table.
        const float values[2][2] = {{0.25f, -0.5f}, {0.125f, 0.0625f}};
        for (uint32_t port = 0; port < c.inputs.size(); ++port)
            for (uint32_t ch = 0; ch < c.inputs[port]; ++ch)
                plugin.input(port, ch).assign(32, values[port][ch]);
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
        EXPECT_EQ(plugin.process(32), CLAP_PROCESS_CONTINUE);
        const auto blocks = probeRecord(plugin, "block");
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(field(blocks[0], "ch"), "4");
        EXPECT_EQ(field(blocks[0], "s0"), c.inputs.empty() ? "0" : "0.25");
        EXPECT_EQ(field(blocks[0], "s1"), c.s1);
        EXPECT_EQ(field(blocks[0], "s2"), c.s2);
        // The probe writes into its output channels; none of it may land in the host's inputs.
        for (uint32_t port = 0; port < c.inputs.size(); ++port)
            for (uint32_t ch = 0; ch < c.inputs[port]; ++ch)
                for (float sample : plugin.input(port, ch))
                    ASSERT_EQ(sample, values[port][ch]) << "input port " << port << " channel " << ch;
    }
}

// 2048 frames are twice the promised maximum. The processor must not be called at all, and the
// host's output is overwritten with zeros so that the 9s don't reach the listener.
TEST_F(ProcessTest, MoreFramesThanPromisedAtActivationAreRefusedWithSilence)
{
    plugin.process(4);
    ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    plugin.output(0, 0).assign(2048, 9.0f);
    EXPECT_EQ(plugin.process(2048), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(probeRecord(plugin, "block").empty());
    for (float sample : plugin.output(0, 0))
        ASSERT_EQ(sample, 0.0f);
}

TEST_F(ProcessTest, SuspendedProcessorYieldsSilenceButEventsStillApply)
{
    // Suspended before the sizing block, so neither process call may leave a block record and no
    // clear is needed in between.
    ASSERT_TRUE(loadState(plugin, "cmd:suspend=1"));
    plugin.process(4);
    for (uint32_t c = 0; c < 2; ++c) {
        // The inputs are not silent, so zeros at the output can't just be input passed through.
        plugin.input(0, c).assign(32, 0.5f);
        plugin.input(1, c).assign(32, 0.5f);
    }
    EventList in;
    in.push(EventList::paramValue(3, gainId, 0.0625));
    EXPECT_EQ(plugin.process(32, &in), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(probeRecord(plugin, "block").empty());
    for (uint32_t c = 0; c < 2; ++c)
        for (float sample : plugin.output(0, c))
            ASSERT_EQ(sample, 0.0f);
    EXPECT_EQ(value(gainId), 0.0625);
}

// The transport holds every value in all cases and only the flags change. A field whose flag is
// missing must therefore show as a dash, even though the struct has a number for it.
TEST_F(ProcessTest, TransportBecomesThePlayHeadPosition)
{
    clap_event_transport transport{};
    transport.header = {sizeof(transport), 0, 0, CLAP_EVENT_TRANSPORT, 0};
    struct Case {
        const char* name;
        uint32_t flags;
        std::string expected;
    };
    const std::vector<Case> table = {
        {"tempo only", CLAP_TRANSPORT_HAS_TEMPO,
         "position bpm=132.5 sig=- bar=- ppq=- barstart=- sec=- samples=- playing=0 recording=0 looping=0"},
        {"time signature and states", CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING | CLAP_TRANSPORT_IS_LOOP_ACTIVE,
         "position bpm=- sig=7/8 bar=- ppq=- barstart=- sec=- samples=- playing=1 recording=0 looping=1"},
        {"beats timeline", CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_RECORDING,
         "position bpm=- sig=- bar=3 ppq=13.5 barstart=12 sec=- samples=- playing=0 recording=1 looping=0"},
        {"seconds timeline: samples from the whole-number rate", CLAP_TRANSPORT_HAS_SECONDS_TIMELINE,
         "position bpm=- sig=- bar=- ppq=- barstart=- sec=2.25 samples=108000 playing=0 recording=0 looping=0"},
    };
    transport.tempo = 132.5;
    transport.tsig_num = 7;
    transport.tsig_denom = 8;
    transport.bar_number = 3;
    // CLAP gives beats and seconds as fixed-point integers. The factors are powers of two, so
    // 13.5, 12 and 2.25 convert exactly and can be compared as text.
    transport.song_pos_beats = static_cast<clap_beattime>(13.5 * CLAP_BEATTIME_FACTOR);
    transport.bar_start = static_cast<clap_beattime>(12 * CLAP_BEATTIME_FACTOR);
    transport.song_pos_seconds = static_cast<clap_sectime>(2.25 * CLAP_SECTIME_FACTOR);
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
        transport.flags = c.flags;
        plugin.process(16, nullptr, nullptr, &transport);
        EXPECT_EQ(probeRecord(plugin, "position"), std::vector<std::string>{c.expected});
    }
    // A block without a transport must report no position at all, not the one from the last case.
    ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    plugin.process(16);
    EXPECT_EQ(probeRecord(plugin, "position"), std::vector<std::string>{"position none"});
}

// Two activations with different settings must leave exactly two prepare records, so init alone
// doesn't prepare. Each record shows the rate and the maximum block size; the minimum of 16
// doesn't appear.
TEST(Lifecycle, EveryActivationPreparesTheProcessorAgain)
{
    TestHost host;
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(48000, 16, 512));
    plugin.deactivate();
    ASSERT_TRUE(plugin.activate(96000, 16, 2048));
    const auto prepares = probeRecord(plugin, "prepare");
    ASSERT_EQ(prepares.size(), 2u);
    EXPECT_EQ(prepares[0], "prepare 48000 512 rate-now 48000 block-now 512");
    EXPECT_EQ(prepares[1], "prepare 96000 2048 rate-now 96000 block-now 2048");
    // Deactivation releases nothing and reset reaches nothing in the processor.
    plugin.plugin()->reset(plugin.plugin());
    EXPECT_TRUE(probeRecord(plugin, "release").empty());
    EXPECT_TRUE(probeRecord(plugin, "reset").empty());
}

TEST(AudioThreads, TheRealPluginRunsAFullSessionOnTheHostsThreads)
{
    TestHost::Config config;
    // Offers the host's thread-check extension, so the plugin can ask which thread it is on.
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(44100, 1, 512));
    // CLAP wants start, process and stop on the audio thread, while activate and deactivate belong
    // to the main thread. A failing ASSERT in here leaves the lambda, not the test.
    host.onAudioThread([&] {
        ASSERT_TRUE(plugin.startProcessing());
        EventList in;
        in.push(EventList::noteOn(10, 0, 48, 0.8));
        for (int block = 0; block < 20; ++block) {
            for (uint32_t c = 0; c < 2; ++c)
                plugin.input(0, c).assign(512, std::sin(0.01f * static_cast<float>(block + c)));
            // Block sizes alternate between 100 and 512 frames, both within the activated maximum.
            // The note goes in with block 0, where sample 10 lies inside the 100 frames.
            EXPECT_EQ(plugin.process(block % 2 ? 512 : 100, block == 0 ? &in : nullptr), CLAP_PROCESS_CONTINUE);
        }
        for (uint32_t c = 0; c < 2; ++c)
            for (float sample : plugin.output(0, c))
                ASSERT_TRUE(std::isfinite(sample));
        plugin.stopProcessing();
    });
    plugin.deactivate();
    // Destroyed by hand before the log is read, so that messages from the shutdown count as well.
    plugin.destroy();
    EXPECT_TRUE(host.logs().empty());
    for (const auto& log : host.logs())
        ADD_FAILURE() << log.message;
}

} // namespace
} // namespace murmex::abi
