// Murmex.lv2's window in the framework's own LV2 host (juce::LV2PluginFormat, as DAWs built on the
// framework host it): the host's editor embeds the UI binary, and a real click through the X server
// on the window's chorus button reaches the hosted plug-in's parameter as one gesture, at a scale
// of 1 and of 2 (where the button is drawn at twice its place). Real pointer input needs the
// display to itself: the tests run one at a time, under xvfb-run.

#include "host/x11/HostWindowX11.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kLv2Uri = "https://quorvane.example/plugins/murmex";
constexpr double kSampleRate = 44100.0;
constexpr int kBlockFrames = 128;
// A point in the chorus button (628, 91, 27 x 26 in the editor's layout) near its left edge, so
// that at a scale of 2 it is still on a 1280 pixel wide screen.
constexpr int kChorusX = 628 + 6;
constexpr int kChorusY = 91 + 13;
// The part of the window read back to see it painted: on screen at either scale.
constexpr int kShownWidth = 600;
constexpr int kShownHeight = 240;

std::string lv2Dir()
{
    const char* value = std::getenv("MURMEX_TEST_LV2_DIR");
    return value != nullptr && *value != '\0' ? value : MURMEX_LV2_DIR;
}

class FrameworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lv2 = std::make_unique<juce::LV2PluginFormat>();
        juce::FileSearchPath paths;
        paths.add(juce::File(lv2Dir()));
        lv2->searchPathsForPlugins(paths, true, false);
    }
    void TearDown() override
    {
        lv2.reset();
        initialiser.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
};
auto* const framework = static_cast<FrameworkEnvironment*>(::testing::AddGlobalTestEnvironment(new FrameworkEnvironment));

std::unique_ptr<juce::AudioPluginInstance> createLv2()
{
    juce::OwnedArray<juce::PluginDescription> types;
    framework->lv2->findAllTypesForFile(types, kLv2Uri);
    if (types.size() != 1) {
        ADD_FAILURE() << "Murmex.lv2 was not found in " << lv2Dir();
        return nullptr;
    }
    juce::String error;
    auto instance = framework->lv2->createInstanceFromDescription(*types[0], kSampleRate, kBlockFrames, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    if (instance != nullptr) {
        instance->enableAllBuses();
        instance->prepareToPlay(kSampleRate, kBlockFrames);
    }
    return instance;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name) return parameter;
    return nullptr;
}

// What the host hears from one parameter, in order: "begin", "end", and "value" for each change.
struct ParameterLog : juce::AudioProcessorParameter::Listener {
    std::vector<std::string> heard;
    float lastValue = -1.0f;
    void parameterValueChanged(int, float newValue) override
    {
        lastValue = newValue;
        if (heard.empty() || heard.back() != "value") heard.push_back("value");
    }
    void parameterGestureChanged(int, bool starting) override { heard.push_back(starting ? "begin" : "end"); }
};

bool pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 50) {
        if (done()) return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    }
    return done();
}

long distinctColours(const murmex::host::HostWindowX11& window, int width, int height)
{
    const auto image = window.capture(0, 0, width, height);
    std::vector<uint32_t> colours(image.pixels.begin(), image.pixels.end());
    std::sort(colours.begin(), colours.end());
    return static_cast<long>(std::unique(colours.begin(), colours.end()) - colours.begin());
}

class Lv2InTheFrameworksHost : public ::testing::TestWithParam<int> {};

TEST_P(Lv2InTheFrameworksHost, AClickOnTheChorusButtonSetsTheHostedParameterAsOneGesture)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under xvfb-run";
    const int scale = GetParam();
    const int width = 720 * scale, height = 240 * scale;
    murmex::host::HostWindowX11 window(0, 0, width, height);
    ASSERT_TRUE(window.valid());
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(window.display(), &event, &error, &major, &minor)) << "the X server has no XTEST";

    auto instance = createLv2();
    ASSERT_NE(instance, nullptr);
    auto* chorus = findParameter(*instance, "chorus");
    ASSERT_NE(chorus, nullptr);
    ASSERT_EQ(chorus->getValue(), 0.0f) << "chorus is off by default";
    ParameterLog log;
    chorus->addListener(&log);

    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    if (scale != 1) editor->setScaleFactor(static_cast<float>(scale));
    ASSERT_EQ(editor->getWidth(), width);
    ASSERT_EQ(editor->getHeight(), height);
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0, reinterpret_cast<void*>(window.window()));
    editor->setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return distinctColours(window, kShownWidth, kShownHeight) > 50; }, 10000)) << "the window never painted";

    // The pointer to the button as drawn at this scale, pressed and released.
    auto* display = window.display();
    XTestFakeMotionEvent(display, DefaultScreen(display), window.x() + kChorusX * scale, window.y() + kChorusY * scale, CurrentTime);
    XSync(display, False);
    pumpUntil([] { return false; }, 100);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    pumpUntil([] { return false; }, 100);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);

    // The UI's port write reaches the plug-in with the next block; the gesture comes on the host's
    // message thread.
    juce::AudioBuffer<float> buffer(std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), kBlockFrames);
    juce::MidiBuffer midi;
    const bool reached = pumpUntil([&] {
        buffer.clear();
        instance->processBlock(buffer, midi);
        return chorus->getValue() == 1.0f && std::count(log.heard.begin(), log.heard.end(), "end") > 0;
    }, 5000);
    EXPECT_TRUE(reached) << "the click did not reach the hosted plug-in";
    EXPECT_EQ(chorus->getValue(), 1.0f);
    // One gesture around the change (the host applies the value with its next block, which may
    // come after the gesture's end).
    EXPECT_EQ(std::count(log.heard.begin(), log.heard.end(), "begin"), 1);
    EXPECT_EQ(std::count(log.heard.begin(), log.heard.end(), "end"), 1);
    EXPECT_EQ(std::count(log.heard.begin(), log.heard.end(), "value"), 1);
    EXPECT_EQ(log.heard.front(), "begin");

    chorus->removeListener(&log);
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

INSTANTIATE_TEST_SUITE_P(Scales, Lv2InTheFrameworksHost, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Scale" + std::to_string(info.param); });

} // namespace
