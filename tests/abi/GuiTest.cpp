// The GUI extension's answers and refusals that need no host window. Embedding into a real X11
// window is tested by the editor-hosting tests.
#include "AbiFixture.h"

#include <limits>

namespace murmex::abi {
namespace {

// Calls the GUI extension's function table directly and checks both the answers and what reaches
// the host's log. Each fixture test gets its own initialised plug-in and host, so no editor or log
// line carries over. A GUI must be created before it is sized, scaled or destroyed; calls out of
// that order are refused and logged, which is why most tests also check the log. The last test
// uses the probe plug-in instead, because its saved state lists editor creation and deletion.
class GuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The extension can be asked for only after init, since get_extension is null before it. A
        // failed ASSERT here keeps the test body from running with a null gui.
        ASSERT_TRUE(plugin.init());
        gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
    }
    const clap_plugin* p() const { return plugin.plugin(); }

    // Declared before plugin so that it is destroyed after it; the instance works with this host
    // until its own teardown.
    TestHost host;
    PluginInstance plugin{murmex(), host};
    const clap_plugin_gui* gui = nullptr;
};

TEST_F(GuiTest, OnlyEmbeddedWindowsOfKnownApisAreSupported)
{
    struct Case {
        const char* api;
        bool floating;
        bool supported;
    };
    // The API name and the floating flag are judged together: "x11" passes embedded and fails
    // floating. Names are case-sensitive, so "X11" fails, and a null name is refused without being
    // read.
    for (const Case& c : {Case{"x11", false, true}, Case{"win32", false, true}, Case{"cocoa", false, true},
                          Case{"x11", true, false}, Case{"wayland", false, false}, Case{"X11", false, false},
                          Case{"", false, false}, Case{nullptr, true, false}})
        EXPECT_EQ(gui->is_api_supported(p(), c.api, c.floating), c.supported) << (c.api ? c.api : "null") << c.floating;
    const char* api = "unchanged";
    bool floating = true;
    EXPECT_FALSE(gui->get_preferred_api(p(), &api, &floating));
    EXPECT_TRUE(host.logs().empty());
}

TEST_F(GuiTest, CreatedEditorHasAFixedSize)
{
    ASSERT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(gui->get_size(p(), &width, &height));
    EXPECT_EQ(width, 720u);
    EXPECT_EQ(height, 240u);
    EXPECT_FALSE(gui->can_resize(p()));
    uint32_t w = 800, h = 300;
    EXPECT_FALSE(gui->adjust_size(p(), &w, &h));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(h, 300u);
    // Hosts that ask for resize hints (Qtractor does) hear "not resizable" rather than a failure.
    clap_gui_resize_hints hints{};
    // All three start as true, so the false values below prove that the call wrote them.
    hints.can_resize_horizontally = hints.can_resize_vertically = hints.preserve_aspect_ratio = true;
    EXPECT_TRUE(gui->get_resize_hints(p(), &hints));
    EXPECT_FALSE(hints.can_resize_horizontally);
    EXPECT_FALSE(hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);
    EXPECT_FALSE(gui->hide(p()));
    // Checked before set_size, because that refusal does write to the log.
    EXPECT_TRUE(host.logs().empty());
    EXPECT_FALSE(gui->set_size(p(), 800, 300));
    EXPECT_TRUE(host.hasLog("clap_plugin_gui.set_size() was called but the gui is not resizable", CLAP_LOG_HOST_MISBEHAVING));
    gui->destroy(p());
}

