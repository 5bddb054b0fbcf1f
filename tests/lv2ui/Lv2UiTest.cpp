// The LV2 UI as a host sees it: Murmex_ui.so opened with dlopen, instantiated into an X11 window of
// the test's own with urid:map, ui:touch, ui:resize and options, and driven through port_event,
// idle and real pointer input. What the UI tells the host is recorded from write_function, touch
// and resize; what it shows is read back from the X server.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ParameterIds.h"
#include "core/ZelCore.h"
#include "editor/ProgramSelectorLayout.h"
#include "lv2/Lv2Ports.h"

namespace {

using namespace murmex::lv2;

// Goes from id to table index to port number, so the tests name a parameter by its id and hold no
// port numbers of their own for it.
constexpr std::uint32_t portOf(const char* id) { return portOfParameter(murmex::parameterIndexOf(id)); }

// Tolerates X errors as hosts do.
int tolerateXError(Display*, XErrorEvent*) { return 0; }

// Editor-pixel rectangles of controls the tests look at.
struct Area {
    // Top-left corner and size. pixels() and pointerTo() use such coordinates as window
    // coordinates with no scaling, so they fit the editor at scale 1, when it is 720 by 240.
    int x, y, width, height;
};
// The two slider areas share rows and size and lie 23 pixels apart; the first ends at x = 410,
// before the second begins at 424, so a change in one cannot show up in the other's pixels.
constexpr Area kBand03Slider { 401, 57, 9, 79 };
constexpr Area kBand04Slider { 424, 57, 9, 79 };
constexpr Area kClipLed { 634, 155, 11, 11 };
// Tests click the centre by integer division: 628 + 27 / 2 = 641 and 91 + 26 / 2 = 104.
constexpr Area kChorusButton { 628, 91, 27, 26 };
constexpr Area kVolumeKnob { 551, 183, 25, 25 };

// A float the UI sent through the write function, kept in order of arrival.
struct PortWrite {
    std::uint32_t port;
    float value;
};

// One call of the host's touch feature: grabbed is true when a gesture begins and false when it
// ends.
struct Touch {
    std::uint32_t port;
    bool grabbed;
};

// The host side: its features, and what the UI said to it.
class TestHost {
public:
    // The LV2 callbacks are plain C function pointers, so the lambdas capture nothing and find
    // this object through the handle. The handles store its address, so a TestHost must stay where
    // it was built while a UI uses it.
    TestHost()
    {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
            auto& uris = static_cast<TestHost*>(handle)->uris;
            // A URID is the position in the list plus one: the first URI gets 1, since LV2
            // reserves 0 for "no URID". Strings are compared by their text, so the same URI gives
            // the same number each time it is asked for.
            for (std::size_t i = 0; i < uris.size(); ++i)
                if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
            uris.emplace_back(uri);
            return static_cast<LV2_URID>(uris.size());
        };
        touch.handle = this;
        touch.touch = [](LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
            static_cast<TestHost*>(handle)->touches.push_back({ port, grabbed });
        };
        resize.handle = this;
        // Notes the requested size without resizing the parent window; 0 tells the UI that the
        // request succeeded.
        resize.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
            static_cast<TestHost*>(handle)->resizes.emplace_back(width, height);
            return 0;
        };
    }

    // Static, to fit LV2UI_Write_Function; the controller is the TestHost pointer that was passed
    // to instantiate.
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto* host = static_cast<TestHost*>(controller);
        // Protocol 0 means a plain float control value. Anything else is counted apart and its
        // buffer left unread, so a write in another format cannot pass as a value.
        if (protocol != 0 || size != sizeof(float)) {
            ++host->nonFloatWrites;
            return;
        }
        float value;
        // Copied bytewise because a void buffer promises no alignment for a float.
        std::memcpy(&value, buffer, sizeof value);
        host->writes.push_back({ port, value });
    }

    // The feature list with the parent window and, when scale > 0, the scale factor option.
    const LV2_Feature* const* features(Window parent, float scale)
    {
        // The option carries a pointer to the value, not the value, so it is kept in a member that
        // outlives this call.
        scaleValue = scale;
        options.clear();
        if (scale > 0.0f)
            options.push_back({ LV2_OPTIONS_INSTANCE, 0, map.map(this, LV2_UI__scaleFactor), sizeof(float),
                                map.map(this, LV2_ATOM__Float), &scaleValue });
        // An entry with key 0 and a null value ends an options array. It is there even without a
        // scale, so the UI then gets a valid, empty list.
        options.push_back({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });
        // Built after the last push_back to options, because growing that vector could move its
        // storage and leave the data() pointer below dangling.
        featureStore = {
            { LV2_URID__map, &map },
            { LV2_UI__parent, reinterpret_cast<void*>(parent) },
            { LV2_UI__touch, &touch },
            { LV2_UI__resize, &resize },
            { LV2_OPTIONS__options, options.data() },
        };
        // The list points into featureStore, so it is rebuilt after that vector is refilled. The
        // returned array stays good until the next call of features() or parentOnly(), which both
        // reuse the same storage.
        featureList.clear();
        for (auto& f : featureStore) featureList.push_back(&f);
        // LV2 feature arrays have no count; a null pointer ends them.
        featureList.push_back(nullptr);
        return featureList.data();
    }

    // Only the parent window: no URID map, touch, resize or options.
    const LV2_Feature* const* parentOnly(Window parent)
    {
        featureStore = { { LV2_UI__parent, reinterpret_cast<void*>(parent) } };
        featureList = { &featureStore[0], nullptr };
        return featureList.data();
    }

    std::vector<PortWrite> writes;
    std::vector<Touch> touches;
    std::vector<std::pair<int, int>> resizes;
    // Writes that write() turned away for their protocol or size.
    int nonFloatWrites = 0;
    // Public because tests map URIs with it themselves and one hands it to the UI as the sole
    // feature.
    LV2_URID_Map map {};

