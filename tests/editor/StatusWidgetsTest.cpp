// The clip LED's hold, driven through the engine's shared flag and counter, and the about overlay.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "core/ZelCore.h"
#include "editor/PeakLed.h"
#include "editor/ZelSplashScreen.h"

using editortest::numberedFrames;
using editortest::render;

namespace {

// The tests call timerCallback by hand, so one call stands for one 20 ms tick and no test waits
// for real time.
struct LedFixture : testing::Test {
    ZelCore core;
    // Declared after core because it takes core's address; members are destroyed in reverse order,
    // so the LED goes first.
    PeakLed led { numberedFrames(11, 11, 2), &core };

    LedFixture() { led.setBounds(0, 0, led.getFrameWidth(), led.getFrameHeight()); }
    // The numbered frames carry their index in the red channel, so the centre pixel reads 0 for
    // the dark frame and 1 for the lit one.
    int paintedFrame() { return render(led).getPixelAt(5, 5).getRed(); }
    void overload() { core.engine.overload.store(true, std::memory_order_relaxed); }
};

} // namespace

TEST_F(LedFixture, PollsEveryTwentyMillisecondsAndStartsDark)
{
    EXPECT_EQ(led.getTimerInterval(), 20);
    EXPECT_EQ(led.getBounds(), juce::Rectangle<int>(0, 0, 11, 11));
    EXPECT_FALSE(led.isLit());
    // No overload since the processor was created: never lit.
    for (int tick = 0; tick < 100; ++tick) {
        led.timerCallback();
        ASSERT_FALSE(led.isLit()) << "tick " << tick;
    }
    // The counter stops at 20 however many ticks follow, and 20 is the dark state.
    EXPECT_EQ(core.engine.ledHold.load(), 20);
    EXPECT_EQ(paintedFrame(), 0);
}

TEST_F(LedFixture, AnOverloadLightsTheNextTickAndHoldsForTwentyTicks)
{
    overload();
    EXPECT_FALSE(led.isLit()); // nothing happens between ticks
    led.timerCallback();
    EXPECT_TRUE(led.isLit());
    EXPECT_FALSE(core.engine.overload.load()); // consumed
    EXPECT_EQ(core.engine.ledHold.load(), 0);
    EXPECT_EQ(paintedFrame(), 1);

    // The consuming tick left the count at 0. These 19 ticks take it from 1 to 19, all lit; the
    // one after the loop reaches 20 and goes dark.
    for (int tick = 1; tick < 20; ++tick) {
        led.timerCallback();
        ASSERT_TRUE(led.isLit()) << "tick " << tick << " after the overload";
    }
    led.timerCallback(); // the 20th tick after the consumed overload
    EXPECT_FALSE(led.isLit());
    EXPECT_EQ(paintedFrame(), 0);
}

TEST_F(LedFixture, ASecondOverloadRestartsTheHold)
{
    overload();
    led.timerCallback();
    for (int tick = 0; tick < 15; ++tick) led.timerCallback();
    overload();
    led.timerCallback();
    // The count stood at 15 when the second overload came. Without a restart it would reach 20 at
    // tick 4 of this loop and the assertion would fail there.
    for (int tick = 1; tick < 20; ++tick) {
        led.timerCallback();
        ASSERT_TRUE(led.isLit()) << "tick " << tick << " after the second overload";
    }
    led.timerCallback();
    EXPECT_FALSE(led.isLit());

    // Continuous overloads hold it lit.
    for (int tick = 0; tick < 50; ++tick) {
        overload();
        led.timerCallback();
        ASSERT_TRUE(led.isLit());
    }
}

TEST_F(LedFixture, TheHoldOutlivesTheLed)
{
    overload();
    led.timerCallback();
    // Leaves the count at 5. It lives in the engine, not in the LED, so the next LED to tick
    // carries on from 6.
    for (int tick = 0; tick < 5; ++tick) led.timerCallback();

    // A window reopened within the hold shows the LED lit for the rest of it.
    PeakLed reopened(numberedFrames(11, 11, 2), &core);
    int litTicks = 0;
    for (int tick = 0; tick < 30; ++tick) {
        reopened.timerCallback();
        litTicks += reopened.isLit() ? 1 : 0;
    }
    EXPECT_EQ(litTicks, 20 - 6); // hold counts 6 to 19
}

