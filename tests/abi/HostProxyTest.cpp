// The plug-in base and its host proxy: extension look-up, thread checks, the idle timer and the
// main-thread callback queue.
#include "AbiFixture.h"

namespace murmex::abi {
namespace {

// A look-up must match the whole id: "clap.param" is "clap.params" short of one letter and has to
// give null. A record returned for an id the plug-in does not serve would make a host call through
// the wrong struct.
TEST(ExtensionLookup, OffersExactlyTheInstancesExtensions)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* p = plugin.plugin();
    for (const char* id : {"clap.state", "clap.render", "clap.latency", "clap.audio-ports", "clap.params",
                           "clap.note-ports", "clap.timer-support", "clap.gui", "clap.tail"})
        EXPECT_NE(p->get_extension(p, id), nullptr) << id;
    for (const char* id : {"clap.state-context.draft/1", "clap.preset-load.draft/0", "clap.track-info.draft/0",
                           "clap.quick-controls.draft/0", "clap.note-name", "clap.thread-pool", "clap.posix-fd-support",
                           "clap.voice-info", "clap.audio-ports-config", "clap.unknown", "clap.param", ""})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    // The records are the base's static tables: every instance gets the same one.
    TestHost otherHost;
    PluginInstance other(murmex(), otherHost);
    ASSERT_TRUE(other.init());
    EXPECT_EQ(other.extension<void>(CLAP_EXT_PARAMS), plugin.extension<void>(CLAP_EXT_PARAMS));
    EXPECT_TRUE(host.logs().empty());
}

// Runs a whole correct session: main-thread calls on the test thread, audio calls on the host's
// audio thread. Then a few calls on the wrong thread.
void runSessionWithWrongThreadCalls(TestHost& host, PluginInstance& plugin)
{
    // The plug-in must come in uninitialised. A failed ASSERT returns from this helper only, so
    // the caller carries on with its own checks. On success the plug-in is left active and
    // processing, which matters to a caller that deactivates it afterwards.
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(48000, 32, 256));
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    host.onAudioThread([&] {
        EXPECT_TRUE(plugin.startProcessing());
        EXPECT_EQ(plugin.process(64), CLAP_PROCESS_CONTINUE);
        // Each temporary EventList lives until the end of the full expression, so the pointers
        // from in() and out() stay valid while flush runs.
        params->flush(plugin.plugin(), EventList().in(), EventList().out());
        plugin.stopProcessing();
    });
    plugin.deactivate();
    // The right thread for flush depends on the state: audio while active, main once deactivated.
    // The same call is therefore correct here and wrong at the end of this function, where the
    // plug-in is active again.
    params->flush(plugin.plugin(), EventList().in(), EventList().out());
    EXPECT_TRUE(host.logs().empty());
    for (const auto& log : host.logs())
        ADD_FAILURE() << log.message;

    // Wrong threads: a process on the main thread, an activation on the audio thread.
    host.onAudioThread([&] { EXPECT_TRUE(plugin.activate(48000, 32, 256)); });
    // The activation from the audio thread returned true, so the plug-in is active; this call and
    // the next two belong on the audio thread but come from the test thread.
    EXPECT_TRUE(plugin.startProcessing());
    EXPECT_EQ(plugin.process(64), CLAP_PROCESS_CONTINUE);
    params->flush(plugin.plugin(), EventList().in(), EventList().out());
}

TEST(HostThreads, CompleteCheckReportsWrongThreadsAndLetsTheCallsProceed)
{
    TestHost::Config config;
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(probe(), host);
    runSessionWithWrongThreadCalls(host, plugin);
    const auto logs = host.logs();
    const std::vector<std::string> expected = {
        "Host called the method clap_plugin.activate() on wrong thread! It must be called on main thread!",
        "Host called the method clap_plugin.start_processing() on wrong thread! It must be called on audio thread!",
        "Host called the method clap_plugin.process() on wrong thread! It must be called on audio thread!",
        "Host called the method clap_plugin_params.flush() on wrong thread! It must be called on audio thread!",
    };
    ASSERT_EQ(logs.size(), expected.size());
    for (size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i].message, expected[i]);
        EXPECT_EQ(logs[i].severity, CLAP_LOG_HOST_MISBEHAVING);
    }
    EXPECT_EQ(probeRecord(plugin, "block").size(), 2u); // the wrong-thread process still ran
}