private:
    // Never cleared, so a URID given to the UI keeps its meaning for the whole test, even across
    // two instances.
    std::vector<std::string> uris;
    LV2UI_Touch touch {};
    LV2UI_Resize resize {};
    float scaleValue = 0.0f;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureStore;
    std::vector<const LV2_Feature*> featureList;
};

// SetUp loads the library and checks its descriptor but creates no UI. A test calls open() for a
// running, painted editor, or calls instantiate itself to see it refuse; from then on nothing
// happens in the UI unless the test idles it.
class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping leaves SetUp here with the members still null. TearDown runs all the same,
        // which is why it tests each of them before use.
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server (the test script runs ctest under xvfb-run)";
        // Xlib's default handler ends the process on a protocol error. With this one, a failed
        // request such as reading a window that is not viewable comes back as an error result. The
        // handler is process-wide, so the old one is kept for TearDown.
        previousHandler = XSetErrorHandler(tolerateXError);
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "the X server has no XTEST";
        // Large enough for the editor at scale 2, which is 1440 by 480.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1600, 600, 0, 0, 0);
        XMapWindow(display, parent);
        // Waits until the server has handled the requests, so the window exists before its id is
        // given to the UI.
        XSync(display, False);

        // RTLD_NOW resolves function symbols here, so a missing one fails the load with a message
        // from dlerror instead of stopping a test halfway. RTLD_LOCAL keeps the UI's symbols from
        // resolving those of libraries loaded later.
        library = dlopen(MURMEX_LV2_UI_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto* entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        descriptor = entry(0);
        ASSERT_NE(descriptor, nullptr);
        // Hosts count the index up until they get null, so this says that the library holds a
        // single UI.
        EXPECT_EQ(entry(1), nullptr);
        ASSERT_STREQ(descriptor->URI, kUiUri);
        // Asked of the descriptor, before any instance exists. The waiting helpers all run the UI
        // through this interface, so without it no test can go on.
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
    }

    void TearDown() override
    {
        // The UI goes first, while its parent window still exists and its code is still loaded;
        // the library is closed only after that. The error handler is put back last, so it still
        // covers the requests made while closing down.
        if (ui != nullptr) descriptor->cleanup(ui);
        if (display != nullptr) {
            if (parent != 0) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        if (library != nullptr) dlclose(library);
        if (previousHandler != nullptr) XSetErrorHandler(previousHandler);
    }

    // A scale of 0 leaves the scale option out; parentOnly also withholds every feature but the
    // parent window, and the scale is then unused.
    void open(float scale = 0.0f, bool parentOnly = false)
    {
        // The bundle path does not exist, so the UI has to come up without reading files from it.
        // &host is the controller that comes back to TestHost::write.
        ui = descriptor->instantiate(descriptor, kPluginUri, "/nonexistent/Murmex.lv2/", TestHost::write, &host, &widget,
                                     parentOnly ? host.parentOnly(parent) : host.features(parent, scale));
        ASSERT_NE(ui, nullptr);
        ASSERT_NE(widget, nullptr);
        // The host's first act after instantiation: every control port's value.
        for (int i = 0; i < murmex::kNumParameters; ++i) {
            const float value = murmex::kParameterTable[static_cast<std::size_t>(i)].defaultValue;
            portEvent(portOfParameter(i), value);
        }
        // The clip port is not among the parameters sent by the loop, so it gets its starting
        // value here.
        portEvent(kClipOut, 0.0f);
        waitUntilDrawn();
        // Forgets what was recorded during opening, so a test sees just the results of its own
        // actions. The resizes are kept, because the size asked for while opening is itself
        // checked.
        host.writes.clear();
        host.touches.clear();
    }

    // Sends the value as hosts send a control port: four bytes under protocol 0.
    void portEvent(std::uint32_t port, float value) { descriptor->port_event(ui, port, sizeof value, 0, &value); }

    int idle() { return idleInterface->idle(ui); }

    // LV2UI_Widget is a pointer type, but for an X11 UI it carries the window id itself, so it is
    // converted and never dereferenced.
    Window editorWindow() const { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget)); }

    // Runs the host's idle calls until `done` holds or a generous deadline passes; true if it held.
    bool idleUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(5))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // Every wait also checks that the UI reports itself open. A test that has destroyed
            // the parent must therefore call idle() directly.
            EXPECT_EQ(idle(), 0);
            XSync(display, False);
            // Tested before the deadline, so a condition that already holds costs one idle call,
            // and one that comes true in the last round still counts.
            if (done()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Idles for a while regardless, as a host does between events.
    void idleFor(std::chrono::milliseconds duration)
    {
        // The condition never holds, so this runs to the deadline and the false result is of no
        // interest.
        idleUntil([] { return false; }, duration);
    }

    // The pixels of an editor area as the X server holds them.
    std::vector<unsigned long> pixels(const Area& area)
    {
        std::vector<unsigned long> out;
        XImage* image = XGetImage(display, editorWindow(), area.x, area.y, static_cast<unsigned>(area.width),
                                  static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
        // An empty result means that the area could not be read, for instance while the window is
        // not yet viewable; waitUntilDrawn() relies on that to keep waiting.
        if (image == nullptr) return out;
        // Row by row from the top: pixel (x, y) of the area is at index y * width + x.
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x) out.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return out;
    }

    // The window shows the panel once its background is painted (the panel's grey is not black).
    void waitUntilDrawn()
    {
        ASSERT_TRUE(idleUntil([&] {
            const auto corner = pixels({ 300, 10, 4, 4 });
            return !corner.empty() && corner[0] != 0;
        })) << "the editor never painted";
        // The corner shows that painting has begun; the extra time lets the rest settle before a
        // test takes a picture to compare with.
        idleFor(std::chrono::milliseconds(100));
    }

    // Real pointer input through the X server, at editor pixel coordinates.
    void pointerTo(int x, int y)
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        // XTEST moves the pointer in root window coordinates, so the editor position is translated
        // first. The child window is an output the call requires and is not used.
        XTranslateCoordinates(display, editorWindow(), DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, CurrentTime);
        XSync(display, False);
        // Gives the UI time to take in this event before the next one is sent, so that successive
        // moves are handled as separate steps.
        idleFor(std::chrono::milliseconds(30));
    }
    // Acts wherever the pointer was last put, so pointerTo() has to come first.
    void button(bool pressed)
    {
        XTestFakeButtonEvent(display, 1, pressed ? True : False, CurrentTime);
        XSync(display, False);
        idleFor(std::chrono::milliseconds(30));
    }
    void clickAt(int x, int y)
    {
        pointerTo(x, y);
        button(true);
        button(false);
    }

    std::vector<PortWrite> writesTo(std::uint32_t port) const
    {
        std::vector<PortWrite> out;
        for (const auto& w : host.writes)
            if (w.port == port) out.push_back(w);
        return out;
    }

    TestHost host;
    Display* display = nullptr;
    // 0 when there is no window to destroy, also after a test has destroyed it itself.
    Window parent = 0;
    XErrorHandler previousHandler = nullptr;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    // Null when no instance is live; a test that calls cleanup itself must reset it, or TearDown
    // would clean up a second time.
    LV2UI_Handle ui = nullptr;
    LV2UI_Widget widget = nullptr;
};