TEST_F(LedFixture, OnlyAnInputOverFullScaleFromTheHostLightsIt)
{
    constexpr int kBlock = 64;
    core.setRateAndBufferSizeDetails(44100.0, kBlock);
    core.prepareToPlay(44100.0, kBlock);
    juce::MidiBuffer midi;
    // Runs one block with a single peak at sample 10 of both channels, then ticks the LED once, so
    // the result already reflects this block.
    auto runBlockPeaking = [&](float peak) {
        juce::AudioBuffer<float> buffer(core.getTotalNumInputChannels(), kBlock);
        buffer.clear();
        buffer.setSample(0, 10, peak);
        buffer.setSample(1, 10, peak);
        core.processBlock(buffer, midi);
        led.timerCallback();
        return led.isLit();
    };
    // The quiet block has to come first: after an overload the hold would keep the LED lit for
    // this check too.
    EXPECT_FALSE(runBlockPeaking(0.99f)); // full scale is not an overload
    EXPECT_TRUE(runBlockPeaking(1.5f));
    core.releaseResources();
}

TEST(ZelSplashScreen, EachPressSwitchesBetweenTheStripAndTheWholeWindow)
{
    juce::Image about(juce::Image::ARGB, 720, 240, true);
    about.clear(about.getBounds(), juce::Colour(0xff203040));
    juce::Component window;
    window.setSize(720, 240);
    window.setVisible(true); // hit-testing needs a visible window
    // Owned by the window's child list and freed by deleteAllChildren at the end.
    auto* underneath = new juce::Component();
    window.addAndMakeVisible(underneath);
    underneath->setBounds(100, 50, 25, 25);
    ZelSplashScreen splash(about, 0, 0, 80, 240);
    splash.setCurrentBounds();
    window.addAndMakeVisible(splash);

    EXPECT_FALSE(splash.isExpanded());
    EXPECT_EQ(splash.getBounds(), juce::Rectangle<int>(0, 0, 80, 240));
    EXPECT_EQ(render(splash).getPixelAt(40, 120).getAlpha(), 0); // collapsed: draws nothing
    EXPECT_EQ(window.getComponentAt(85, 120), &window);        // outside the strip
    EXPECT_EQ(window.getComponentAt(110, 60), underneath);

    EXPECT_EQ(editortest::pressAt(window, 40, 120), &splash);
    EXPECT_TRUE(splash.isExpanded());
    EXPECT_EQ(splash.getBounds(), juce::Rectangle<int>(0, 0, 720, 240));
    EXPECT_EQ(render(splash).getPixelAt(600, 200).getARGB(), 0xff203040u);
    // Expanded, it takes every press, also over the controls.
    EXPECT_EQ(window.getComponentAt(110, 60), &splash);

    EXPECT_EQ(editortest::pressAt(window, 600, 200), &splash);
    EXPECT_FALSE(splash.isExpanded());
    EXPECT_EQ(splash.getBounds(), juce::Rectangle<int>(0, 0, 80, 240));
    EXPECT_EQ(window.getComponentAt(110, 60), underneath);

    // The splash is a local object, so it must leave the child list before deleteAllChildren
    // deletes what is still in it.
    window.removeChildComponent(&splash);
    window.deleteAllChildren();
}

TEST(ZelSplashScreen, AnUndecodableImageCannotBeExpandedIntoView)
{
    ZelSplashScreen splash(juce::Image(), 0, 0, 80, 0);
    splash.setCurrentBounds();
    EXPECT_EQ(splash.getBounds(), juce::Rectangle<int>(0, 0, 80, 0));
    // No notification is sent, so the new state reaches the bounds only through the explicit
    // setCurrentBounds call. A null image is 0 by 0, which leaves nothing to show.
    splash.setToggleState(true, juce::dontSendNotification);
    splash.setCurrentBounds();
    EXPECT_TRUE(splash.getBounds().isEmpty());
}
