// Every host-call check: the call sequence, the exact message and severity, and the outcome
// (reported and carried on, or refused).
#include "AbiFixture.h"

#include <functional>

namespace murmex::abi {
namespace {

// Plays wrong sequences of host calls against a plug-in instance and compares what gets reported
// with the exact expected text. A table pairs each sequence with its messages; one loop gives
// every entry a new host and a newly initialised instance, runs the sequence, then compares the
// host's log with the list in order, so a surplus message fails as surely as an absent one.
// Entries share no state and can be added or moved freely, but the calls inside an entry must keep
// the order of its messages. Separate tests cover what the table's setup rules out: calls before
// init, a host without a usable log, and null plug-in pointers.
constexpr clap_log_severity kHost = CLAP_LOG_HOST_MISBEHAVING;

// What a sequence gets to work with. It holds references only, so the host and the instance must
// outlive it; the loop declares both before it in the same scope.
struct Ctx {
    TestHost& host;
    PluginInstance& plugin;
    const clap_plugin* p() const { return plugin.plugin(); }
    const clap_plugin_params* params() const { return plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS); }
    const clap_plugin_gui* gui() const { return plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI); }
    // Gives sequences an id that passes the id check, so that a later check on the pointer or the
    // buffer is the one that refuses. It uses EXPECT because ASSERT returns without a value and
    // would not compile in a function that returns one.
    clap_id firstParamId() const
    {
        clap_param_info info{};
        EXPECT_TRUE(params()->get_info(p(), 0, &info));
        return info.id;
    }
    // The probe records each prepareToPlay.
    std::vector<std::string> prepares() const { return probeRecord(plugin, "prepare "); }
};

// An entry may leave out the severity, which then is the host's misbehaviour. The one severity
// applies to all messages of the entry, so a sequence that mixes severities needs two entries.
struct CheckCase {
    const char* name;
    // The void return type is what allows ASSERT macros inside the sequences. A failed ASSERT
    // leaves only the sequence; the loop still goes on to compare the log.
    std::function<void(Ctx&)> calls; // runs the sequence and checks its outcome
    std::vector<std::string> messages; // every message logged, in order
    clap_log_severity severity = kHost;
};

