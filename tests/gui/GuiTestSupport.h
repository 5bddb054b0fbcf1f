#pragma once
// Shared pieces of the editor-hosting tests: the loaded module, a plug-in with its editor embedded
// in a host X11 window and pumped by the host's timer, the mouse (xdotool) and pictures (PPM files
// written by ImageMagick, read here).
#include "host/PluginInstance.h"
#include "host/x11/HostTimerPump.h"
#include "host/x11/HostWindowX11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace murmex::gui {

using host::CapturedImage;
using host::EventList;
using host::HostTimerPump;
using host::HostWindowX11;
using host::PluginInstance;
using host::PluginLibrary;
using host::TestHost;

inline PluginLibrary& murmex()
{
    auto& library = host::loadedOnce(MURMEX_CLAP_PATH);
    if (!library.isLoaded())
        ADD_FAILURE() << "cannot load " << MURMEX_CLAP_PATH << ": " << library.error();
    return library;
}

inline bool haveDisplay() { return std::getenv("DISPLAY") != nullptr; }

// Runs a shell command (xdotool, import, convert); true when it exited with 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Reads a binary PPM (P6, 8 bits) as written by ImageMagick.
inline CapturedImage readPpm(const std::string& path)
{
    CapturedImage image;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> image.width >> image.height >> maxValue;
    in.get();
    if (!in || magic != "P6" || maxValue != 255)
        return {};
    image.pixels.resize(static_cast<size_t>(image.width * image.height));
    for (auto& pixel : image.pixels) {
        unsigned char rgb[3];
        in.read(reinterpret_cast<char*>(rgb), 3);
        pixel = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
    }
    return in ? image : CapturedImage{};
}

// A PNG converted to PPM by ImageMagick, alpha flattened.
inline CapturedImage readPng(const std::string& png)
{
    const std::string ppm = std::string(MURMEX_GUI_OUTPUT_DIR) + "/reference.ppm";
    if (!run("convert '" + png + "' -alpha off -depth 8 ppm:'" + ppm + "'"))
        return {};
    return readPpm(ppm);
}

inline int red(uint32_t rgb) { return int((rgb >> 16) & 0xff); }
inline int green(uint32_t rgb) { return int((rgb >> 8) & 0xff); }
inline int blue(uint32_t rgb) { return int(rgb & 0xff); }

struct ImageDifference {
    double meanAbsolute = 1e9;    // mean over all channels of all pixels, 0..255
    int maxAbsolute = 256;        // largest channel difference
    double fractionOver16 = 1.0;  // share of pixels with a channel differing by more than 16
};

inline ImageDifference compare(const CapturedImage& a, const CapturedImage& b)
{
    ImageDifference d;
    if (a.width != b.width || a.height != b.height || a.pixels.empty())
        return d;
    double sum = 0.0;
    int maxDiff = 0;
    size_t over = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        const int dr = std::abs(red(a.pixels[i]) - red(b.pixels[i]));
        const int dg = std::abs(green(a.pixels[i]) - green(b.pixels[i]));
        const int db = std::abs(blue(a.pixels[i]) - blue(b.pixels[i]));
        sum += dr + dg + db;
        const int m = std::max(dr, std::max(dg, db));
        maxDiff = std::max(maxDiff, m);
        over += m > 16 ? 1 : 0;
    }
    d.meanAbsolute = sum / (3.0 * double(a.pixels.size()));
    d.maxAbsolute = maxDiff;
    d.fractionOver16 = double(over) / double(a.pixels.size());
    return d;
}

// X errors that reached the host's error handler since the given count, each as
// "error text (request N)".
inline std::vector<std::string> xErrorsSince(size_t from)
{
    std::vector<std::string> found;
    const auto all = HostWindowX11::errors();
    for (size_t i = from; i < all.size(); ++i)
        found.push_back(all[i].text + " (request " + std::to_string(all[i].requestCode) + ")");
    return found;
}
inline std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The id of the parameter with this name, or CLAP_INVALID_ID.
inline clap_id paramId(const PluginInstance& plugin, const std::string& name)
{
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    const uint32_t count = params->count(plugin.plugin());
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info info{};
        if (params->get_info(plugin.plugin(), i, &info) && name == info.name)
            return info.id;
    }
    return CLAP_INVALID_ID;
}