TEST_F(Lv2Ui, EmbedsTheEditorIntoTheParentAtItsSizeAndCleanupLeavesNoWindow)
{
    open();
    Window root = 0, parentOfEditor = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &parentOfEditor, &children, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(children[0], editorWindow());
    XFree(children);
    XWindowAttributes attributes {};
    ASSERT_TRUE(XGetWindowAttributes(display, editorWindow(), &attributes));
    EXPECT_EQ(attributes.x, 0);
    EXPECT_EQ(attributes.y, 0);
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 240);
    EXPECT_EQ(attributes.map_state, IsViewable);
    ASSERT_FALSE(host.resizes.empty());
    EXPECT_EQ(host.resizes.back(), std::make_pair(720, 240));

    descriptor->cleanup(ui);
    ui = nullptr;
    XSync(display, False);
    // The old pointer was freed above; reset, it cannot be freed again if the query sets no list.
    children = nullptr;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &parentOfEditor, &children, &count));
    EXPECT_EQ(count, 0u);
    if (children != nullptr) XFree(children);
    EXPECT_TRUE(host.writes.empty()) << "closing the window is no edit";

    // A second window after the first one's cleanup works the same.
    open();
    EXPECT_EQ(idle(), 0);
}

TEST_F(Lv2Ui, TheHostsScaleFactorScalesTheWindowAndIsReported)
{
    open(2.0f);
    XWindowAttributes attributes {};
    ASSERT_TRUE(XGetWindowAttributes(display, editorWindow(), &attributes));
    EXPECT_EQ(attributes.width, 1440);
    EXPECT_EQ(attributes.height, 480);
    ASSERT_FALSE(host.resizes.empty());
    EXPECT_EQ(host.resizes.back(), std::make_pair(1440, 480));

    // A later change of the option through the options interface, back to 1.
    const auto* options = static_cast<const LV2_Options_Interface*>(descriptor->extension_data(LV2_OPTIONS__interface));
    ASSERT_NE(options, nullptr);
    float one = 1.0f;
    // Uses the same URID map as at instantiation, so the key and type have the numbers the UI
    // already knows.
    const LV2_Options_Option change[] = {
        { LV2_OPTIONS_INSTANCE, 0, host.map.map(&host, LV2_UI__scaleFactor), sizeof(float), host.map.map(&host, LV2_ATOM__Float), &one },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    EXPECT_EQ(options->set(ui, change), static_cast<uint32_t>(LV2_OPTIONS_SUCCESS));
    XSync(display, False);
    // Polled with idle calls, since the new size need not have reached the window when set()
    // returns.
    EXPECT_TRUE(idleUntil([&] {
        XWindowAttributes now {};
        return XGetWindowAttributes(display, editorWindow(), &now) && now.width == 720 && now.height == 240;
    }));
    EXPECT_EQ(host.resizes.back(), std::make_pair(720, 240));
}

TEST_F(Lv2Ui, WorksWithOnlyAParentWindowFromTheHost)
{
    open(0.0f, true);
    XWindowAttributes attributes {};
    ASSERT_TRUE(XGetWindowAttributes(display, editorWindow(), &attributes));
    EXPECT_EQ(attributes.width, 720);
    EXPECT_EQ(attributes.height, 240);
    clickAt(kChorusButton.x + kChorusButton.width / 2, kChorusButton.y + kChorusButton.height / 2);
    ASSERT_TRUE(idleUntil([&] { return !writesTo(portOf(paramChorus)).empty(); }));
    EXPECT_EQ(writesTo(portOf(paramChorus)).back().value, 1.0f);
    // The host's callbacks exist but were not offered in the feature list, so nothing may arrive
    // through them.
    EXPECT_TRUE(host.touches.empty());
    EXPECT_TRUE(host.resizes.empty());
}

TEST_F(Lv2Ui, RefusesWithoutAParentWindowOrForAnotherPlugin)
{
    LV2UI_Widget none = nullptr;
    const LV2_Feature mapFeature { LV2_URID__map, &host.map };
    // Each refusal has one cause: here the URID map is present and just the parent is missing,
    // while the second call offers every feature with another plug-in's URI.
    const LV2_Feature* const noParent[] = { &mapFeature, nullptr };
    EXPECT_EQ(descriptor->instantiate(descriptor, kPluginUri, "", TestHost::write, &host, &none, noParent), nullptr);
    EXPECT_EQ(descriptor->instantiate(descriptor, "urn:another:plugin", "", TestHost::write, &host, &none,
                                      host.features(parent, 0.0f)),
              nullptr);
    Window root = 0, parentOfNothing = 0, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, parent, &root, &parentOfNothing, &children, &count));
    EXPECT_EQ(count, 0u);
    if (children != nullptr) XFree(children);
}