const std::vector<CheckCase>& cases()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the loop.
    static const std::vector<CheckCase> table = {
        {"activate twice, same rate: reported, activated again without deactivation",
         [](Ctx& c) {
             ASSERT_TRUE(c.plugin.activate(48000, 32, 512));
             EXPECT_TRUE(c.plugin.activate(48000, 32, 512));
             // Two records show that the repeated call reached the processor again and was not
             // merely answered with true.
             EXPECT_EQ(c.prepares().size(), 2u);
         },
         {"Plugin was activated twice"}},
        {"activate twice, other rate: reported, deactivated, activated at the new rate",
         [](Ctx& c) {
             ASSERT_TRUE(c.plugin.activate(48000, 32, 512));
             EXPECT_TRUE(c.plugin.activate(44100, 32, 512));
             const auto prepares = c.prepares();
             // Stops here unless there are two records, because the next line reads the second
             // one.
             ASSERT_EQ(prepares.size(), 2u);
             // Searching backwards from position 0 can match only at the start, so this tests for
             // a prefix: the record must begin with the new rate and the maximum block size, and
             // whatever follows is left open.
             EXPECT_EQ(prepares[1].rfind("prepare 44100 512", 0), 0u) << prepares[1];
             c.plugin.deactivate(); // active again, so no "deactivated twice"
         },
         {"Plugin was activated twice",
          "The plugin was activated twice and with different sample rates: 48000 and 44100. The host must deactivate "
          "the plugin first.\nSimulating deactivation."}},
        {"activate with rate 0: refused",
         [](Ctx& c) {
             EXPECT_FALSE(c.plugin.activate(0, 32, 512));
             // The refusal has to come before the processor is prepared; a false result alone
             // would not show that.
             EXPECT_TRUE(c.prepares().empty());
         },
         {"The plugin was activated with an invalid sample rates: 0"}},
        {"activate with a negative rate: refused",
         [](Ctx& c) { EXPECT_FALSE(c.plugin.activate(-44100.5, 32, 512)); },
         {"The plugin was activated with an invalid sample rates: -44100.5"}},
        {"activate with minimum 0: refused",
         [](Ctx& c) {
             EXPECT_FALSE(c.plugin.activate(44100, 0, 512));
             EXPECT_TRUE(c.prepares().empty());
         },
         {"The plugin was activated with an invalid minimum frame count: 0"}},
        {"activate with maximum above INT32_MAX: refused",
         [](Ctx& c) { EXPECT_FALSE(c.plugin.activate(44100, 1, 2147483648u)); },
         {"The plugin was activated with an invalid maximum frame count: 2147483648"}},
        {"activate with minimum above maximum: refused",
         [](Ctx& c) { EXPECT_FALSE(c.plugin.activate(44100, 512, 256)); },
         {"The plugin was activated with an invalid minmum and maximum frame count: min > max: 512 > 256"}},
        {"deactivate while inactive", [](Ctx& c) { c.plugin.deactivate(); }, {"The plugin was deactivated twice."}},
        {"start_processing while inactive: false",
         [](Ctx& c) { EXPECT_FALSE(c.plugin.startProcessing()); },
         {"Host called clap_plugin.start_processing() on a deactivated plugin"}},
        {"start_processing twice: true both times, reported once",
         [](Ctx& c) {
             ASSERT_TRUE(c.plugin.activate(48000, 32, 512));
             EXPECT_TRUE(c.plugin.startProcessing());
             // The repeat is reported but still answers true, unlike the call on an inactive
             // plug-in, which answers false.
             EXPECT_TRUE(c.plugin.startProcessing());
         },
         {"Host called clap_plugin.start_processing() twice"}},
        {"stop_processing while inactive",
         [](Ctx& c) { c.plugin.stopProcessing(); },
         {"Host called clap_plugin.stop_processing() on a deactivated plugin"}},
        {"stop_processing twice",
         [](Ctx& c) {
             ASSERT_TRUE(c.plugin.activate(48000, 32, 512));
             ASSERT_TRUE(c.plugin.startProcessing());
             c.plugin.stopProcessing();
             // The first stop is legal and silent. The instance is still active here, so the
             // second gets the "twice" message and not the one for a deactivated plugin.
             c.plugin.stopProcessing();
         },
         {"Host called clap_plugin.stop_processing() twice"}},
        {"reset while inactive", [](Ctx& c) { c.p()->reset(c.p()); }, {"Host called clap_plugin.reset() on a deactivated plugin"}},
        {"process while inactive: error, processor untouched",
         [](Ctx& c) {
             EXPECT_EQ(c.plugin.process(64), CLAP_PROCESS_ERROR);
             EXPECT_TRUE(probeRecord(c.plugin, "block").empty());
         },
         {"Host called clap_plugin.process() on a deactivated plugin"}},
        {"process before start_processing: error, processor untouched",
         [](Ctx& c) {
             // Activation alone gets past the first check of process, so the message is about
             // start_processing and not about a deactivated plugin.
             ASSERT_TRUE(c.plugin.activate(48000, 32, 512));
             EXPECT_EQ(c.plugin.process(64), CLAP_PROCESS_ERROR);
             EXPECT_TRUE(probeRecord(c.plugin, "block").empty());
         },
         {"Host called clap_plugin.process() without calling clap_plugin.start_processing()"}},
        {"render set_mode with an unknown mode: false",
         [](Ctx& c) {
             const auto* render = c.plugin.extension<clap_plugin_render>(CLAP_EXT_RENDER);
             ASSERT_NE(render, nullptr);
             EXPECT_FALSE(render->set_mode(c.p(), 7));
             EXPECT_TRUE(probeRecord(c.plugin, "non-realtime").empty());
         },
         {"host called clap_plugin_render.set_mode with an unknown mode : 7"}},
        {"audio port info index out of bounds: false",
         [](Ctx& c) {
             const auto* ports = c.plugin.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
             clap_audio_port_info info{};
             // The bounds differ by direction: two input ports make index 2 the first invalid one,
             // while a single output port makes it index 1. Both calls use the first index past
             // the end, where an off-by-one would show.
             EXPECT_FALSE(ports->get(c.p(), 2, true, &info));
             EXPECT_FALSE(ports->get(c.p(), 1, false, &info));
         },
         {"Host called clap_plugin_audio_ports.info() with an index out of bounds: 2 >= 2",
          "Host called clap_plugin_audio_ports.info() with an index out of bounds: 1 >= 1"}},
        {"note port info index out of bounds: false",
         [](Ctx& c) {
             const auto* ports = c.plugin.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
             clap_note_port_info info{};
             EXPECT_FALSE(ports->get(c.p(), 1, true, &info));
             // There are no output note ports, so even index 0 is out of bounds, hence "0 >= 0" in
             // the message.
             EXPECT_FALSE(ports->get(c.p(), 0, false, &info));
         },
         {"Host called clap_plugin_note_ports.info() with an index out of bounds: 1 >= 1",
          "Host called clap_plugin_note_ports.info() with an index out of bounds: 0 >= 0"}},
        {"param info index out of bounds: false",
         [](Ctx& c) {
             clap_param_info info{};
             EXPECT_FALSE(c.params()->get_info(c.p(), 3, &info));
         },
         {"called clap_plugin_params.info with an index out of bounds: 3 >= 3"}},
        {"param value of an unknown id: false",
         [](Ctx& c) {
             // A value set beforehand shows that the refused call left the caller's variable
             // alone.
             double value = -1;
             EXPECT_FALSE(c.params()->get_value(c.p(), 12345, &value));
             EXPECT_EQ(value, -1);
         },
         {"clap_plugin_params.value called with invalid param_id: 12345"}},
        {"value_to_text refusals: unknown id, null display, size 1, size 0",
         [](Ctx& c) {
             char text[8] = "keep";
             EXPECT_FALSE(c.params()->value_to_text(c.p(), 4294967295u, 0.5, text, sizeof(text)));
             // The length stays at a plausible 8 so that the null pointer is the only thing wrong
             // with this call.
             EXPECT_FALSE(c.params()->value_to_text(c.p(), c.firstParamId(), 0.5, nullptr, 8));
             // One character has room for the terminator only, so size 1 is refused with the same
             // message as size 0. That is why the message appears twice in the list.
             EXPECT_FALSE(c.params()->value_to_text(c.p(), c.firstParamId(), 0.5, text, 1));
             EXPECT_FALSE(c.params()->value_to_text(c.p(), c.firstParamId(), 0.5, text, 0));
             EXPECT_STREQ(text, "keep");
         },
         {"clap_plugin_params.value_to_text called with invalid param_id: 4294967295",
          "clap_plugin_params.value_to_text called with a null display pointer",
          "clap_plugin_params.value_to_text called with a empty buffer (less than one character)",
          "clap_plugin_params.value_to_text called with a empty buffer (less than one character)"}},
        {"text_to_value refusals: unknown id, null text, null value",
         [](Ctx& c) {
             double value = -1;
             EXPECT_FALSE(c.params()->text_to_value(c.p(), 7, "0.5", &value));
             EXPECT_FALSE(c.params()->text_to_value(c.p(), c.firstParamId(), nullptr, &value));
             // Id and text are valid here, so the null result pointer is what gets refused. The
             // check of the value below therefore concerns the two calls before this one.
             EXPECT_FALSE(c.params()->text_to_value(c.p(), c.firstParamId(), "0.5", nullptr));
             EXPECT_EQ(value, -1);
         },
         {"clap_plugin_params.text_to_value called with invalid param_id: 7",
          "clap_plugin_params.text_to_value called with a null display pointer",
          "clap_plugin_params.text_to_value called with a null value pointer"}},
        {"on_timer with CLAP_INVALID_ID",
         [](Ctx& c) {
             const auto* timer = c.plugin.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
             timer->on_timer(c.p(), CLAP_INVALID_ID);
         },
         {"Host called clap_plugin_timer_support.on_timer with an invalid timer_id"}},
        {"gui create twice: second refused",
         [](Ctx& c) {
             EXPECT_TRUE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, false));
             EXPECT_FALSE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, false));
             // The refused second create leaves the first gui in place, so this destroy is legal
             // and adds no message.
             c.gui()->destroy(c.p());
         },
         {"clap_plugin_gui.create() was called while the plugin gui was already created"}},
        {"gui create with a null api, embedded: refused",
         [](Ctx& c) {
             EXPECT_FALSE(c.gui()->create(c.p(), nullptr, false));
             // No record of an editor means that the call was refused before one was built.
             EXPECT_TRUE(probeRecord(c.plugin, "create-editor").empty());
         },
         {"clap_plugin_gui.create() was called with a null api and a non floating window"}},
        {"gui destroy twice: the second reported",
         [](Ctx& c) {
             ASSERT_TRUE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, false));
             c.gui()->destroy(c.p());
             c.gui()->destroy(c.p());
         },
         {"clap_plugin_gui.destroy() was called while the plugin gui not created"}},
        {"gui calls before create: refused one by one",
         [](Ctx& c) {
             uint32_t w = 1, h = 1;
             clap_gui_resize_hints hints{};
             clap_window window{CLAP_WINDOW_API_X11, {}};
             // An arbitrary number is enough, as both calls that take this window are expected to
             // be refused.
             window.x11 = 1;
             // Each call adds one message, so the order of the calls is the order of the list
             // below. Swapping show and hide, for example, would fail the comparison although both
             // were still refused.
             EXPECT_FALSE(c.gui()->set_scale(c.p(), 2.0));
             EXPECT_FALSE(c.gui()->get_size(c.p(), &w, &h));
             EXPECT_FALSE(c.gui()->can_resize(c.p()));
             EXPECT_FALSE(c.gui()->get_resize_hints(c.p(), &hints));
             EXPECT_FALSE(c.gui()->adjust_size(c.p(), &w, &h));
             EXPECT_FALSE(c.gui()->show(c.p()));
             EXPECT_FALSE(c.gui()->hide(c.p()));
             EXPECT_FALSE(c.gui()->set_size(c.p(), 10, 10));
             EXPECT_FALSE(c.gui()->set_parent(c.p(), &window));
             EXPECT_FALSE(c.gui()->set_transient(c.p(), &window));
             // This call returns nothing, so its message is the only sign that it was refused.
             c.gui()->suggest_title(c.p(), "title");
             EXPECT_EQ(w, 1u);
             EXPECT_EQ(h, 1u);
         },
         {"clap_plugin_gui.set_scale() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.size() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.can_resize() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.get_resize_hints() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.adjust_size() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.show() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.hide() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.set_size() was called without a prior call to clap_plugin_gui.create()",
          "clap_plugin_gui.set_parent() was called while the plugin gui was not created",
          "clap_plugin_gui.set_transient() was called while the plugin gui was not created",
          "clap_plugin_gui.suggest_title() was called without a prior call to clap_plugin_gui.create()"}},
        {"gui calls that need a floating window, on an embedded one",
         [](Ctx& c) {
             // With a gui created, the two calls below get past the "not created" check and reach
             // the one for floating windows.
             ASSERT_TRUE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, false));
             clap_window window{CLAP_WINDOW_API_X11, {}};
             window.x11 = 1;
             EXPECT_FALSE(c.gui()->set_transient(c.p(), &window));
             c.gui()->suggest_title(c.p(), "title");
             c.gui()->destroy(c.p());
         },
         {"clap_plugin_gui.set_transient() was called while the plugin gui isn't a floating window, use set_parent() instead",
          "clap_plugin_gui.suggest_title() but the gui was not created as a floating window"}},
        {"gui set_size on a fixed-size editor: refused",
         [](Ctx& c) {
             ASSERT_TRUE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, false));
             EXPECT_FALSE(c.gui()->set_size(c.p(), 800, 300));
             c.gui()->destroy(c.p());
         },
         {"clap_plugin_gui.set_size() was called but the gui is not resizable"}},
        {"gui floating create: refused by the instance, so set_parent finds no gui",
         [](Ctx& c) {
             // This refusal logs nothing itself: the only message expected is that of set_parent,
             // which finds that no gui exists.
             EXPECT_FALSE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, true));
             clap_window window{CLAP_WINDOW_API_X11, {}};
             EXPECT_FALSE(c.gui()->set_parent(c.p(), &window));
         },
         {"clap_plugin_gui.set_parent() was called while the plugin gui was not created"}},
        {"destroy with the gui still created: reported as the plug-in's, gui destroyed first",
         [](Ctx& c) {
             ASSERT_TRUE(c.gui()->create(c.p(), CLAP_WINDOW_API_X11, false));
             // Destroyed explicitly so that the report is in the log when the loop reads it; the
             // instance's own scope ends only after the comparison.
             c.plugin.destroy();
         },
         {"host forgot to destroy the gui"},
         CLAP_LOG_PLUGIN_MISBEHAVING},
    };
    return table;
}