inline double paramValue(const PluginInstance& plugin, clap_id id)
{
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    double value = -1.0;
    EXPECT_TRUE(params->get_value(plugin.plugin(), id, &value));
    return value;
}

// A host window on the screen with Murmex in it and the host's timer pumped; the editor is created
// and embedded by the fixtures below, which choose the window's place and size.
class EditorHostTest : public ::testing::Test {
protected:
    // Call first from SetUp; returns early with the test skipped (no display) or failed.
    void setUpHost(int windowX, int windowY, int width, int height)
    {
        if (!haveDisplay())
            GTEST_SKIP() << "needs an X server (ctest runs the editor tests under xvfb-run)";
        window = std::make_unique<HostWindowX11>(windowX, windowY, width, height);
        ASSERT_TRUE(window->valid()) << "display " << window->display() << " window " << window->window();
        plugin = std::make_unique<PluginInstance>(murmex(), host);
        ASSERT_TRUE(plugin->init());
        gui = plugin->extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        pump = std::make_unique<HostTimerPump>(host, *plugin);
    }

    void TearDown() override
    {
        if (plugin != nullptr && guiCreated)
            gui->destroy(p());
        pump.reset();
        plugin.reset();
        window.reset();
    }

    const clap_plugin* p() const { return plugin->plugin(); }

    bool createEditor()
    {
        guiCreated = gui->create(p(), CLAP_WINDOW_API_X11, false);
        return guiCreated;
    }

    // Into the host's window, shown, and painted once.
    bool embedEditor()
    {
        clap_window parent{CLAP_WINDOW_API_X11, {}};
        parent.x11 = window->window();
        const bool ok = gui->set_parent(p(), &parent) && gui->show(p());
        pump->ticks(5); // first paint
        return ok;
    }

    // Sets every parameter to its default, then the given ones, as host automation at a flush.
    void setParamsFromHost(const std::vector<std::pair<std::string, double>>& values)
    {
        const auto* params = plugin->extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        EventList in, out;
        const uint32_t count = params->count(p());
        for (uint32_t i = 0; i < count; ++i) {
            clap_param_info info{};
            ASSERT_TRUE(params->get_info(p(), i, &info));
            double value = info.default_value;
            for (const auto& [name, v] : values)
                if (name == info.name)
                    value = v;
            in.push(EventList::paramValue(0, info.id, value));
        }
        params->flush(p(), in.in(), out.out());
    }

    TestHost host;
    std::unique_ptr<HostWindowX11> window;
    std::unique_ptr<PluginInstance> plugin;
    std::unique_ptr<HostTimerPump> pump;
    const clap_plugin_gui* gui = nullptr;
    bool guiCreated = false; // the host destroys it at the end
};

// An editor embedded into a host window at (kWindowX, kWindowY) of the screen, shown and pumped.
class EmbeddedEditor : public EditorHostTest {
protected:
    static constexpr int kWindowX = 200;
    static constexpr int kWindowY = 300;
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        setUpHost(kWindowX, kWindowY, kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(attach());
    }

    bool attach() { return createEditor() && embedEditor(); }

    // The mouse, in the editor's coordinates.
    bool mouse(const std::string& actions) { return run("xdotool " + actions); }
    std::string at(int x, int y) const
    {
        return "mousemove " + std::to_string(kWindowX + x) + " " + std::to_string(kWindowY + y);
    }
    bool click(int x, int y)
    {
        const bool ok = mouse(at(x, y) + " click 1");
        pump->ticks(3);
        return ok;
    }
    // A vertical drag from (x, y) by dy pixels (negative: up) in steps, the host pumping between.
    bool drag(int x, int y, int dy)
    {
        bool ok = mouse(at(x, y) + " mousedown 1");
        pump->ticks(2);
        const int steps = 8;
        for (int i = 1; i <= steps; ++i) {
            ok = ok && mouse(at(x, y + dy * i / steps));
            pump->ticks(1);
        }
        ok = ok && mouse("mouseup 1");
        pump->ticks(3);
        return ok;
    }

    // The host window as ImageMagick's import sees it.
    CapturedImage screenshot(const std::string& name)
    {
        const std::string ppm = std::string(MURMEX_GUI_OUTPUT_DIR) + "/" + name + ".ppm";
        if (!run("import -window " + std::to_string(window->window()) + " -depth 8 ppm:'" + ppm + "'"))
            return {};
        return readPpm(ppm);
    }
};

} // namespace murmex::gui