TEST_F(Lv2Ui, APortValueFromTheHostMovesItsControlAndOnlyThatOne)
{
    open();
    portEvent(portOf(paramBands[3]), 0.0f);
    ASSERT_TRUE(idleUntil([] { return true; }));
    idleFor(std::chrono::milliseconds(100));
    const auto band3AtZero = pixels(kBand03Slider);
    const auto band4Before = pixels(kBand04Slider);

    portEvent(portOf(paramBands[3]), 1.0f);
    EXPECT_TRUE(idleUntil([&] { return pixels(kBand03Slider) != band3AtZero; })) << "the band slider did not move";
    // The wait above ends at the first changed pixel; this lets the repaint finish before the
    // second picture is taken.
    idleFor(std::chrono::milliseconds(100));
    const auto band3AtOne = pixels(kBand03Slider);
    EXPECT_EQ(pixels(kBand04Slider), band4Before);

    // The thumb left the bottom of its travel and went to the top: the picture differs in both.
    const auto rowsDiffer = [&](int firstRow, int rows) {
        // Turns rows into indices of the pixel list. For the bottom 16 of 79 rows, 9 pixels wide,
        // that is 63 * 9 = 567 up to 711, the end of the list.
        const auto begin = static_cast<std::size_t>(firstRow * kBand03Slider.width);
        const auto end = begin + static_cast<std::size_t>(rows * kBand03Slider.width);
        return !std::equal(band3AtZero.begin() + static_cast<std::ptrdiff_t>(begin), band3AtZero.begin() + static_cast<std::ptrdiff_t>(end),
                           band3AtOne.begin() + static_cast<std::ptrdiff_t>(begin));
    };
    EXPECT_TRUE(rowsDiffer(0, 16));
    EXPECT_TRUE(rowsDiffer(kBand03Slider.height - 16, 16));

    // Back to 0 draws exactly the first picture again; none of this went back to the host.
    portEvent(portOf(paramBands[3]), 0.0f);
    EXPECT_TRUE(idleUntil([&] { return pixels(kBand03Slider) == band3AtZero; }));
    EXPECT_TRUE(host.writes.empty());
    EXPECT_TRUE(host.touches.empty());
}