TEST(HostCallChecks, EachCheckReportsExactlyItsMessageWithItsOutcome)
{
    for (const auto& check : cases()) {
        SCOPED_TRACE(check.name);
        TestHost host;
        // Declared after the host and therefore destructed before it, so the host is still there
        // while the instance goes away.
        PluginInstance plugin(probe(), host);
        // Nothing clears the log between init and the comparison, so init itself must be silent
        // for an entry to pass.
        ASSERT_TRUE(plugin.init());
        Ctx ctx{host, plugin};
        check.calls(ctx);
        const auto logs = host.logs();
        // Protects the indexing below. A failure here ends the whole test, so the entries after
        // this one do not run.
        ASSERT_EQ(logs.size(), check.messages.size());
        for (size_t i = 0; i < logs.size(); ++i) {
            EXPECT_EQ(logs[i].message, check.messages[i]);
            EXPECT_EQ(logs[i].severity, check.severity);
        }
    }
}

TEST(HostCallChecks, CallsBeforeInitAreReportedAndStillServed)
{
    // An uninitialised record has no extension pointers of its own; a host that reuses another
    // instance's extension record on it is caught by the initialisation check. Before init the
    // instance has not fetched the host's log either, so the report goes to standard error.
    TestHost host;
    PluginInstance ready(probe(), host), fresh(probe(), host);
    ASSERT_TRUE(ready.init());
    const auto* params = ready.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    CapturedStream err(std::cerr);
    // The function table comes from the initialised instance, but the argument decides which
    // instance is asked. The true count of 3 shows that the call is reported and answered all the
    // same.
    EXPECT_EQ(params->count(fresh.plugin()), 3u);
    EXPECT_EQ(err.text(), "Host is required to call clap_plugin.init() first\n");
    EXPECT_TRUE(host.logs().empty());
}