// The size a host reads follows set_scale: the 720 x 240 layout times the factor, rounded, for any
// factor from 1 to 3. Others are refused and the size stays; before create the call is refused by
// the host-call checks.
TEST_F(GuiTest, SetScaleSizesTheWindowAndRefusesFactorsOutOfRange)
{
    EXPECT_FALSE(gui->set_scale(p(), 2.0));
    EXPECT_TRUE(host.hasLog("clap_plugin_gui.set_scale() was called without a prior call to clap_plugin_gui.create()",
                            CLAP_LOG_HOST_MISBEHAVING));
    // Drops the expected complaint so that the empty-log check at the end covers everything from
    // create on.
    host.clearLogs();
    ASSERT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
    struct Case {
        double scale;
        bool accepted;
        uint32_t width, height; // after the call
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows run in order on one editor, so a refused factor must keep the size of the row
    // before: 2.0 gives 1440 x 480, and 0, -1, NaN and 10 leave it there. 1.33 shows the rounding:
    // 957.6 becomes 958 and 319.2 becomes 319, where truncation would give 957. NaN has its own
    // row because every ordered comparison with it is false, so a test for "below 1 or above 3"
    // would let it in.
    for (const Case& c : {Case{2.0, true, 1440, 480}, Case{0.0, false, 1440, 480}, Case{-1.0, false, 1440, 480},
                          Case{nan, false, 1440, 480}, Case{10.0, false, 1440, 480}, Case{1.5, true, 1080, 360},
                          Case{0.999, false, 1080, 360}, Case{3.0001, false, 1080, 360}, Case{3.0, true, 2160, 720},
                          Case{1.33, true, 958, 319}, Case{1.1, true, 792, 264}, Case{1.0, true, 720, 240}}) {
        EXPECT_EQ(gui->set_scale(p(), c.scale), c.accepted) << c.scale;
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui->get_size(p(), &width, &height));
        EXPECT_EQ(width, c.width) << c.scale;
        EXPECT_EQ(height, c.height) << c.scale;
        EXPECT_FALSE(gui->can_resize(p())) << c.scale;
    }
    EXPECT_TRUE(host.logs().empty());
    gui->destroy(p());
}

// A created editor that was never given a parent window refuses to show, but this is a plain false
// with no log line.
TEST_F(GuiTest, ShowNeedsAParent)
{
    ASSERT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->show(p()));
    gui->destroy(p());
    EXPECT_TRUE(host.logs().empty());
}

// Repeats the cycle on one instance: a destroy that left the old editor behind could make a later
// create or size query fail.
TEST_F(GuiTest, CreateDestroyCreateGivesAFreshEditorEachTime)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui->get_size(p(), &width, &height));
        EXPECT_EQ(width, 720u);
        gui->destroy(p());
    }
    EXPECT_TRUE(host.logs().empty());
}

// A refused floating create must count as no create at all, so the size query and the destroy
// after it are both reported as misuse, in call order.
TEST_F(GuiTest, FloatingCreateLeavesNoGui)
{
    EXPECT_FALSE(gui->create(p(), CLAP_WINDOW_API_X11, true));
    uint32_t width = 0, height = 0;
    EXPECT_FALSE(gui->get_size(p(), &width, &height));
    gui->destroy(p());
    const auto logs = host.logs();
    // Must be an ASSERT: the two lines below index into the log and would read past its end if it
    // were shorter.
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[0].message, "clap_plugin_gui.size() was called without a prior call to clap_plugin_gui.create()");
    EXPECT_EQ(logs[1].message, "clap_plugin_gui.destroy() was called while the plugin gui not created");
    // A later embedded create works.
    EXPECT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
    gui->destroy(p());
}

TEST(GuiProbe, DestroyDeletesTheEditorAndAForgottenGuiGoesFirstAtDestroy)
{
    TestHost host;
    PluginInstance plugin(probe(), host);
    ASSERT_TRUE(plugin.init());
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
    gui->destroy(plugin.plugin());
    ASSERT_TRUE(gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
    // Read while the instance is alive, since the record comes out through its state extension.
    // The three entries match create, destroy, create; the deletion caused by plugin.destroy()
    // comes too late for it, so the log line stands as evidence instead.
    const auto record = lines(savedState(plugin));
    const std::vector<std::string> expected = {"create-editor", "editor-deleted", "create-editor"};
    EXPECT_EQ(record, expected);
    plugin.destroy(); // with the GUI still created: destroyed first, reported
    EXPECT_TRUE(host.hasLog("host forgot to destroy the gui", CLAP_LOG_PLUGIN_MISBEHAVING));
}

} // namespace
} // namespace murmex::abi