TEST_F(Lv2Ui, AClickOnAButtonWritesItsPortAsOneTouchedGesture)
{
    open();
    const std::uint32_t chorus = portOf(paramChorus);
    const int x = kChorusButton.x + kChorusButton.width / 2, y = kChorusButton.y + kChorusButton.height / 2;

    clickAt(x, y);
    ASSERT_TRUE(idleUntil([&] { return !writesTo(chorus).empty(); })) << "the click wrote nothing";
    // Both the count and the port matter: a click may not write twice or touch a neighbour.
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, chorus);
    EXPECT_EQ(host.writes[0].value, 1.0f);
    ASSERT_EQ(host.touches.size(), 2u);
    EXPECT_EQ(host.touches[0].port, chorus);
    EXPECT_TRUE(host.touches[0].grabbed);
    EXPECT_EQ(host.touches[1].port, chorus);
    EXPECT_FALSE(host.touches[1].grabbed);
    EXPECT_EQ(host.nonFloatWrites, 0);

    // The host switches it off again (automation): the button follows, so the next click is "on".
    portEvent(chorus, 0.0f);
    idleFor(std::chrono::milliseconds(50));
    host.writes.clear();
    clickAt(x, y);
    ASSERT_TRUE(idleUntil([&] { return !writesTo(chorus).empty(); }));
    // The first click left the button on, so had it missed the host's 0, this click would have
    // written 0.
    EXPECT_EQ(writesTo(chorus).back().value, 1.0f);

    // And a host value of 1 makes the next click "off".
    host.writes.clear();
    portEvent(chorus, 1.0f);
    idleFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(host.writes.empty()) << "the host's own value was echoed back";
    clickAt(x, y);
    // A click toggles the button off twice in a row here only if the host's value never reached it.
    ASSERT_TRUE(idleUntil([&] { return !writesTo(chorus).empty(); }));
    EXPECT_EQ(writesTo(chorus).back().value, 0.0f);
}

