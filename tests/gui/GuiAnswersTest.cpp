// The GUI extension's refusals that the window-free ABI tests leave out: each entry called before
// create, and the floating-only entries on an embedded editor.
#include "GuiTestSupport.h"

#include <functional>

namespace murmex::gui {
namespace {

// Works from a table: each case pairs one call with the full text the plug-in must log for it. The
// instance is initialised but create() is never called, so no display or host window is needed.
TEST(GuiAnswers, EachEntryIsRefusedWithItsMessageWhileNoEditorExists)
{
    // Declared before the plug-in, so it is destroyed after the instance that was built with it.
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    const auto* p = plugin.plugin();
    clap_window window{CLAP_WINDOW_API_X11, {}};
    // Start values that the size entries could overwrite through their pointers; w is checked
    // again after the loop.
    uint32_t w = 720, h = 240;
    clap_gui_resize_hints hints{};
    struct Case {
        const char* message;
        std::function<bool()> call; // the entry's answer (void entries answer false)
    };
    // The texts are compared whole, so their uneven wording matters: the get_size entry, for
    // example, is expected to call itself size().
    const Case cases[] = {
        {"clap_plugin_gui.set_scale() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->set_scale(p, 1.0); }},
        {"clap_plugin_gui.size() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->get_size(p, &w, &h); }},
        {"clap_plugin_gui.can_resize() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->can_resize(p); }},
        {"clap_plugin_gui.get_resize_hints() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->get_resize_hints(p, &hints); }},
        {"clap_plugin_gui.adjust_size() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->adjust_size(p, &w, &h); }},
        {"clap_plugin_gui.show() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->show(p); }},
        {"clap_plugin_gui.hide() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->hide(p); }},
        {"clap_plugin_gui.set_size() was called without a prior call to clap_plugin_gui.create()", [&] { return gui->set_size(p, 720, 240); }},
        {"clap_plugin_gui.set_parent() was called while the plugin gui was not created", [&] { return gui->set_parent(p, &window); }},
        {"clap_plugin_gui.set_transient() was called while the plugin gui was not created", [&] { return gui->set_transient(p, &window); }},
        {"clap_plugin_gui.suggest_title() was called without a prior call to clap_plugin_gui.create()", [&] { gui->suggest_title(p, "t"); return false; }},
        {"clap_plugin_gui.destroy() was called while the plugin gui not created", [&] { gui->destroy(p); return false; }},
    };
    for (const auto& c : cases) {
        // Without this, the second case would find two messages and fail the count below.
        host.clearLogs();
        // For the void entries the lambda itself returns false, so only the log checks below test
        // them.
        EXPECT_FALSE(c.call()) << c.message;
        const auto logs = host.logs();
        // Must stop the test on failure, because logs[0] is read next.
        ASSERT_EQ(logs.size(), 1u) << c.message;
        EXPECT_EQ(logs[0].message, c.message);
        // The severity puts the blame on the caller, not on the plug-in.
        EXPECT_EQ(logs[0].severity, CLAP_LOG_HOST_MISBEHAVING);
    }
    EXPECT_EQ(w, 720u); // nothing was written by the refused size calls
    // The refused set_size, like the other calls, must not turn into a resize request to the host.
    EXPECT_EQ(host.guiRequestResizeCount.load(), 0);
}

TEST(GuiAnswers, AnEmbeddedEditorRefusesTheFloatingEntriesAndASecondCreate)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    const auto* p = plugin.plugin();
    // The last argument, false, asks for an embedded editor, which is what makes the first two
    // cases below wrong calls. It is never given a parent, so no real window is needed.
    ASSERT_TRUE(gui->create(p, CLAP_WINDOW_API_X11, false));
    clap_window window{CLAP_WINDOW_API_X11, {}};
    struct Case {
        const char* message;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"clap_plugin_gui.set_transient() was called while the plugin gui isn't a floating window, use set_parent() instead", [&] { return gui->set_transient(p, &window); }},
        {"clap_plugin_gui.suggest_title() but the gui was not created as a floating window", [&] { gui->suggest_title(p, "t"); return false; }},
        {"clap_plugin_gui.create() was called while the plugin gui was already created", [&] { return gui->create(p, CLAP_WINDOW_API_X11, false); }},
    };
    for (const auto& c : cases) {
        host.clearLogs();
        EXPECT_FALSE(c.call()) << c.message;
        const auto logs = host.logs();
        ASSERT_EQ(logs.size(), 1u) << c.message;
        EXPECT_EQ(logs[0].message, c.message);
    }
    // The refused second create left the first editor in place.
    uint32_t w = 0, h = 0;
    // get_size is refused when no editor exists, so success here shows that one is still there; w
    // starts at 0, so 720 can only come from this call.
    EXPECT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 720u);
    // The editor has to go first, or the next create would meet the already-created refusal
    // instead of the null api one.
    gui->destroy(p);
    host.clearLogs();
    // A null api for an embedded window is refused before any editor is made.
    EXPECT_FALSE(gui->create(p, nullptr, false));
    EXPECT_TRUE(host.hasLog("clap_plugin_gui.create() was called with a null api and a non floating window", CLAP_LOG_HOST_MISBEHAVING));
    // The same probe the other way round: a refusal shows that the failed create left no editor
    // behind.
    EXPECT_FALSE(gui->get_size(p, &w, &h));
}

} // namespace
} // namespace murmex::gui
