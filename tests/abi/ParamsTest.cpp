// The parameter bridge: the host's parameter list, text conversion, host automation into the
// processor without echoes, and user edits back to the host with their gestures.
#include "AbiFixture.h"

#include <cmath>
#include <cstring>
#include <set>

namespace murmex::abi {
namespace {

// The framework's 32-bit string hash (31·h + c over the code points), as CLAP ids are made.
clap_id hashOf(const std::string& id)
{
    // Unsigned arithmetic wraps modulo 2^32, which is well defined and part of the hash. For
    // "volume" the last step is 31 · 112389803 + 101 = 3484083994, the id checked below. The loop
    // goes over bytes, which equal code points only for ASCII ids such as those in kParams.
    uint32_t hash = 0;
    for (unsigned char c : id)
        hash = 31u * hash + c;
    return hash;
}

// The id is hashed with its case kept, while the name is the text given to the host. They differ
// for subOscOctave, whose name is all lower case. Defaults are on the host's 0 to 1 scale.
struct ExpectedParam {
    const char* id;
    const char* name;
    double defaultValue;
};

// The plug-in's parameters in index order.
const std::vector<ExpectedParam> kParams = {
    {"unknown", "unknown", 0.0},           {"volume", "volume", 0.5},
    {"harmonics", "harmonics", 0.0},       {"noisevolume", "noisevolume", 0.0},
    {"pulsevolume", "pulsevolume", 0.0},   {"sawvolume", "sawvolume", 0.5},
    {"suboscvolume", "suboscvolume", 0.0}, {"osctranspose", "osctranspose", 0.0},
    {"subOscOctave", "suboscoctave", 0.0}, {"oscsync", "oscsync", 0.0},
    {"pulsetune", "pulsetune", 0.5},       {"sawtune", "sawtune", 0.5},
    {"pulsefinetune", "pulsefinetune", 0.5}, {"sawfinetune", "sawfinetune", 0.5},
    {"esserintensity", "esserintensity", 0.5}, {"polymode", "polymode", 1.0},
    {"portamento", "portamento", 0.0},     {"tune", "tune", 0.5},
    {"panic", "panic", 0.0},               {"inputmode", "inputmode", 0.0},
    {"chorus", "chorus", 0.0},             {"enveloperelease", "enveloperelease", 0.2},
    {"vocoderband00", "vocoderband00", 0.5}, {"vocoderband01", "vocoderband01", 0.5},
    {"vocoderband02", "vocoderband02", 0.5}, {"vocoderband03", "vocoderband03", 0.5},
    {"vocoderband04", "vocoderband04", 0.5}, {"vocoderband05", "vocoderband05", 0.5},
    {"vocoderband06", "vocoderband06", 0.5}, {"vocoderband07", "vocoderband07", 0.5},
    {"vocoderband08", "vocoderband08", 0.5}, {"vocoderband09", "vocoderband09", 0.5},
    {"vocoderband10", "vocoderband10", 0.5}, {"sidechain", "sidechain", 0.0},
};

class MurmexParams : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so tests can use params without
    // checking it. The plug-in is initialised here but not activated.
    void SetUp() override
    {
        ASSERT_TRUE(plugin.init());
        params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        ASSERT_NE(params, nullptr);
    }
    const clap_plugin* p() const { return plugin.plugin(); }
    std::string text(const char* id, double value, uint32_t size = 256)
    {
        char display[256];
        std::memset(display, 'x', sizeof(display));
        EXPECT_TRUE(params->value_to_text(p(), hashOf(id), value, display, size));
        // The 'x' fill exposes a missing terminator. If the string ends inside size, its own end
        // is looked at; if it runs on, display[size - 1] is, which then holds a non-zero byte and
        // fails the check.
        EXPECT_EQ(display[std::strlen(display) + 1 <= size ? std::strlen(display) : size - 1], '\0');
        return display;
    }