TEST_F(Lv2Ui, DraggingAKnobWritesRisingValuesFromTheHostsValueBetweenTouches)
{
    open();
    const std::uint32_t volume = portOf(paramVolume);
    // A start away from both ends leaves the drag room to rise.
    portEvent(volume, 0.3f);
    idleFor(std::chrono::milliseconds(50));
    const int x = kVolumeKnob.x + kVolumeKnob.width / 2, y = kVolumeKnob.y + kVolumeKnob.height / 2;
    pointerTo(x, y);
    button(true);
    // Moves up 6 pixels at a time, from y = 195 to 159. The knob's area begins at 183, so from the
    // third step on the pointer is outside it and the drag must still hold.
    for (int step = 1; step <= 6; ++step) pointerTo(x, y - 6 * step);
    // The host's echo of an earlier value while the knob is held does not pull the knob back.
    portEvent(volume, 0.3f);
    // One more move after the echo: had the knob taken the 0.3, this write would fall below the
    // one before and break the strictly rising order checked below.
    pointerTo(x, y - 42);
    button(false);
    ASSERT_TRUE(idleUntil([&] { return host.touches.size() >= 2; }));

    const auto written = writesTo(volume);
    // Enough writes for the comparison of neighbours below to mean something.
    ASSERT_GE(written.size(), 3u);
    EXPECT_EQ(host.writes.size(), written.size()) << "the drag wrote other ports too";
    EXPECT_GT(written.front().value, 0.3f);
    for (std::size_t i = 1; i < written.size(); ++i) EXPECT_GT(written[i].value, written[i - 1].value) << "write " << i;
    EXPECT_LE(written.back().value, 1.0f);
    ASSERT_EQ(host.touches.size(), 2u);
    EXPECT_EQ(host.touches.front().port, volume);
    EXPECT_TRUE(host.touches.front().grabbed);
    EXPECT_EQ(host.touches.back().port, volume);
    EXPECT_FALSE(host.touches.back().grabbed);
}

TEST_F(Lv2Ui, ChoosingAProgramWritesItsThirtyFourValuesToThePorts)
{
    open();
    const ZelCore factory; // the same factory bank the UI's own model starts with
    namespace layout = murmex::programselector;
    // The button's rectangle is relative to the selector's bounds, so the two offsets are added.
    const int nextX = layout::kBounds.x + layout::kNext.x + layout::kNext.width / 2;
    const int nextY = layout::kBounds.y + layout::kNext.y + layout::kNext.height / 2;

    // The editor is opened once and the next button clicked once per round, so the first click
    // must give program 1 and the second program 2.
    for (int program = 1; program <= 2; ++program) {
        host.writes.clear();
        host.touches.clear();
        clickAt(nextX, nextY);
        ASSERT_TRUE(idleUntil([&] { return host.writes.size() >= static_cast<std::size_t>(murmex::kNumParameters); }))
            << "program " << program << ": " << host.writes.size() << " writes";
        // The wait above ends as soon as there are enough writes; this leaves time for surplus
        // ones to arrive before the exact count is checked.
        idleFor(std::chrono::milliseconds(50));
        ASSERT_EQ(host.writes.size(), static_cast<std::size_t>(murmex::kNumParameters)) << "program " << program;
        // A set, so that one port written twice and another left out is noticed although the
        // number of writes is right.
        std::set<std::uint32_t> ports;
        for (const auto& w : host.writes) {
            const int index = parameterOfPort(w.port);
            // Must hold before the index is used below to look up the program's values.
            ASSERT_GE(index, 0) << "port " << w.port;
            ports.insert(w.port);
            EXPECT_EQ(w.value, factory.getProgram(program).values[index])
                << "program " << program << ", " << murmex::kParameterTable[static_cast<std::size_t>(index)].id;
        }
        EXPECT_EQ(ports.size(), static_cast<std::size_t>(murmex::kNumParameters));
        // Each value is a gesture of its own (hosts playing back automation in Touch mode take a
        // value only between a touch and its release): begin, write, end, port by port.
        ASSERT_EQ(host.touches.size(), 2 * host.writes.size()) << "program " << program;
        // Write i belongs to touches 2i and 2i + 1: write 3, for instance, to touches 6 and 7.
        for (std::size_t i = 0; i < host.writes.size(); ++i) {
            EXPECT_EQ(host.touches[2 * i].port, host.writes[i].port) << "program " << program << ", write " << i;
            EXPECT_TRUE(host.touches[2 * i].grabbed) << "program " << program << ", write " << i;
            EXPECT_EQ(host.touches[2 * i + 1].port, host.writes[i].port) << "program " << program << ", write " << i;
            EXPECT_FALSE(host.touches[2 * i + 1].grabbed) << "program " << program << ", write " << i;
        }
    }
    // The factory programs differ in enough values that equal writes mean the right program.
    int differing = 0;
    for (int i = 0; i < murmex::kNumParameters; ++i)
        if (factory.getProgram(1).values[i] != factory.getProgram(2).values[i]) ++differing;
    EXPECT_GT(differing, 0);
}