// An incomplete thread check counts as none and is not logged, unlike incomplete timer support,
// which gets a "partially implemented" message.
TEST(HostThreads, PartialOrAbsentCheckNeverReports)
{
    for (const Offer offer : {Offer::Incomplete, Offer::Withheld}) {
        TestHost::Config config;
        config.threadCheck = offer;
        TestHost host(config);
        PluginInstance plugin(probe(), host);
        runSessionWithWrongThreadCalls(host, plugin);
        EXPECT_TRUE(host.logs().empty());
    }
}

TEST(HostThreads, WithoutGetExtensionTheHostOffersNothing)
{
    TestHost::Config config;
    config.getExtension = false;
    // This offer has no effect here, because get_extension is the plug-in's way to every host
    // extension.
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(probe(), host);
    // The capture has to start before the session: without the host's log extension, messages go
    // to std::cerr, and the comparison below covers everything written from here on.
    CapturedStream err(std::cerr);
    runSessionWithWrongThreadCalls(host, plugin);
    // The session ends with the plug-in active, so the first deactivate is valid and only the
    // second one is answered with the message.
    plugin.deactivate();
    plugin.deactivate();
    // No thread messages and no timer; the one host error goes to standard error.
    EXPECT_EQ(err.text(), "The plugin was deactivated twice.\n");
    EXPECT_TRUE(host.timerRegistrations.empty());
    plugin.destroy();
    EXPECT_TRUE(host.timerUnregistrations.empty());
}

TEST(HostThreads, ALyingHostIsReportedOnEveryCheckedCall)
{
    TestHost::Config config;
    config.threadCheck = Offer::Offered;
    // The test thread is the main thread, yet this host's check denies it. Init still returns
    // true: a failed check is reported and does not block the call.
    config.lyingThreadCheck = true;
    TestHost host(config);
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    plugin.onMainThread();
    // The order follows the calls: init is checked, then its timer registration; on_main_thread is
    // checked, then the run of the callback queue. The severity names the culprit:
    // HOST_MISBEHAVING for a call into the plug-in, PLUGIN_MISBEHAVING for a call made by the
    // plug-in's own side.
    const std::vector<std::pair<std::string, clap_log_severity>> expected = {
        {"Host called the method clap_plugin.init() on wrong thread! It must be called on main thread!", CLAP_LOG_HOST_MISBEHAVING},
        {"Plugin called the method clap_host_timer_support.register_timer() on wrong thread! It must be called on main thread!",
         CLAP_LOG_PLUGIN_MISBEHAVING},
        {"Host called the method clap_plugin.on_main_thread() on wrong thread! It must be called on main thread!", CLAP_LOG_HOST_MISBEHAVING},
        {"plugin called runCallbacksOnMainThread(), but not on the main thread!", CLAP_LOG_PLUGIN_MISBEHAVING},
    };
    const auto logs = host.logs();
    ASSERT_EQ(logs.size(), expected.size());
    for (size_t i = 0; i < logs.size(); ++i) {
        EXPECT_EQ(logs[i].message, expected[i].first);
        EXPECT_EQ(logs[i].severity, expected[i].second);
    }
}

TEST(Timer, RegisteredAtInitForTwentyMsAndUnregisteredAtDestroy)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_EQ(host.timerRegistrations.size(), 1u);
    EXPECT_EQ(host.timerRegistrations[0].periodMs, 20u);
    const auto* timer = plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    ASSERT_NE(timer, nullptr);
    for (int i = 0; i < 3; ++i)
        timer->on_timer(plugin.plugin(), host.timerRegistrations[0].id); // pumps the framework's messages
    EXPECT_TRUE(host.timerUnregistrations.empty());
    plugin.destroy();
    ASSERT_EQ(host.timerUnregistrations.size(), 1u);
    EXPECT_EQ(host.timerUnregistrations[0], host.timerRegistrations[0].id);
    EXPECT_TRUE(host.logs().empty());
}