    // The host is declared before the plug-in that refers to it, so it is constructed first and
    // destroyed last.
    TestHost host;
    PluginInstance plugin{murmex(), host};
    const clap_plugin_params* params = nullptr;
};

TEST_F(MurmexParams, TheInfoTableListsAll34InIndexOrder)
{
    ASSERT_EQ(params->count(p()), 34u);
    // A fixed number pins hashOf itself, since the loop only compares the plug-in's ids with what
    // hashOf returns.
    EXPECT_EQ(hashOf("volume"), 3484083994u);
    std::set<void*> cookies;
    for (uint32_t i = 0; i < 34; ++i) {
        SCOPED_TRACE(kParams[i].id);
        clap_param_info info;
        // The non-zero filler makes a field that get_info leaves unwritten fail, even where the
        // expected value is 0 or an empty module.
        std::memset(&info, 0xab, sizeof(info));
        ASSERT_TRUE(params->get_info(p(), i, &info));
        EXPECT_EQ(info.id, hashOf(kParams[i].id));
        EXPECT_EQ(info.flags, static_cast<uint32_t>(CLAP_PARAM_IS_AUTOMATABLE));
        EXPECT_STREQ(info.name, kParams[i].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        // The tolerance leaves room for defaults held as float: 0.2f is about 3e-9 away from 0.2.
        EXPECT_NEAR(info.default_value, kParams[i].defaultValue, 1e-7);
        EXPECT_NE(info.cookie, nullptr);
        cookies.insert(info.cookie);
        double value = -1;
        ASSERT_TRUE(params->get_value(p(), info.id, &value));
        EXPECT_TRUE(value >= 0.0 && value <= 1.0);
    }
    EXPECT_EQ(cookies.size(), 34u);
    clap_param_info volume{};
    ASSERT_TRUE(params->get_info(p(), 1, &volume));
    EXPECT_EQ(volume.id, 3484083994u);
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(MurmexParams, ValueToTextFollowsEachDisplayRule)
{
    struct Case {
        const char* id;
        double value;
        const char* text;
    };
    // The semitone parameters show 24 · value - 12 cut towards zero: 0.52 gives 0.48 and shows 0,
    // 0.3 gives -4.8 and shows -4. Fine tuning and tune show 2 · value - 1 with two decimals, so
    // 0.75 becomes 0.50. The other cases here show the value itself.
    for (const Case& c : {Case{"volume", 0.5, "0.50"}, Case{"volume", 0.123, "0.12"}, Case{"enveloperelease", 1.0, "1.00"},
                          Case{"pulsetune", 0.0, "-12"}, Case{"pulsetune", 1.0, "12"}, Case{"sawtune", 0.52, "0"},
                          Case{"sawtune", 0.3, "-4"}, Case{"pulsefinetune", 0.0, "-1.00"}, Case{"tune", 0.75, "0.50"},
                          Case{"vocoderband10", 1.0, "1.00"}})
        EXPECT_EQ(text(c.id, c.value), c.text) << c.id << " " << c.value;
    // A 2-byte buffer holds the first byte and the terminator.
    EXPECT_EQ(text("pulsetune", 0.0, 2), "-");
    EXPECT_EQ(text("volume", 0.5, 3), "0.");
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(MurmexParams, WhatADisplayShowsTypesBackToTheSameDisplayForEveryParameter)
{
    // value -> text -> value -> text, as a host's text field and the reference validator do it.
    for (const auto& param : kParams) {
        for (int step = 0; step <= 200; ++step) {
            // Every third step is moved off the 0.005 grid, so the inputs also include values just
            // beside the display's rounding limits, such as 0.0051.
            const double value = step / 200.0 + (step % 3 == 1 ? 0.0001 : 0.0);
            const std::string shown = text(param.id, std::min(value, 1.0));
            double typed = -1.0;
            ASSERT_TRUE(params->text_to_value(p(), hashOf(param.id), shown.c_str(), &typed)) << param.id << " '" << shown << "'";
            ASSERT_GE(typed, 0.0);
            ASSERT_LE(typed, 1.0);
            // The texts are compared, not the values, because the display loses digits: 0.123
            // shows 0.12 and is read back as 0.12. What must hold is that reading and showing
            // again changes nothing.
            ASSERT_EQ(text(param.id, typed), shown) << param.id << " at " << value << " read back as " << typed;
        }
    }
}

TEST_F(MurmexParams, TypedTextIsReadThroughTheDisplayRuleClampedOrRefused)
{
    struct Case {
        const char* id;
        const char* typed;
        bool accepted;
        double value;
    };
    // Semitone text maps to the middle of the values that display it, away from edges where
    // rounding could tip it over: 5 gives 17.5 / 24, which is 5.5 semitones and shows 5; -5 gives
    // 6.5 / 24, or -5.5. 0 covers both sides and has its middle at 0.5. Numbers out of range are
    // clamped, even 1e99999, but the words inf and nan are refused.
    const Case cases[] = {
        {"volume", "0.25", true, 0.25},          {"volume", " 0.25 ", true, 0.25},
        {"chorus", "1", true, 1.0},              {"volume", "7", true, 1.0},
        {"volume", "-3e2", true, 0.0},           {"volume", "1e99999", true, 1.0},
        {"tune", "-0.98", true, 0.01},           {"tune", "0", true, 0.5},
        {"vocoderband04", "1.00", true, 1.0},    {"sawfinetune", "-5", true, 0.0},
        {"pulsetune", "-12", true, 0.0},         {"pulsetune", "12", true, 1.0},
        {"pulsetune", "30", true, 1.0},          {"sawtune", "0", true, 0.5},
        {"sawtune", "5", true, 17.5 / 24.0},     {"sawtune", "-5", true, 6.5 / 24.0},
        {"sawtune", "5.9", true, 17.5 / 24.0}, // the display truncates: 5.9 semitones shows, and sounds, as 5
        {"volume", "", false, 0.0},              {"volume", "abc", false, 0.0},
        {"volume", "nan", false, 0.0},           {"volume", "inf", false, 0.0},
        {"volume", "0.5abc", false, 0.0},        {"volume", "0.5 0.6", false, 0.0},
        {"volume", ".", false, 0.0},             {"volume", "1e", false, 0.0},
        {"tune", "-", false, 0.0},               {"volume", "0x10", false, 0.0},
    };
    for (const auto& c : cases) {
        // Refused text must leave the output untouched, which this start value makes visible.
        double value = -1.0;
        EXPECT_EQ(params->text_to_value(p(), hashOf(c.id), c.typed, &value), c.accepted) << c.id << " '" << c.typed << "'";
        if (c.accepted)
            EXPECT_NEAR(value, c.value, 1e-6) << c.id << " '" << c.typed << "'";
        else
            EXPECT_EQ(value, -1.0) << c.id << " '" << c.typed << "'";
    }
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(MurmexParams, AutomationInProcessIsAppliedAndNeverEchoed)
{
    // 44100 Hz is the engine's starting rate, so the first block re-selects no program.
    ASSERT_TRUE(plugin.activate(44100, 1, 512));
    ASSERT_TRUE(plugin.startProcessing());
    EventList in, out;
    in.push(EventList::paramValue(0, hashOf("volume"), 0.75));
    in.push(EventList::paramValue(5, hashOf("chorus"), 1.0));
    EXPECT_EQ(plugin.process(128, &in, &out), CLAP_PROCESS_CONTINUE);
    double value = 0;
    ASSERT_TRUE(params->get_value(p(), hashOf("volume"), &value));
    EXPECT_NEAR(value, 0.75, 1e-7);
    EXPECT_EQ(host.requestCallbackCount.load(), 2);
    plugin.onMainThread();
    // An echo could leave in the same block, in the next one, or at a flush after the main-thread
    // callbacks have run; out covers the first, out2 the other two.
    EventList out2;
    plugin.process(128, nullptr, &out2);
    params->flush(p(), EventList().in(), out2.out());
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(out2.size(), 0u);
    EXPECT_EQ(host.paramsRequestFlushCount.load(), 0);
}

TEST_F(MurmexParams, ProgramReselectionAfterARateChangeIsNotSentToTheHost)
{
    // At another rate than the engine's starting one, the first block re-applies the current
    // program on the audio thread; those announcements are not user edits.
    ASSERT_TRUE(plugin.activate(48000, 1, 512));
    ASSERT_TRUE(plugin.startProcessing());
    EventList first, second;
    plugin.process(128, nullptr, &first);
    // The second block is needed because anything queued while the first one ran would leave with
    // this one.
    plugin.process(128, nullptr, &second);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 0u);
    EXPECT_EQ(host.paramsRequestFlushCount.load(), 0);
}

// Host automation and user edits, observed in a recording processor.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plugin.init());
        params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        // The ids come from the plug-in's own table and not from hashOf, so the tests can address
        // a parameter by its index.
        for (uint32_t i = 0; i < 3; ++i) {
            clap_param_info info{};
            ASSERT_TRUE(params->get_info(plugin.plugin(), i, &info));
            ids.push_back(info.id);
        }
        ASSERT_TRUE(loadState(plugin, "cmd:clear"));
    }
    // Without an input list the plug-in gets an empty one, not a null pointer.
    void flush(EventList& out, const EventList* in = nullptr)
    {
        EventList none;
        params->flush(plugin.plugin(), in != nullptr ? in->in() : none.in(), out.out());
    }
    double value(uint32_t index)
    {
        double v = -1;
        EXPECT_TRUE(params->get_value(plugin.plugin(), ids[index], &v));
        return v;
    }

    TestHost host;
    PluginInstance plugin{probe(), host};
    const clap_plugin_params* params = nullptr;
    std::vector<clap_id> ids;
};

TEST_F(BridgeTest, HostValueReachesTheListenersOnlyAfterOnMainThread)
{
    ASSERT_TRUE(plugin.activate(48000, 1, 512));
    ASSERT_TRUE(plugin.startProcessing());
    EventList in, out;
    in.push(EventList::paramValue(0, ids[0], 0.875));
    plugin.process(64, &in, &out);
    // The processor sees the value within the block itself, while the listeners wait for
    // on_main_thread. 0.875 is exact in binary, so comparing it as text is reliable.
    EXPECT_EQ(field(probeRecord(plugin, "block")[0], "gain"), "0.875");
    EXPECT_TRUE(probeRecord(plugin, "heard").empty());
    EXPECT_EQ(host.requestCallbackCount.load(), 1);
    plugin.onMainThread();
    EXPECT_EQ(probeRecord(plugin, "heard"), std::vector<std::string>{"heard 0 0.875"});
    // Nothing comes back to the host, neither at the next block nor at a flush.
    plugin.process(64, nullptr, &out);
    plugin.stopProcessing();
    plugin.deactivate();
    flush(out);
    EXPECT_EQ(out.size(), 0u);
    EXPECT_EQ(host.paramsRequestFlushCount.load(), 0);
}

TEST_F(BridgeTest, AValueEqualToTheCurrentOneChangesAndQueuesNothing)
{
    EventList in, out;
    in.push(EventList::paramValue(0, ids[1], 0.25)); // the default
    flush(out, &in);
    // An unchanged value must not cost a callback request; the listener check after onMainThread
    // confirms that nothing was queued without one.
    EXPECT_EQ(host.requestCallbackCount.load(), 0);
    plugin.onMainThread();
    EXPECT_TRUE(probeRecord(plugin, "heard").empty());
    EXPECT_EQ(value(1), 0.25);
}

TEST_F(BridgeTest, FlushAppliesValuesAtOnceAndKeepsNotesForTheNextBlock)
{
    ASSERT_TRUE(plugin.activate(48000, 1, 512));
    ASSERT_TRUE(plugin.startProcessing());
    EventList in, out;
    // Flush has no block to place events in, so the value's time of 40 plays no part and it
    // applies at once. The note keeps its time of 7 until the next block.
    in.push(EventList::paramValue(40, ids[1], 0.5));
    in.push(EventList::noteOn(7, 1, 70, 1.0));
    flush(out, &in);
    EXPECT_EQ(value(1), 0.5);
    plugin.process(32);
    // 91 is note-on (0x90) on channel 1, 46 is key 70, and 7f is velocity 1.0 scaled to 127.
    EXPECT_EQ(probeRecord(plugin, "midi"), std::vector<std::string>{"midi pos=7 bytes=91467f"});
}

// The expected type decides which fields are checked; value is ignored for gestures, so callers
// pass 0 there.
void expectParamEvent(const EventList& out, uint32_t index, uint16_t type, clap_id id, double value)
{
    SCOPED_TRACE("event " + std::to_string(index));
    const auto* header = out.get(index);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->type, type);
    EXPECT_EQ(header->time, 0u);
    EXPECT_EQ(header->space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(header->flags, 0u);
    if (type == CLAP_EVENT_PARAM_VALUE) {
        const auto* event = out.getAs<clap_event_param_value>(index);
        EXPECT_EQ(header->size, sizeof(clap_event_param_value));
        EXPECT_EQ(event->param_id, id);
        EXPECT_EQ(event->cookie, nullptr);
        // In CLAP, -1 is the wildcard: the value applies to the whole parameter and not to one
        // note, port, channel or key.
        EXPECT_EQ(event->note_id, -1);
        EXPECT_EQ(event->port_index, -1);
        EXPECT_EQ(event->channel, -1);
        EXPECT_EQ(event->key, -1);
        EXPECT_NEAR(event->value, value, 1e-7);
    } else {
        EXPECT_EQ(header->size, sizeof(clap_event_param_gesture));
        EXPECT_EQ(out.getAs<clap_event_param_gesture>(index)->param_id, id);
    }
}

TEST_F(BridgeTest, UserEditLeavesAsGestureValuesGestureAtFlush)
{
    ASSERT_TRUE(loadState(plugin, "cmd:edit=1:0.125,0.5,0.625"));
    // One flush request per queued item: gesture begin, three values, gesture end.
    EXPECT_EQ(host.paramsRequestFlushCount.load(), 5);
    EventList out;
    flush(out);
    ASSERT_EQ(out.size(), 5u);
    expectParamEvent(out, 0, CLAP_EVENT_PARAM_GESTURE_BEGIN, ids[1], 0);
    expectParamEvent(out, 1, CLAP_EVENT_PARAM_VALUE, ids[1], 0.125);
    expectParamEvent(out, 2, CLAP_EVENT_PARAM_VALUE, ids[1], 0.5);
    expectParamEvent(out, 3, CLAP_EVENT_PARAM_VALUE, ids[1], 0.625);
    expectParamEvent(out, 4, CLAP_EVENT_PARAM_GESTURE_END, ids[1], 0);
    EventList again;
    flush(again);
    EXPECT_EQ(again.size(), 0u);
}

TEST_F(BridgeTest, UserEditLeavesWithTheNextBlockBeforeItsInputEvents)
{
    ASSERT_TRUE(plugin.activate(48000, 1, 512));
    ASSERT_TRUE(plugin.startProcessing());
    ASSERT_TRUE(loadState(plugin, "cmd:set=0:0.3"));
    EventList in, out;
    in.push(EventList::paramValue(0, ids[0], 0.9)); // the host's own value, applied after the drain
    plugin.process(16, &in, &out);
    // One event only: the set command brings no gesture, and the host's 0.9 is not sent back.
    // Since the edit is drained first, 0.9 is what remains in force.
    ASSERT_EQ(out.size(), 1u);
    expectParamEvent(out, 0, CLAP_EVENT_PARAM_VALUE, ids[0], 0.3);
    EXPECT_NEAR(value(0), 0.9, 1e-7);
}

TEST_F(BridgeTest, HostParamsExtensionDecidesTheFlushRequest)
{
    for (const Offer offer : {Offer::Withheld, Offer::Incomplete}) {
        TestHost::Config config;
        config.params = offer;
        TestHost otherHost(config);
        PluginInstance other(probe(), otherHost);
        ASSERT_TRUE(other.init());
        ASSERT_TRUE(loadState(other, "cmd:set=2:1"));
        EXPECT_EQ(otherHost.paramsRequestFlushCount.load(), 0);
        // Both offers suppress the flush request; only the incomplete one also produces a message.
        EXPECT_EQ(otherHost.countLogs("clap_host_params is partially implemented"), offer == Offer::Incomplete ? 1 : 0);
        // The edit still leaves with the next flush.
        EventList out;
        other.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(other.plugin(), EventList().in(), out.out());
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST_F(BridgeTest, AFullUIQueueDropsTheNewestEditsWithoutHarm)
{
    ASSERT_TRUE(loadState(plugin, "cmd:spam=2:70000"));
    EventList out;
    flush(out);
    // The queue holds 65535 events, so 4465 of the 70000 edits are dropped.
    ASSERT_EQ(out.size(), 65535u);
    // The values count up modulo 1000 and show which edits survived: event 65534 carries 0.534 and
    // event 0 carries 0. Had the oldest been dropped, event 0 would be edit 4465 with 0.465.
    for (uint32_t i : {0u, 1u, 999u, 65534u})
        expectParamEvent(out, i, CLAP_EVENT_PARAM_VALUE, ids[2], static_cast<float>(i % 1000) / 1000.0f);
    // Once drained, the queue must take edits again after the overflow.
    ASSERT_TRUE(loadState(plugin, "cmd:set=2:0"));
    EventList next;
    flush(next);
    ASSERT_EQ(next.size(), 1u);
    expectParamEvent(next, 0, CLAP_EVENT_PARAM_VALUE, ids[2], 0.0);
}

TEST_F(BridgeTest, RefusedOutputEventsAreLostNotRetried)
{
    ASSERT_TRUE(loadState(plugin, "cmd:set=0:0.5"));
    EventList full;
    full.acceptPushes = false;
    flush(full);
    // One attempt was made and the edit left the queue with it, so the later flush has nothing to
    // send.
    EXPECT_EQ(full.refusedPushes, 1);
    EventList out;
    flush(out);
    EXPECT_EQ(out.size(), 0u);
}

TEST(AudioThreads, AnnouncementsFromTheAudioThreadNeverReachTheUIQueue)
{
    // The processor re-announcing a value from inside its block (as after a rate change) is not a
    // user edit; with or without the host's thread check it must not be queued for the host.
    for (const Offer threadCheck : {Offer::Withheld, Offer::Offered}) {
        TestHost::Config config;
        config.threadCheck = threadCheck;
        TestHost otherHost(config);
        PluginInstance other(probe(), otherHost);
        ASSERT_TRUE(other.init());
        ASSERT_TRUE(other.activate(48000, 1, 512));
        ASSERT_TRUE(loadState(other, "cmd:announce-on-audio-thread"));
        EventList first, second;
        otherHost.onAudioThread([&] {
            ASSERT_TRUE(other.startProcessing());
            other.process(32, nullptr, &first);
            other.process(32, nullptr, &second);
        });
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(second.size(), 0u);
        EXPECT_EQ(otherHost.paramsRequestFlushCount.load(), 0);
        // The activation and the audio calls are on their proper threads, so the offered check
        // must stay silent as well.
        EXPECT_TRUE(otherHost.logs().empty());
    }
}

} // namespace
} // namespace murmex::abi