TEST_F(Lv2Ui, TheClipPortLightsTheLedWhileItIsNonZeroAndItGoesOutAfter)
{
    open();
    // Taken while the port is at the 0 that open() sent, as the picture to return to at the end.
    const auto dark = pixels(kClipLed);
    portEvent(kClipOut, 1.0f);
    ASSERT_TRUE(idleUntil([&] { return pixels(kClipLed) != dark; })) << "the LED did not light";
    const auto lit = pixels(kClipLed);
    // Longer than the LED's own hold after one overload: a port that stays non-zero keeps it lit.
    idleFor(std::chrono::milliseconds(800));
    EXPECT_EQ(pixels(kClipLed), lit);
    portEvent(kClipOut, 0.0f);
    EXPECT_TRUE(idleUntil([&] { return pixels(kClipLed) == dark; })) << "the LED stayed lit";
    EXPECT_TRUE(host.writes.empty());
}

TEST_F(Lv2Ui, IdleReportsTheUiClosedOnceTheHostsWindowIsGone)
{
    open();
    EXPECT_EQ(idle(), 0);
    // Destroying a window destroys its children too, so the editor's window goes with it.
    XDestroyWindow(display, parent);
    parent = 0;
    XSync(display, False);
    EXPECT_EQ(idle(), 1);
    // Asked again, because a host may idle once more before it cleans up: the answer has to stay
    // the same.
    EXPECT_EQ(idle(), 1);
    // Cleanup after the window went with the host's is still clean (TearDown).
}

TEST_F(Lv2Ui, IgnoresWhatIsNoFloatValueOfAKnownPort)
{
    open();
    const double wide = 1.0;
    // Right port and protocol but eight bytes, so the size alone must make the UI ignore it.
    descriptor->port_event(ui, portOf(paramChorus), sizeof wide, 0, &wide);
    const std::uint32_t atomFormat = host.map.map(&host, LV2_ATOM__eventTransfer);
    const float one = 1.0f;
    // Now the size is right and the format is not plain float.
    descriptor->port_event(ui, portOf(paramChorus), sizeof one, atomFormat, &one);
    // Well-formed floats, so the port number is the one reason left to ignore this call and the
    // next.
    descriptor->port_event(ui, 6, sizeof one, 0, &one);
    descriptor->port_event(ui, 200, sizeof one, 0, &one);
    idleFor(std::chrono::milliseconds(50));
    // chorus is still off: a click turns it on.
    clickAt(kChorusButton.x + kChorusButton.width / 2, kChorusButton.y + kChorusButton.height / 2);
    ASSERT_TRUE(idleUntil([&] { return !writesTo(portOf(paramChorus)).empty(); }));
    // Had one of the earlier values got through as 1, the button would have been on and this click
    // would have written 0.
    EXPECT_EQ(writesTo(portOf(paramChorus)).back().value, 1.0f);
}

} // namespace
