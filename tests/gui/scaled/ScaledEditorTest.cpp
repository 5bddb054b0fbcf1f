// The editor at the host's scale factor, embedded for real: clap_plugin_gui.set_scale before and
// after the window is shown, the size the host reads and the window the X server holds, what it
// draws at 2x, and the mouse at 1.5x and 2x. Its screen is larger than the other editor tests'
// (a 3x window is 2160 pixels wide), so it runs on an X server of its own.
#include "../GuiTestSupport.h"
#include "host/Streams.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
// After the test framework's headers: Xlib's macros (None, Bool) clash with them.
#include <X11/Xlib.h>

namespace murmex::gui {
namespace {

constexpr int kLayoutWidth = 720;
constexpr int kLayoutHeight = 240;
constexpr int kChorusX = 641; // the "chorus" button's centre, in layout pixels
constexpr int kChorusY = 104;
constexpr int kVolumeX = 563; // the "volume" knob's centre
constexpr int kVolumeY = 195;

std::string docs(const char* name) { return std::string(MURMEX_DOCS_DIR) + "/" + name; }

// The picture made larger by a whole factor, each pixel repeated: what a 1x editor looks like
// when a host or compositor blows it up.
CapturedImage enlarged(const CapturedImage& image, int factor)
{
    CapturedImage result;
    result.width = image.width * factor;
    result.height = image.height * factor;
    result.pixels.resize(static_cast<size_t>(result.width * result.height));
    for (int y = 0; y < result.height; ++y)
        for (int x = 0; x < result.width; ++x)
            result.pixels[static_cast<size_t>(y * result.width + x)] = image.at(x / factor, y / factor);
    return result;
}

struct WindowSize {
    int width = -1;
    int height = -1;
};

class ScaledEditor : public EditorHostTest {
protected:
    static constexpr int kWindowX = 20;
    static constexpr int kWindowY = 20;
    // Room for the largest window, 3x.
    static constexpr int kHostWidth = 2160;
    static constexpr int kHostHeight = 720;

    void SetUp() override
    {
        setUpHost(kWindowX, kWindowY, kHostWidth, kHostHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(createEditor());
    }

    WindowSize hostSize() const
    {
        uint32_t width = 0, height = 0;
        EXPECT_TRUE(gui->get_size(p(), &width, &height));
        return {static_cast<int>(width), static_cast<int>(height)};
    }

    // The size of the editor's window as the X server holds it, inside the host's.
    WindowSize embeddedSize() const
    {
        const auto children = window->children();
        if (children.size() != 1)
            return {};
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(window->display(), children[0], &attributes))
            return {};
        return {attributes.width, attributes.height};
    }

    CapturedImage shot(const WindowSize& size)
    {
        pump->ticks(3);
        return window->capture(0, 0, size.width, size.height);
    }

    // The mouse, at layout coordinates times the factor, as the host's window sees it.
    std::string at(double scale, int x, int y) const
    {
        return "mousemove " + std::to_string(kWindowX + static_cast<int>(std::lround(x * scale))) + " "
            + std::to_string(kWindowY + static_cast<int>(std::lround(y * scale)));
    }
    bool clickAt(double scale, int x, int y)
    {
        const bool ok = run("xdotool " + at(scale, x, y) + " click 1");
        pump->ticks(3);
        return ok;
    }
    // A vertical drag of dy device pixels (negative: up), in steps, the host pumping between.
    bool dragAt(double scale, int x, int y, int dy)
    {
        bool ok = run("xdotool " + at(scale, x, y) + " mousedown 1");
        pump->ticks(2);
        const int steps = 8;
        const int startY = kWindowY + static_cast<int>(std::lround(y * scale));
        const int screenX = kWindowX + static_cast<int>(std::lround(x * scale));
        for (int i = 1; i <= steps; ++i) {
            ok = ok && run("xdotool mousemove " + std::to_string(screenX) + " " + std::to_string(startY + dy * i / steps));
            pump->ticks(1);
        }
        ok = ok && run("xdotool mouseup 1");
        pump->ticks(3);
        return ok;
    }

