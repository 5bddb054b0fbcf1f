// Embedding the editor into a host's X11 window: the one GUI path that needs an X server.
#include "AbiFixture.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <utility>

namespace murmex::abi {
namespace {

// A host keeps X errors from ending its process, as DAWs do: the framework inside a plug-in
// installs no handler of its own, and without a window manager some of its atoms do not exist.
int xErrors = 0;
int tolerateXError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

// A host's mapped 800 x 300 window on the test's display, with X errors counted instead of fatal.
// The editor's window may be larger than the host's; the server still holds its whole size.
class GuiX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X server (the test script runs ctest under xvfb-run)";
        previousHandler = XSetErrorHandler(tolerateXError);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        hostWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 300, 0, 0, 0);
        XMapWindow(display, hostWindow);
        XSync(display, False);
    }

    void TearDown() override
    {
        if (display != nullptr) {
            XDestroyWindow(display, hostWindow);
            XCloseDisplay(display);
        }
        if (previousHandler != nullptr)
            XSetErrorHandler(previousHandler);
    }

    XErrorHandler previousHandler = nullptr;
    Display* display = nullptr;
    Window hostWindow = 0;
};

TEST_F(GuiX11, SetParentPutsTheEditorIntoTheHostWindowAtTheOrigin)
{

    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->show(plugin.plugin()));
    clap_window window{CLAP_WINDOW_API_X11, {}};
    window.x11 = hostWindow;
    ASSERT_TRUE(gui->set_parent(plugin.plugin(), &window));
    EXPECT_TRUE(gui->show(plugin.plugin()));

    // Right after set_parent the host's window tree holds the editor, 720 x 240 at (0, 0).
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, hostWindow, &root, &parent, &children, &count));
    ASSERT_EQ(count, 1u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(XGetWindowAttributes(display, children[0], &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 240);
    XFree(children);

    gui->destroy(plugin.plugin());
    XSync(display, False);
    ASSERT_TRUE(XQueryTree(display, hostWindow, &root, &parent, &children, &count));
    EXPECT_EQ(count, 0u);
    if (children != nullptr)
        XFree(children);
    plugin.destroy();
    EXPECT_TRUE(host.logs().empty());
}

// set_scale before the window is shown sizes the window that set_parent puts into the host's; after
// it, the window there follows at once. The host's window tree is read right after each call.
TEST_F(GuiX11, TheEmbeddedWindowHasTheSizeOfTheScaleSetBeforeAndAfterSetParent)
{
    const auto embeddedSize = [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        std::pair<int, int> size{-1, -1};
        if (XQueryTree(display, hostWindow, &root, &parent, &children, &count) && count == 1) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, children[0], &attributes))
                size = {attributes.width, attributes.height};
        }
        if (children != nullptr)
            XFree(children);
        return size;
    };

    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* gui = plugin.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    ASSERT_TRUE(gui->create(plugin.plugin(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_scale(plugin.plugin(), 2.0));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(plugin.plugin(), &width, &height));
    EXPECT_EQ(width, 1440u);
    EXPECT_EQ(height, 480u);
    clap_window window{CLAP_WINDOW_API_X11, {}};
    window.x11 = hostWindow;
    ASSERT_TRUE(gui->set_parent(plugin.plugin(), &window));
    EXPECT_TRUE(gui->show(plugin.plugin()));
    EXPECT_EQ(embeddedSize(), std::make_pair(1440, 480));

    ASSERT_TRUE(gui->set_scale(plugin.plugin(), 1.5));
    EXPECT_EQ(embeddedSize(), std::make_pair(1080, 360));
    EXPECT_FALSE(gui->set_scale(plugin.plugin(), 10.0));
    EXPECT_EQ(embeddedSize(), std::make_pair(1080, 360));
    ASSERT_TRUE(gui->set_scale(plugin.plugin(), 1.0));
    EXPECT_EQ(embeddedSize(), std::make_pair(720, 240));

    gui->destroy(plugin.plugin());
    plugin.destroy();
    EXPECT_TRUE(host.logs().empty());
}

} // namespace
} // namespace murmex::abi
