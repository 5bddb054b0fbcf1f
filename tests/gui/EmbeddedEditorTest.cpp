// The editor embedded for real: in the host's X11 window, animated by the host's 20 ms timer,
// driven by the mouse through the X server, and read back from the screen.
#include "GuiTestSupport.h"
#include "host/Streams.h"

#include <iostream>
// After the test framework's headers: Xlib's macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace murmex::gui {
namespace {

constexpr int kLedX = 639; // the clip LED's centre in the editor
constexpr int kLedY = 160;
constexpr int kChorusX = 641; // the "chorus" button's centre
constexpr int kChorusY = 104;
constexpr int kVolumeX = 563; // the "volume" knob's centre
constexpr int kVolumeY = 195;
constexpr int kLogoX = 40; // inside the logo strip on the left
constexpr int kLogoY = 120;

std::string docs(const char* name) { return std::string(MURMEX_DOCS_DIR) + "/" + name; }

class EmbeddedEditorAudio : public EmbeddedEditor {
protected:
    void SetUp() override
    {
        EmbeddedEditor::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(plugin->activate(44100.0, 1, 512));
        ASSERT_TRUE(plugin->startProcessing());
    }
    void TearDown() override
    {
        if (plugin != nullptr && plugin->valid()) {
            plugin->stopProcessing();
            plugin->deactivate();
        }
        EmbeddedEditor::TearDown();
    }
    // One block whose input peaks at the given level (above 1 is over full scale).
    void processBlockPeaking(float peak)
    {
        plugin->process(64);
        for (uint32_t channel = 0; channel < 2; ++channel) {
            auto& samples = plugin->input(0, channel);
            std::fill(samples.begin(), samples.end(), 0.0f);
            samples[10] = peak;
        }
        ASSERT_EQ(plugin->process(64), CLAP_PROCESS_CONTINUE);
    }
    bool ledLit() const
    {
        const auto led = window->capture(kLedX, kLedY, 1, 1);
        return !led.pixels.empty() && red(led.at(0, 0)) > 200;
    }
};

TEST_F(EmbeddedEditorAudio, ScreenshotOfTheHostWindowMatchesTheHeadlessSnapshot)
{
    // The headless snapshot shows every parameter at its default, chorus on and the LED lit.
    setParamsFromHost({{"chorus", 1.0}});
    processBlockPeaking(1.5f);
    for (int tick = 0; tick < 10 && !ledLit(); ++tick)
        pump->tick();
    pump->ticks(3); // the lit LED and the chorus button both painted
    ASSERT_TRUE(ledLit());

    const auto shot = screenshot("embedded");
    const auto reference = readPng(docs("editor.png"));
    ASSERT_EQ(shot.width, kWidth);
    ASSERT_EQ(shot.height, kHeight);
    ASSERT_EQ(reference.width, kWidth);
    const auto d = compare(shot, reference);
    std::cout << "screenshot vs headless snapshot: mean |difference| " << d.meanAbsolute << " of 255, max "
              << d.maxAbsolute << ", pixels differing by more than 16: " << d.fractionOver16 * 100.0 << " %\n";
    EXPECT_LT(d.meanAbsolute, 1.0);
    EXPECT_LT(d.fractionOver16, 0.005);
    // The comparison can tell the pictures apart: the about image is far from the panel.
    EXPECT_GT(compare(shot, readPng(docs("about.png"))).meanAbsolute, 10.0);
    EXPECT_EQ(joined(xErrorsSince(0)), "");
}

// The LED polls the engine on the framework's own 20 ms timer, which runs by the real clock on a
// thread of its own and reaches the editor only through on_timer. The host's ticks keep a 20 ms
// grid, so tick N after the block ends N x 20 ms after it. The framework keeps its timers on a
// 20 ms grid too: a poll can come late but never early, so the 20th poll after the lighting one,
// which darkens the LED, cannot come before 380 ms; that bound holds however loaded the machine
// is. The upper bounds (lit within 40 ms, dark by 520 ms) need the framework's timer thread to be
// scheduled within a few milliseconds, as on any machine that is not overloaded.
TEST_F(EmbeddedEditorAudio, ClipLedLightsWithinTwoTicksAndGoesDarkAboutTwentyTicksLater)
{
    pump->ticks(25); // any hold from start-up has run out
    ASSERT_FALSE(ledLit());
    processBlockPeaking(0.99f); // full scale is no overload
    pump->ticks(3);
    ASSERT_FALSE(ledLit());

    processBlockPeaking(1.5f);
    const int start = pump->tickCount();
    int litAfter = -1, darkAfter = -1;
    for (int i = 0; i < 60 && darkAfter < 0; ++i) {
        pump->tick();
        const bool lit = ledLit();
        if (lit && litAfter < 0)
            litAfter = pump->tickCount() - start;
        if (!lit && litAfter >= 0)
            darkAfter = pump->tickCount() - start;
    }
    std::cout << "clip LED lit after " << litAfter << " ticks of 20 ms, dark after " << darkAfter << " ticks\n";
    ASSERT_GE(litAfter, 1);
    EXPECT_LE(litAfter, 2);    // within 40 ms
    EXPECT_GE(darkAfter, 19);  // never before 380 ms
    EXPECT_LE(darkAfter, 26);  // about 400 ms: the hold, the lighting poll's wait, a repaint, a late poll
}

TEST_F(EmbeddedEditor, ClickAndDragReachTheHostWithGesturesAndTheEngineHearsThem)
{
    const clap_id chorus = paramId(*plugin, "chorus");
    const clap_id volume = paramId(*plugin, "volume");
    ASSERT_NE(chorus, CLAP_INVALID_ID);
    ASSERT_NE(volume, CLAP_INVALID_ID);
    const double chorusBefore = paramValue(*plugin, chorus);
    const double volumeBefore = paramValue(*plugin, volume);

    ASSERT_TRUE(click(kChorusX, kChorusY));
    const double chorusAfter = 1.0 - chorusBefore;
    {
        const auto& events = pump->flushed();
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(events[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(events[1].value, chorusAfter);
        EXPECT_EQ(events[2].type, CLAP_EVENT_PARAM_GESTURE_END);
        for (const auto& e : events)
            EXPECT_EQ(e.paramId, chorus);
    }
    EXPECT_EQ(paramValue(*plugin, chorus), chorusAfter);
    pump->clearFlushed();

    ASSERT_TRUE(drag(kVolumeX, kVolumeY, -40)); // up: louder
    const auto& events = pump->flushed();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = volumeBefore;
    int valueEvents = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].paramId, volume);
        if (i > 0 && i + 1 < events.size()) {
            EXPECT_EQ(events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_GT(events[i].value, last); // rising with the drag
            last = events[i].value;
            ++valueEvents;
        }
    }
    EXPECT_GE(valueEvents, 2);
    EXPECT_GT(last, volumeBefore + 0.05);
    EXPECT_NEAR(paramValue(*plugin, volume), last, 1e-6);
    EXPECT_EQ(paramValue(*plugin, chorus), chorusAfter);
}

TEST_F(EmbeddedEditor, ChoosingAProgramAsksTheHostToRereadTheValuesInsteadOfSendingEdits)
{
    // The program selector's "next" button, under the logo.
    constexpr int kNextX = 4 + 56 + 7;
    constexpr int kNextY = 149 + 2 + 6;
    const clap_id polymode = paramId(*plugin, "polymode");
    const clap_id sawVolume = paramId(*plugin, "sawvolume");
    const int rescansBefore = host.paramsRescanCount.load();
    pump->clearFlushed();

    ASSERT_TRUE(click(kNextX, kNextY)); // program 0 to program 1
    pump->ticks(2);
    EXPECT_EQ(host.paramsRescanCount.load() - rescansBefore, 1);
    EXPECT_EQ(host.lastRescanFlags.load(), static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    for (const auto& event : pump->flushed())
        ADD_FAILURE() << "the host heard an event of type " << event.type << " for parameter " << event.paramId;
    // What the host rereads is program 1's stored values (the factory bank's second program).
    std::string state;
    {
        const auto* ext = plugin->extension<clap_plugin_state>(CLAP_EXT_STATE);
        host::MemoryOutputStream out;
        ASSERT_TRUE(ext->save(plugin->plugin(), out.stream()));
        state.assign(out.bytes.begin(), out.bytes.end());
    }
    EXPECT_NE(state.find("curprogram=\"1\""), std::string::npos);
    const auto program1 = state.find("<program ", state.find("<program ") + 1);
    ASSERT_NE(program1, std::string::npos);
    const auto storedValue = [&](const std::string& attribute) {
        const auto at = state.find(" " + attribute + "=\"", program1);
        return std::stod(state.substr(at + attribute.size() + 3));
    };
    EXPECT_NEAR(paramValue(*plugin, polymode), storedValue("polymode"), 1e-6);
    EXPECT_NEAR(paramValue(*plugin, sawVolume), storedValue("sawvolume"), 1e-6);
}

TEST_F(EmbeddedEditor, LogoPressShowsTheAboutImageAndItsKnobsStayDeaf)
{
    const auto about = readPng(docs("about.png"));
    ASSERT_EQ(about.width, kWidth);
    const clap_id volume = paramId(*plugin, "volume");
    const double volumeBefore = paramValue(*plugin, volume);
    const auto panel = screenshot("panel");

    ASSERT_TRUE(click(kLogoX, kLogoY));
    const auto shown = compare(screenshot("about"), about);
    std::cout << "about overlay vs about image: mean |difference| " << shown.meanAbsolute << ", max "
              << shown.maxAbsolute << "\n";
    EXPECT_LT(shown.meanAbsolute, 1.0);

    // A drag on the volume knob under the overlay only closes the overlay.
    ASSERT_TRUE(drag(kVolumeX, kVolumeY, -40));
    EXPECT_TRUE(pump->flushed().empty());
    EXPECT_EQ(paramValue(*plugin, volume), volumeBefore);
    EXPECT_GT(compare(screenshot("after-drag"), about).meanAbsolute, 10.0);
    EXPECT_LT(compare(screenshot("after-drag"), panel).meanAbsolute, 1.0);

    // Logo again: shown; a second press: hidden.
    ASSERT_TRUE(click(kLogoX, kLogoY));
    EXPECT_LT(compare(screenshot("about-again"), about).meanAbsolute, 1.0);
    ASSERT_TRUE(click(kLogoX, kLogoY));
    EXPECT_LT(compare(screenshot("hidden-again"), panel).meanAbsolute, 1.0);
    EXPECT_TRUE(pump->flushed().empty());
}

TEST_F(EmbeddedEditor, HostDestroyingItsWindowFirstLeavesNoXErrorAndANewWindowWorks)
{
    const size_t errorsBefore = HostWindowX11::errors().size();
    window->destroyWindow();
    pump->ticks(2); // the editor's window went with it; the plug-in keeps running
    gui->destroy(p());
    guiCreated = false;
    pump->ticks(3);
    EXPECT_EQ(joined(xErrorsSince(errorsBefore)), "");

    window = std::make_unique<HostWindowX11>(kWindowX, kWindowY, kWidth, kHeight);
    ASSERT_TRUE(attach());
    ASSERT_EQ(window->children().size(), 1u);
    const auto shot = screenshot("reattached");
    EXPECT_GT(compare(shot, readPng(docs("about.png"))).meanAbsolute, 10.0);
    // The panel is drawn again: its left and right halves are not the host's black background.
    EXPECT_NE(shot.at(300, 120), 0u);
    EXPECT_EQ(joined(xErrorsSince(errorsBefore)), "");
    EXPECT_TRUE(host.logs().empty());

    // The plug-in absorbed only its own errors: the host's handler is back in place for the host's.
    XMapWindow(window->display(), window->window() + 0x7fff);
    XSync(window->display(), False);
    const auto hostErrors = xErrorsSince(errorsBefore);
    ASSERT_EQ(hostErrors.size(), 1u);
    EXPECT_EQ(hostErrors[0], "BadWindow (invalid Window parameter) (request 8)");
}

TEST_F(EmbeddedEditor, TwentyCreateDestroyCyclesLeaveTheWindowEmpty)
{
    gui->destroy(p());
    guiCreated = false;
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
        clap_window parent{CLAP_WINDOW_API_X11, {}};
        parent.x11 = window->window();
        ASSERT_TRUE(gui->set_parent(p(), &parent));
        ASSERT_TRUE(gui->show(p()));
        ASSERT_EQ(window->children().size(), 1u) << "cycle " << cycle;
        pump->tick();
        gui->destroy(p());
        pump->tick();
        ASSERT_TRUE(window->children().empty()) << "cycle " << cycle;
    }
    EXPECT_TRUE(host.logs().empty());
    EXPECT_EQ(joined(xErrorsSince(0)), "");
}

TEST_F(EmbeddedEditor, DestroyingTheInstanceWithItsGuiOpenClosesTheGuiFirst)
{
    ASSERT_EQ(window->children().size(), 1u);
    plugin->destroy();
    guiCreated = false;
    EXPECT_TRUE(host.hasLog("host forgot to destroy the gui", CLAP_LOG_PLUGIN_MISBEHAVING));
    EXPECT_TRUE(window->children().empty());
    EXPECT_EQ(joined(xErrorsSince(0)), "");
}

} // namespace
} // namespace murmex::gui