    // Every parameter at its default and chorus on, as in the pictures under docs/.
    void showTheDocumentedState() { setParamsFromHost({{"chorus", 1.0}}); }
};

TEST_F(ScaledEditor, TwoTimesBeforeTheWindowIsShownDrawsTheDenseArtworkNotAnEnlargedPicture)
{
    ASSERT_TRUE(gui->set_scale(p(), 2.0));
    const auto size = hostSize();
    EXPECT_EQ(size.width, 1440);
    EXPECT_EQ(size.height, 480);
    showTheDocumentedState();
    ASSERT_TRUE(embedEditor());
    const auto embedded = embeddedSize();
    EXPECT_EQ(embedded.width, 1440);
    EXPECT_EQ(embedded.height, 480);

    const auto twice = shot({1440, 480});
    // The headless 2x snapshot (the editor test draws it from the 2x artwork: docs/editor@2x.png)
    // and the 1x one made twice as large by repeating pixels.
    const auto drawnAt2x = readPng(docs("editor@2x.png"));
    ASSERT_EQ(drawnAt2x.width, 1440);
    const auto oneX = readPng(docs("editor.png"));
    ASSERT_EQ(oneX.width, kLayoutWidth);
    const auto vsDense = compare(twice, drawnAt2x);
    const auto vsEnlarged = compare(twice, enlarged(oneX, 2));
    std::cout << "2x window vs the 2x snapshot: mean |difference| " << vsDense.meanAbsolute << ", over 16: "
              << vsDense.fractionOver16 * 100.0 << " %; vs the 1x picture enlarged: mean " << vsEnlarged.meanAbsolute
              << ", over 16: " << vsEnlarged.fractionOver16 * 100.0 << " %\n";
    // The clip LED is the one difference the snapshot has (it shows the LED lit).
    EXPECT_LT(vsDense.meanAbsolute, 1.0);
    EXPECT_LT(vsDense.fractionOver16, 0.005);
    EXPECT_GT(vsEnlarged.fractionOver16, 0.02);
    EXPECT_GT(vsEnlarged.meanAbsolute, 3.0 * vsDense.meanAbsolute);
    EXPECT_EQ(joined(xErrorsSince(0)), "");
}

TEST_F(ScaledEditor, AFactorSetWhileShownResizesTheWindowAndOneBringsBackTheOneTimesWindow)
{
    showTheDocumentedState();
    ASSERT_TRUE(embedEditor());
    const auto before = shot({kLayoutWidth, kLayoutHeight});

    struct Case {
        double scale;
        int width, height;
    };
    for (const Case c : {Case{1.5, 1080, 360}, Case{3.0, 2160, 720}, Case{1.25, 900, 300}, Case{2.0, 1440, 480}}) {
        ASSERT_TRUE(gui->set_scale(p(), c.scale)) << c.scale;
        const auto size = hostSize();
        EXPECT_EQ(size.width, c.width) << c.scale;
        EXPECT_EQ(size.height, c.height) << c.scale;
        pump->ticks(2);
        const auto embedded = embeddedSize();
        EXPECT_EQ(embedded.width, c.width) << c.scale;
        EXPECT_EQ(embedded.height, c.height) << c.scale;
    }

    ASSERT_TRUE(gui->set_scale(p(), 1.0));
    EXPECT_EQ(hostSize().width, kLayoutWidth);
    EXPECT_EQ(embeddedSize().height, kLayoutHeight);
    const auto after = compare(shot({kLayoutWidth, kLayoutHeight}), before);
    EXPECT_EQ(after.maxAbsolute, 0) << "mean " << after.meanAbsolute;
}

TEST_F(ScaledEditor, BadFactorsAreRefusedAndLeaveSizeAndPictureAsTheyWere)
{
    ASSERT_TRUE(gui->set_scale(p(), 2.0));
    ASSERT_TRUE(embedEditor());
    const auto picture = shot({1440, 480});
    for (const double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), 10.0, 0.5, 3.01,
                             std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(gui->set_scale(p(), bad)) << bad;
        const auto size = hostSize();
        EXPECT_EQ(size.width, 1440) << bad;
        EXPECT_EQ(size.height, 480) << bad;
    }
    const auto embedded = embeddedSize();
    EXPECT_EQ(embedded.width, 1440);
    EXPECT_EQ(embedded.height, 480);
    EXPECT_EQ(compare(shot({1440, 480}), picture).maxAbsolute, 0);
    EXPECT_TRUE(host.logs().empty());
}

// A knob reached at its place times the factor, and a drag of the same share of the window moves it
// as far as at 1x: 40 layout pixels of the knob's 250-pixel throw are 40 x factor device pixels.
TEST_F(ScaledEditor, ClicksAndDragsLandWhereTheControlsAreDrawnAtOneAndAHalfAndTwo)
{
    const clap_id chorus = paramId(*plugin, "chorus");
    const clap_id volume = paramId(*plugin, "volume");
    ASSERT_NE(chorus, CLAP_INVALID_ID);
    ASSERT_NE(volume, CLAP_INVALID_ID);
    bool first = true;
    for (const double scale : {1.5, 2.0}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(gui->set_scale(p(), scale));
        if (first) {
            ASSERT_TRUE(embedEditor());
        }
        first = false;
        pump->ticks(3);

        const double chorusBefore = paramValue(*plugin, chorus);
        ASSERT_TRUE(clickAt(scale, kChorusX, kChorusY));
        EXPECT_EQ(paramValue(*plugin, chorus), 1.0 - chorusBefore);

        const double volumeBefore = paramValue(*plugin, volume);
        pump->clearFlushed();
        ASSERT_TRUE(dragAt(scale, kVolumeX, kVolumeY, -static_cast<int>(std::lround(40 * scale))));
        const double moved = paramValue(*plugin, volume) - volumeBefore;
        std::cout << "at " << scale << "x a drag of " << std::lround(40 * scale) << " device pixels moved volume by "
                  << moved << "\n";
        EXPECT_NEAR(moved, 40.0 / 250.0, 0.03);
        ASSERT_FALSE(pump->flushed().empty());
        EXPECT_EQ(pump->flushed().front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(pump->flushed().back().type, CLAP_EVENT_PARAM_GESTURE_END);

        // Just outside the knob, right of it by its own width: nothing moves.
        const double volumeNow = paramValue(*plugin, volume);
        ASSERT_TRUE(dragAt(scale, kVolumeX + 25, kVolumeY, -static_cast<int>(std::lround(40 * scale))));
        EXPECT_EQ(paramValue(*plugin, volume), volumeNow);
    }
}

// The logo strip's press area follows the factor, and the about overlay it opens is the 2x about
// image, not the 1x one enlarged.
TEST_F(ScaledEditor, TheLogoOpensTheTwoTimesAboutImageAtTwo)
{
    ASSERT_TRUE(gui->set_scale(p(), 2.0));
    ASSERT_TRUE(embedEditor());
    const auto panel = shot({1440, 480});
    ASSERT_TRUE(clickAt(2.0, 85, 30)); // right of the strip: nothing opens
    EXPECT_EQ(compare(shot({1440, 480}), panel).maxAbsolute, 0);

    ASSERT_TRUE(clickAt(2.0, 40, 120));
    const auto about = shot({1440, 480});
    const auto at2x = readPng(std::string(MURMEX_RESOURCES_DIR) + "/about@2x.png");
    const auto at1x = readPng(std::string(MURMEX_RESOURCES_DIR) + "/about.png");
    ASSERT_EQ(at2x.width, 1440);
    ASSERT_EQ(at1x.width, kLayoutWidth);
    const auto vsDense = compare(about, at2x);
    const auto vsEnlarged = compare(about, enlarged(at1x, 2));
    std::cout << "about overlay at 2x: mean |difference| " << vsDense.meanAbsolute << " from about@2x.png, "
              << vsEnlarged.meanAbsolute << " from about.png enlarged\n";
    EXPECT_LT(vsDense.meanAbsolute, 0.5);
    EXPECT_GT(vsEnlarged.meanAbsolute, 4.0 * vsDense.meanAbsolute + 0.5);

    ASSERT_TRUE(clickAt(2.0, 700, 230)); // anywhere on it closes it
    EXPECT_EQ(compare(shot({1440, 480}), panel).maxAbsolute, 0);
}

// Where a picture differs from another: the smallest rectangle holding every changed pixel.
struct Box {
    int left = -1, top = -1, right = -1, bottom = -1; // right and bottom inclusive; -1: no change
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};
Box changedArea(const CapturedImage& before, const CapturedImage& after)
{
    Box box;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if (before.at(x, y) != after.at(x, y)) {
                box.left = box.left < 0 ? x : std::min(box.left, x);
                box.top = box.top < 0 ? y : std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The program menu opens at the factor: at 2x it covers twice the 1x menu's width and height at
// twice its place, and an item clicked where it is drawn is chosen.
TEST_F(ScaledEditor, TheProgramMenuOpensAtTheFactorAndItsItemsAreWhereTheyAreDrawn)
{
    constexpr int kNumberX = 4 + 17 + 19; // the program number's centre, in layout pixels
    constexpr int kNumberY = 149 + 1 + 7;
    constexpr int kBarePanelX = 280; // between the carrier and vocoder sections, no control there
    constexpr int kBarePanelY = 230;
    ASSERT_TRUE(embedEditor());
    Box menuAt[3];
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(gui->set_scale(p(), scale));
        const WindowSize size{kLayoutWidth * scale, kLayoutHeight * scale};
        // Each picture is taken with the mouse on bare panel, between the two sections, so that
        // nothing is drawn highlighted under it.
        const auto parkMouse = [&] {
            ASSERT_TRUE(run("xdotool " + at(scale, kBarePanelX, kBarePanelY)));
            pump->ticks(3);
        };
        parkMouse();
        const auto closed = shot(size);
        ASSERT_TRUE(clickAt(scale, kNumberX, kNumberY));
        parkMouse();
        const auto open = shot(size);
        menuAt[scale] = changedArea(closed, open);
        ASSERT_GE(menuAt[scale].left, 0) << "no menu appeared";
        std::cout << "menu at " << scale << "x: " << menuAt[scale].width() << " x " << menuAt[scale].height() << " at "
                  << menuAt[scale].left << ", " << menuAt[scale].top << "\n";
        if (scale == 1) {
            ASSERT_TRUE(clickAt(scale, kBarePanelX, kBarePanelY)); // a press outside closes it
            ASSERT_EQ(compare(shot(size), closed).maxAbsolute, 0) << "the menu did not close";
        }
    }
    // Twice the size at twice the place, give or take the pixels its edges round to.
    EXPECT_NEAR(menuAt[2].width(), 2 * menuAt[1].width(), 4);
    EXPECT_NEAR(menuAt[2].height(), 2 * menuAt[1].height(), 4);
    EXPECT_NEAR(menuAt[2].left, 2 * menuAt[1].left, 3);
    EXPECT_NEAR(menuAt[2].top, 2 * menuAt[1].top, 3);

    // Its ten items share its height: the fourth one (program 3) is chosen by a click on its middle.
    const auto& menu = menuAt[2];
    const int itemX = kWindowX + (menu.left + menu.right) / 2;
    const int itemY = kWindowY + menu.top + static_cast<int>(menu.height() * 3.5 / 10.0);
    ASSERT_TRUE(run("xdotool mousemove " + std::to_string(itemX) + " " + std::to_string(itemY) + " click 1"));
    pump->ticks(5);
    const auto* state = plugin->extension<clap_plugin_state>(CLAP_EXT_STATE);
    host::MemoryOutputStream out;
    ASSERT_TRUE(state->save(p(), out.stream()));
    const std::string saved(out.bytes.begin(), out.bytes.end());
    EXPECT_NE(saved.find("curprogram=\"3\""), std::string::npos);
}

TEST_F(ScaledEditor, AWindowOpenedAgainComesBackAtTheLastFactor)
{
    ASSERT_TRUE(gui->set_scale(p(), 1.5));
    gui->destroy(p());
    ASSERT_TRUE(gui->create(p(), CLAP_WINDOW_API_X11, false));
    EXPECT_EQ(hostSize().width, 1080);
    ASSERT_TRUE(embedEditor());
    EXPECT_EQ(embeddedSize().width, 1080);
    EXPECT_EQ(embeddedSize().height, 360);
}

} // namespace
} // namespace murmex::gui