TEST(Timer, PartialTimerSupportIsReportedAtInitAndDestroy)
{
    TestHost::Config config;
    config.timerSupport = Offer::Incomplete;
    TestHost host(config);
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    plugin.destroy();
    EXPECT_TRUE(host.timerRegistrations.empty());
    EXPECT_TRUE(host.timerUnregistrations.empty());
    // The log is read after destroy, so it holds one message from init and one from destroy.
    const auto logs = host.logs();
    ASSERT_EQ(logs.size(), 2u);
    for (const auto& log : logs) {
        EXPECT_EQ(log.message, "clap_timer_support is partially implemented");
        EXPECT_EQ(log.severity, CLAP_LOG_HOST_MISBEHAVING);
    }
}

TEST(MainThreadCallbacks, QueuedNotificationsRunInOrderOnMainThread)
{
    // Without a thread check the instance cannot know it is on the main thread, so every
    // processor notification waits for on_main_thread; so does the values rescan for a program
    // change made by a state load (hosts restore their own values after the load returns).
    TestHost host;
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(loadState(plugin, "cmd:changed=latency,program,state,info"));
    EXPECT_EQ(host.requestCallbackCount.load(), 4);
    EXPECT_TRUE(host.calls().empty());
    plugin.onMainThread();
    // This is not the command's order: program is named second, but its values rescan (flag 1)
    // comes last, after latency, state and info. The info change asks for values, text and info
    // together, flags 1 + 2 + 4, hence 7.
    const std::vector<std::string> expected = {"latency.changed", "state.mark_dirty", "params.rescan 7", "params.rescan 1"};
    EXPECT_EQ(host.calls(), expected);
    plugin.onMainThread();
    EXPECT_EQ(host.calls().size(), 4u); // each ran once
}

TEST(MainThreadCallbacks, ACallbackQueuedByACallbackRunsInTheSameCall)
{
    TestHost host;
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    bool reentered = false;
    host.onCall = [&](const std::string& call) {
        if (call == "latency.changed" && !reentered) {
            reentered = true;
            // This load runs while the queue is being worked through, so the queue has to accept
            // entries during a callback. Its mark_dirty is expected from the single onMainThread
            // call below, ahead of the rescan that the outer load caused.
            EXPECT_TRUE(loadState(plugin, "cmd:changed=state"));
        }
    };
    ASSERT_TRUE(loadState(plugin, "cmd:changed=latency,program"));
    plugin.onMainThread();
    const std::vector<std::string> expected = {"latency.changed", "state.mark_dirty", "params.rescan 1"};
    EXPECT_EQ(host.calls(), expected);
    // The hook refers to a local that is destroyed before the plug-in and the host, so it is
    // removed before their destructors run.
    host.onCall = nullptr;
}

TEST(MainThreadCallbacks, OnTheMainThreadWithACompleteCheckTheyRunAtOnce)
{
    TestHost::Config config;
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(loadState(plugin, "cmd:changed=latency"));
    EXPECT_EQ(host.calls(), std::vector<std::string>{"latency.changed"});
    // The host confirms the main thread, so latency.changed was called inside loadState and no
    // callback was requested.
    EXPECT_EQ(host.requestCallbackCount.load(), 0);
}

TEST(MainThreadCallbacks, MissingOrPartialHostExtensionsAreSkipped)
{
    TestHost::Config config;
    // The two kinds of gap differ in the log only: a withheld extension is skipped silently, an
    // incomplete one with a message. That gives two messages for three changes, state before
    // params because the program's rescan runs last.
    config.latency = Offer::Withheld;
    config.params = Offer::Incomplete;
    config.state = Offer::Incomplete;
    TestHost host(config);
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(loadState(plugin, "cmd:changed=latency,program,state"));
    plugin.onMainThread();
    EXPECT_TRUE(host.calls().empty());
    const auto logs = host.logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].message, "clap_host_state is partially implemented");
    EXPECT_EQ(logs[1].message, "clap_host_params is partially implemented");
}

TEST(MainThreadCallbacks, DestroyRunsCallbacksStillQueuedButTheyDoNothing)
{
    TestHost host;
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(loadState(plugin, "cmd:changed=latency,state"));
    // No thread check is offered and on_main_thread is not called, so both notifications are still
    // queued when destroy begins. Neither may turn into a call to the host.
    plugin.destroy();
    EXPECT_TRUE(host.calls().empty());
}

} // namespace
} // namespace murmex::abi