TEST(HostCallChecks, WithoutAHostLogMessagesGoToTheStandardStreams)
{
    // A host that offers an incomplete log must be treated like one that offers none: both rounds
    // expect the same output.
    for (const Offer offer : {Offer::Withheld, Offer::Incomplete}) {
        TestHost::Config config;
        config.log = offer;
        TestHost host(config);
        PluginInstance plugin(probe(), host);
        ASSERT_TRUE(plugin.init());
        const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        // The two streams are captured apart because the severity decides the target: host errors
        // are expected on cerr, the plug-in's own misbehaviour on clog.
        CapturedStream err(std::cerr), log(std::clog);
        plugin.deactivate(); // a host error
        ASSERT_TRUE(gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
        plugin.destroy(); // "host forgot to destroy the gui" is the plug-in's own misbehaviour report
        EXPECT_EQ(err.text(), "The plugin was deactivated twice.\n");
        EXPECT_EQ(log.text(), "host forgot to destroy the gui\n");
    }
}

TEST(HostCallChecks, NullPluginPointersAreReportedNotServed)
{
    // The lambda runs once, at once. Its static host and instance live until the program ends, so
    // the returned pointer stays valid for the whole test.
    const auto* ready = [] {
        static TestHost host;
        static PluginInstance plugin(probe(), host);
        EXPECT_TRUE(plugin.init());
        return plugin.plugin();
    }();
    const auto* params = static_cast<const clap_plugin_params*>(ready->get_extension(ready, CLAP_EXT_PARAMS));
    // Only the copy loses its plugin_data; the real record stays intact for the calls through it
    // and for the instance's own cleanup.
    clap_plugin broken = *ready;
    broken.plugin_data = nullptr;
    CapturedStream err(std::cerr);
    EXPECT_EQ(params->count(nullptr), 0u);
    EXPECT_EQ(params->count(&broken), 0u);
    // The function is taken from the valid record while the argument is null; rate and frame
    // counts are ordinary, so the pointer alone causes the refusal.
    EXPECT_FALSE(ready->activate(nullptr, 48000, 1, 64));
    // One line for each call, in order: null record, null plugin_data, null record again.
    EXPECT_EQ(err.text(), "called with a null clap_plugin pointer!\n"
                          "called with a null clap_plugin->plugin_data pointer! The host must never change this pointer!\n"
                          "called with a null clap_plugin pointer!\n");
}

} // namespace
} // namespace murmex::abi
