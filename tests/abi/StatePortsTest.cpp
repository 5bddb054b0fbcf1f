// The state extension (the processor's bytes, unframed, through any kind of stream), the audio and
// note ports, latency, tail and render mode.
#include "AbiFixture.h"

#include <cstdio>
#include <cstring>
#include <set>

namespace murmex::abi {
namespace {

// Returns up to 16 leading bytes as hex, or fewer if there are fewer, which is the form the tests
// expect in the probe's loaded records.
std::string hex16(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < bytes.size() && i < 16; ++i) {
        std::snprintf(digits, sizeof(digits), "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// Two probes share one host: source is saved from, target is loaded into. The probe's state is its
// own record, so the tests can see exactly which bytes reached the target.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(source.init());
        ASSERT_TRUE(target.init());
        // The extension's functions take the plugin as an argument, so this one table serves
        // source and target alike.
        state = source.extension<clap_plugin_state>(CLAP_EXT_STATE);
        ASSERT_NE(state, nullptr);
        // Gives the source a record of some length to save.
        ASSERT_TRUE(source.activate(44100, 1, 256));
        source.deactivate();
        ASSERT_TRUE(source.activate(48000, 1, 256));
        source.deactivate();
        // The loaded records are compared exactly, so the target must start with none.
        ASSERT_TRUE(loadState(target, "cmd:clear"));
    }
    // Saves into an unlimited memory stream. A failed save is reported as a non-fatal failure, and
    // the bytes written so far are still returned.
    std::vector<uint8_t> save(const PluginInstance& plugin)
    {
        MemoryOutputStream out;
        EXPECT_TRUE(state->save(plugin.plugin(), out.stream()));
        return out.bytes;
    }
    std::vector<std::string> loads() { return probeRecord(target, "loaded"); }

    TestHost host;
    PluginInstance source{probe(), host};
    PluginInstance target{probe(), host};
    const clap_plugin_state* state = nullptr;
};

// The target must see the same length and the same first bytes that the source wrote, with no
// header added on the way. Saving the source again must give equal bytes.
TEST_F(StateTest, SavedBytesReachTheNextProcessorUnchanged)
{
    const auto bytes = save(source);
    ASSERT_GT(bytes.size(), 32u);
    MemoryInputStream in(bytes);
    EXPECT_TRUE(state->load(target.plugin(), in.stream()));
    EXPECT_EQ(loads(), std::vector<std::string>{"loaded " + std::to_string(bytes.size()) + " " + hex16(bytes)});
    EXPECT_EQ(save(source), bytes); // saving changes nothing
}

// A CLAP stream may take fewer bytes than it was offered, so the save has to continue from where
// the last write ended.
TEST_F(StateTest, ASaveStreamTakingTenBytesPerCallGetsEverythingInOrder)
{
    const auto whole = save(source);
    MemoryOutputStream out;
    out.maxBytesPerCall = 10;
    EXPECT_TRUE(state->save(source.plugin(), out.stream()));
    EXPECT_EQ(out.bytes, whole);
    // Ten bytes per call, rounded up: 95 bytes would need (95 + 9) / 10 = 10 calls. A higher count
    // would mean wasted writes.
    EXPECT_EQ(out.calls, static_cast<int>((whole.size() + 9) / 10));
}

TEST_F(StateTest, FailingOrStalledSaveStreamsEndFalse)
{
    MemoryOutputStream failing;
    failing.mode = host::StreamMode::Failing;
    EXPECT_FALSE(state->save(source.plugin(), failing.stream()));
    // An error ends the save at once; the write isn't tried again.
    EXPECT_EQ(failing.calls, 1);

    MemoryOutputStream failsLater;
    failsLater.mode = host::StreamMode::FailAfter;
    // Two calls of five bytes succeed before the error, which gives the 10 bytes checked below.
    failsLater.failAfterCalls = 2;
    failsLater.maxBytesPerCall = 5;
    EXPECT_FALSE(state->save(source.plugin(), failsLater.stream()));
    EXPECT_EQ(failsLater.bytes.size(), 10u); // what was written stays written

    MemoryOutputStream stalled;
    // This stream accepts nothing but reports no error. The save must give up after a limited
    // number of tries, or it would hang the host.
    stalled.mode = host::StreamMode::ZeroForever;
    EXPECT_FALSE(state->save(source.plugin(), stalled.stream()));
    EXPECT_GE(stalled.calls, 1);
    EXPECT_LE(stalled.calls, 1000);
}

// However little a read returns, the next one asks for 256 bytes again, and the data reaches the
// processor as a single load of 1000 bytes.
TEST_F(StateTest, LoadReadsIn256ByteStepsFromAnyStream)
{
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>('a' + i % 26);
    struct Case {
        const char* name;
        uint64_t maxBytesPerCall;
    };
    // Without a limit, the 1000 bytes arrive as three full reads of 256 and one of 232. The other
    // two rows force many short reads that have to be joined.
    for (const Case& c : {Case{"whole", UINT64_MAX}, Case{"piecewise, 7 bytes a call", 7}, Case{"one byte a call", 1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loadState(target, "cmd:clear"));
        MemoryInputStream in(bytes);
        in.maxBytesPerCall = c.maxBytesPerCall;
        EXPECT_TRUE(state->load(target.plugin(), in.stream()));
        EXPECT_EQ(loads(), std::vector<std::string>{"loaded 1000 " + hex16(bytes)});
        for (uint64_t requested : in.requestedSizes)
            ASSERT_EQ(requested, 256u);
    }
}

// A load succeeds if at least one byte arrived, even when the stream then fails. With no bytes at
// all it returns false, and the processor keeps what it had.
TEST_F(StateTest, AnEmptyLoadIsRefusedAndFailingStreamsDeliverWhatTheyGave)
{
    // Nothing to load: the processor is not called and the host hears that nothing loaded.
    MemoryInputStream empty;
    EXPECT_FALSE(state->load(target.plugin(), empty.stream()));
    EXPECT_TRUE(loads().empty());
    EXPECT_EQ(empty.calls, 1);

    ASSERT_TRUE(loadState(target, "cmd:clear"));
    std::vector<uint8_t> bytes(600, 'z');
    MemoryInputStream failsLater(bytes);
    failsLater.mode = host::StreamMode::FailAfter;
    // Two reads of 256 bytes succeed, so 512 of the 600 bytes reach the processor and the
    // remaining 88 are lost with the error.
    failsLater.failAfterCalls = 2;
    EXPECT_TRUE(state->load(target.plugin(), failsLater.stream()));
    EXPECT_EQ(loads(), std::vector<std::string>{"loaded 512 " + hex16(bytes)});

    ASSERT_TRUE(loadState(target, "cmd:clear"));
    MemoryInputStream failing(bytes);
    failing.mode = host::StreamMode::Failing;
    EXPECT_FALSE(state->load(target.plugin(), failing.stream()));
    EXPECT_TRUE(loads().empty());
    // Neither an empty nor a failing stream may cause a log message; the loop prints the text of
    // any that appears.
    for (const auto& log : host.logs())
        ADD_FAILURE() << log.message;
}

// Saves one instance, loads the result into a second and saves that again. All three outputs,
// including the one written in ten-byte pieces, must agree.
TEST(MurmexState, ARoundTripGivesTheSameBytesAndTheHostRereadsTheValuesOnce)
{
    TestHost host;
    PluginInstance a(murmex(), host), b(murmex(), host);
    ASSERT_TRUE(a.init());
    ASSERT_TRUE(b.init());
    const auto saved = savedState(a);
    ASSERT_FALSE(saved.empty());
    MemoryOutputStream tenAtATime;
    tenAtATime.maxBytesPerCall = 10;
    ASSERT_TRUE(a.extension<clap_plugin_state>(CLAP_EXT_STATE)->save(a.plugin(), tenAtATime.stream()));
    EXPECT_EQ(std::string(tenAtATime.bytes.begin(), tenAtATime.bytes.end()), saved);
    // Both instances report to the same host and may already have raised its counters, so the
    // checks measure from here.
    const int rescansBefore = host.paramsRescanCount.load();
    const int callbacksBefore = host.requestCallbackCount.load();
    ASSERT_TRUE(loadState(b, saved));
    EXPECT_EQ(savedState(b), saved);
    // The load restores values, it does not edit them: the host is asked to reread them, once,
    // from its next main-thread callback (never from inside the load), and hears no parameter
    // events at its next flush.
    EXPECT_EQ(host.paramsRescanCount.load(), rescansBefore);
    EXPECT_GT(host.requestCallbackCount.load(), callbacksBefore);
    b.onMainThread();
    // The second call must find nothing left to do; the count below would be 2 if the request were
    // not cleared after the first.
    b.onMainThread();
    EXPECT_EQ(host.paramsRescanCount.load() - rescansBefore, 1);
    EXPECT_EQ(host.lastRescanFlags.load(), static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    EventList out;
    // The temporary input list lives until the end of this statement, which covers the whole flush
    // call.
    b.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(b.plugin(), EventList().in(), out.out());
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(host.paramsRequestFlushCount.load(), 0);
    EXPECT_TRUE(host.logs().empty());
}

// Sends a value as automation, then follows it from a processed block through the saved state into
// a second instance.
TEST(MurmexState, HostAutomationReachesTheEngineAndSoTheSavedProgram)
{
    // The engine stores every value it applies into the current program, so a saved state shows
    // whether a host value reached it. Loaded into a fresh instance, the value comes back.
    TestHost host;
    PluginInstance a(murmex(), host), b(murmex(), host);
    ASSERT_TRUE(a.init());
    ASSERT_TRUE(b.init());
    ASSERT_TRUE(a.activate(44100, 1, 512));
    ASSERT_TRUE(a.startProcessing());
    const auto* params = a.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    clap_param_info volume{};
    ASSERT_TRUE(params->get_info(a.plugin(), 1, &volume));
    EventList in;
    // 0.0625 is a power of two, so it survives conversion to float and back and can be compared
    // exactly at the end.
    in.push(EventList::paramValue(0, volume.id, 0.0625));
    a.process(64, &in);
    ASSERT_TRUE(loadState(b, savedState(a)));
    double value = -1;
    ASSERT_TRUE(params->get_value(b.plugin(), volume.id, &value));
    EXPECT_EQ(value, 0.0625);
}

// Checks each port's description against the processor's buses. The main input and output name
// each other as in-place pair, 32768 with 1, which tells the host that they may share a buffer.
// The side-chain has no partner.
TEST(Ports, AudioPortsDescribeTheProcessorsBuses)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* ports = plugin.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->count(plugin.plugin(), true), 2u);
    EXPECT_EQ(ports->count(plugin.plugin(), false), 1u);
    struct Expected {
        bool isInput;
        uint32_t index;
        clap_id id;
        const char* name;
        uint32_t flags;
        clap_id inPlacePair;
    };
    for (const Expected& e : {Expected{true, 0, 32768, "Input", CLAP_AUDIO_PORT_IS_MAIN, 1},
                              Expected{true, 1, 32769, "Sidechain", 0, CLAP_INVALID_ID},
                              Expected{false, 0, 1, "Output", CLAP_AUDIO_PORT_IS_MAIN, 32768}}) {
        SCOPED_TRACE(e.name);
        clap_audio_port_info info;
        // Fills the struct with a pattern first, so a field the plugin leaves unset shows up as a
        // wrong value, not as a harmless zero.
        std::memset(&info, 0xcd, sizeof(info));
        ASSERT_TRUE(ports->get(plugin.plugin(), e.index, e.isInput, &info));
        EXPECT_EQ(info.id, e.id);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.channel_count, 2u);
        ASSERT_NE(info.port_type, nullptr);
        EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
        EXPECT_EQ(info.in_place_pair, e.inPlacePair);
    }
    EXPECT_TRUE(host.logs().empty());
}

// The note port offers and prefers the MIDI dialect alone, which tells the host to send its notes
// as raw MIDI.
TEST(Ports, OneMidiNoteInputAndNoNoteOutput)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* ports = plugin.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->count(plugin.plugin(), true), 1u);
    EXPECT_EQ(ports->count(plugin.plugin(), false), 0u);
    clap_note_port_info info;
    std::memset(&info, 0xcd, sizeof(info));
    ASSERT_TRUE(ports->get(plugin.plugin(), 0, true, &info));
    EXPECT_EQ(info.id, 32u);
    EXPECT_EQ(info.supported_dialects, static_cast<uint32_t>(CLAP_NOTE_DIALECT_MIDI));
    EXPECT_EQ(info.preferred_dialect, static_cast<uint32_t>(CLAP_NOTE_DIALECT_MIDI));
    EXPECT_STREQ(info.name, "JUCE Note Input");
}

// Latency and tail are read before activation and again at 96000, because a host may ask at either
// time and must get the same answer.
TEST(OtherExtensions, LatencyTailAndRender)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* latency = plugin.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    const auto* tail = plugin.extension<clap_plugin_tail>(CLAP_EXT_TAIL);
    const auto* render = plugin.extension<clap_plugin_render>(CLAP_EXT_RENDER);
    ASSERT_NE(latency, nullptr);
    ASSERT_NE(tail, nullptr);
    ASSERT_NE(render, nullptr);
    // The vocoder's analysis frame delays the output by 512 samples at every rate.
    EXPECT_EQ(latency->get(plugin.plugin()), 512u);
    EXPECT_EQ(tail->get(plugin.plugin()), 0u);
    ASSERT_TRUE(plugin.activate(96000, 1, 256));
    EXPECT_EQ(latency->get(plugin.plugin()), 512u);
    EXPECT_EQ(tail->get(plugin.plugin()), 0u);
    EXPECT_FALSE(render->has_hard_realtime_requirement(plugin.plugin()));
    // Switches to offline and back; both modes must be accepted while the plugin is active.
    EXPECT_TRUE(render->set_mode(plugin.plugin(), CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set_mode(plugin.plugin(), CLAP_RENDER_REALTIME));
    EXPECT_TRUE(host.logs().empty());
}

// Uses the probe to show that the extension passes the processor's own latency through, here 333,
// and that each mode change reaches the processor in order.
TEST(OtherExtensions, LatencyAndRenderModeReachTheProcessor)
{
    TestHost host;
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    EXPECT_EQ(plugin.extension<clap_plugin_latency>(CLAP_EXT_LATENCY)->get(plugin.plugin()), 333u);
    const auto* render = plugin.extension<clap_plugin_render>(CLAP_EXT_RENDER);
    EXPECT_TRUE(render->set_mode(plugin.plugin(), CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set_mode(plugin.plugin(), CLAP_RENDER_REALTIME));
    // Offline arrives as 1 and realtime as 0. The list has a name because the comma between its
    // braces would split the macro's arguments.
    const std::vector<std::string> expected = {"non-realtime 1", "non-realtime 0"};
    EXPECT_EQ(probeRecord(plugin, "non-realtime"), expected);
}

} // namespace
} // namespace murmex::abi
