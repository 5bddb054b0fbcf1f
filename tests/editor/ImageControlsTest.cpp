// The image-drawn controls: which film-strip frame or thumb position a value paints, the two-frame
// buttons (latching and momentary), and the drawn "SC" text button.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/FilmStripKnob.h"
#include "editor/ImageSlider.h"
#include "editor/ImageToggleButton.h"
#include "editor/ZelComponent.h"
#include "editor/ZelTextButtonComponent.h"

using editortest::numberedFrames;
using editortest::render;

namespace {

struct KnobCase {
    int frames;
    double minimum, maximum, value;
    int expectedFrame;
};

// Frame number drawn by a knob, read back from the rendered pixels of a numbered strip.
int paintedFrame(FilmStripKnob& knob)
{
    const auto image = render(knob);
    return image.getPixelAt(knob.getWidth() / 2, knob.getHeight() / 2).getRed();
}

} // namespace

TEST(FilmStripKnob, PaintsTheFrameOfTheValueTruncatingTowardZero)
{
    const KnobCase cases[] = {
        // The 61-frame knob strip (25 px frames, one spare row).
        { 61, 0.0, 1.0, 0.0, 0 },
        { 61, 0.0, 1.0, 0.5, 30 },  // source y 750
        { 61, 0.0, 1.0, 0.99, 59 },
        { 61, 0.0, 1.0, 1.0, 60 },  // source y 1500: only the exact maximum
        // The 4-frame range knob.
        { 4, 0.0, 1.0, 0.0, 0 },
        { 4, 0.0, 1.0, 0.33, 0 },
        { 4, 0.0, 1.0, 0.34, 1 },
        { 4, 0.0, 1.0, 0.66, 1 },
        { 4, 0.0, 1.0, 0.67, 2 },
        { 4, 0.0, 1.0, 0.999, 2 },
        { 4, 0.0, 1.0, 1.0, 3 },
        // The proportion comes from the slider's own range.
        { 61, -12.0, 12.0, 0.0, 30 },
        { 61, -12.0, 12.0, -12.0, 0 },
    };
    for (const auto& c : cases) {
        const int spare = c.frames == 61 ? 1 : 0;
        FilmStripKnob knob(numberedFrames(25, 25, c.frames, spare), c.frames);
        knob.setRange(c.minimum, c.maximum);
        knob.setValue(c.value, juce::dontSendNotification);
        knob.setBounds(0, 0, knob.getFrameWidth(), knob.getFrameHeight());
        SCOPED_TRACE(testing::Message() << c.frames << " frames, range " << c.minimum << ".." << c.maximum
                                        << ", value " << c.value);
        EXPECT_EQ(knob.getFrameWidth(), 25);
        EXPECT_EQ(knob.getFrameHeight(), 25); // 1526 / 61 and 100 / 4
        EXPECT_EQ(knob.currentFrame(), c.expectedFrame);
        EXPECT_EQ(paintedFrame(knob), c.expectedFrame);
    }
}

TEST(ImageSlider, ThumbTopFollowsTheValueOverSixtyThreePixels)
{
    const struct { double value; int expectedY; } cases[] = {
        { 0.0, 63 }, { 0.5, 31 }, { 1.0, 0 }, { 0.25, 47 }, { 0.99, 0 },
    };
    juce::Image thumb(juce::Image::RGB, 9, 16, false);
    thumb.clear(thumb.getBounds(), juce::Colour(0xff40ff40));
    for (const auto& c : cases) {
        ImageSlider slider(thumb, 63);
        slider.setRange(0.0, 1.0);
        slider.setValue(c.value, juce::dontSendNotification);
        slider.setBounds(0, 0, 9, 16 + 63);
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(slider.thumbY(), c.expectedY);

        // The thumb is drawn whole at that row; the rest of the component stays transparent.
        const auto image = render(slider);
        for (int y = 0; y < image.getHeight(); ++y) {
            const bool inThumb = y >= c.expectedY && y < c.expectedY + 16;
            ASSERT_EQ(image.getPixelAt(4, y).getAlpha(), inThumb ? 255 : 0) << "row " << y;
        }
    }
}

TEST(ImageControls, UndecodableImagesGiveEmptyControlsThatPaintNothing)
{
    juce::Component parent;
    auto* knob = ZelComponent::addNormalKnob(parent, 10, 20, juce::Image(), 61);
    auto* slider = ZelComponent::addSlider(parent, 30, juce::Image());
    auto* button = ZelComponent::addNormalButton(parent, 40, 50, juce::Image(), false);
    EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(10, 20, 0, 0));
    EXPECT_EQ(slider->getBounds(), juce::Rectangle<int>(30, 57, 0, 63));
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(40, 50, 0, 0));

    juce::Image canvas(juce::Image::ARGB, 8, 80, true);
    juce::Graphics g(canvas);
    slider->paint(g); // a null thumb draws nothing and does not fail
    knob->paint(g);
    EXPECT_EQ(canvas.getPixelAt(4, 70).getAlpha(), 0);
    EXPECT_EQ(canvas.getPixelAt(4, 4).getAlpha(), 0);
    parent.deleteAllChildren();
}

TEST(CreationFunctions, BuildPlaceAndShowEachControl)
{
    juce::Component parent;
    auto* knob = ZelComponent::addNormalKnob(parent, 210, 147, numberedFrames(25, 25, 4), 4);
    auto* slider = ZelComponent::addSlider(parent, 401, numberedFrames(9, 16, 1));
    auto* button = ZelComponent::addNormalButton(parent, 628, 15, numberedFrames(27, 40, 2), false);

    EXPECT_EQ(knob->getBounds(), juce::Rectangle<int>(210, 147, 25, 25));
    EXPECT_EQ(knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ(knob->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ(slider->getBounds(), juce::Rectangle<int>(401, 57, 9, 79));
    EXPECT_EQ(slider->getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ(slider->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE(slider->getSliderSnapsToMousePosition());
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(628, 15, 27, 40));
    EXPECT_TRUE(button->getClickingTogglesState());

    ASSERT_EQ(parent.getNumChildComponents(), 3); // in creation order, each visible
    EXPECT_EQ(parent.getChildComponent(0), knob);
    EXPECT_EQ(parent.getChildComponent(2), button);
    for (auto* child : parent.getChildren()) EXPECT_TRUE(child->isVisible());
    parent.deleteAllChildren();
}

TEST(ImageToggleButton, LatchingButtonTogglesAndDrawsTheMatchingFrame)
{
    ImageToggleButton button(numberedFrames(27, 26, 2), false);
    button.setClickingTogglesState(true);
    button.setBounds(0, 0, 27, 26);
    EXPECT_EQ(render(button).getPixelAt(13, 13).getRed(), 0); // off: top frame

    editortest::click(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_FALSE(button.isTimerRunning());
    EXPECT_EQ(render(button).getPixelAt(13, 13).getRed(), 1); // on: bottom frame

    button.setState(juce::Button::buttonDown); // pressed and hover states change nothing
    EXPECT_EQ(render(button).getPixelAt(13, 13).getRed(), 1);
    editortest::click(button);
    EXPECT_FALSE(button.getToggleState());
}

TEST(ImageToggleButton, MomentaryButtonLightsOnEveryClickAndGoesDarkAfterItsHold)
{
    ImageToggleButton button(numberedFrames(27, 26, 2), true);
    button.setClickingTogglesState(true);
    button.setBounds(0, 0, 27, 26);
    int clicksHeard = 0, statesSeenOn = 0, ends = 0;
    button.onClick = [&] { ++clicksHeard; statesSeenOn += button.getToggleState() ? 1 : 0; };
    button.onMomentaryEnd = [&] { ++ends; };

    editortest::click(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(button.isTimerRunning());
    EXPECT_EQ(button.getTimerInterval(), 200);

    // A second click while lit would switch a toggle off; the momentary button stays lit and the
    // listeners find it on both times.
    editortest::click(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_TRUE(button.isTimerRunning());
    EXPECT_EQ(clicksHeard, 2);
    EXPECT_EQ(statesSeenOn, 2);
    EXPECT_EQ(render(button).getPixelAt(13, 13).getRed(), 1);

    button.timerCallback(); // the hold ends
    EXPECT_FALSE(button.getToggleState());
    EXPECT_FALSE(button.isTimerRunning());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(clicksHeard, 2); // going dark sends no click
    EXPECT_EQ(render(button).getPixelAt(13, 13).getRed(), 0);
}

TEST(ZelTextButtonComponent, DrawsADarkFrameAndAFaceColouredByItsState)
{
    ZelTextButtonComponent button(juce::Colour(0xff776666), false);
    button.setButtonText("SC");
    button.setBounds(0, 0, 37, 25);
    EXPECT_FALSE(button.getWantsKeyboardFocus());
    EXPECT_TRUE(button.getClickingTogglesState());

    auto faceAt = [&](int x, int y) { return render(button).getPixelAt(x, y).getARGB(); };
    EXPECT_EQ(faceAt(0, 12), 0u);                       // outside the frame: transparent
    EXPECT_EQ(faceAt(2, 12), 0xff0f0f0fu);              // the dark frame (1, 1, 35, 23)
    EXPECT_EQ(faceAt(5, 12), 0xff776666u);              // the face (3, 3, 31, 19), off
    EXPECT_EQ(faceAt(18, 4), 0xff776666u);

    button.setState(juce::Button::buttonDown);          // pressing alone does not change the look
    EXPECT_EQ(faceAt(5, 12), 0xff776666u);
    button.setState(juce::Button::buttonNormal);

    editortest::click(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(faceAt(5, 12), 0xff449944u);              // on: green
    editortest::click(button);
    EXPECT_EQ(faceAt(5, 12), 0xff776666u);

    // The caption is dark on an enabled button and light grey once a parent is disabled.
    juce::Component parent;
    parent.addAndMakeVisible(button);
    auto countCaptionPixels = [&](bool light) {
        const auto image = render(button);
        int count = 0;
        for (int y = 5; y < 20; ++y)
            for (int x = 8; x < 29; ++x) {
                const auto c = image.getPixelAt(x, y);
                count += light ? (c.getRed() > 0x90 && c.getGreen() > 0x80) : (c.getRed() < 60 && c.getGreen() < 60);
            }
        return count;
    };
    EXPECT_GT(countCaptionPixels(false), 5);
    EXPECT_EQ(countCaptionPixels(true), 0);
    parent.setEnabled(false);
    EXPECT_EQ(countCaptionPixels(false), 0);
    EXPECT_GT(countCaptionPixels(true), 5);
    parent.removeChildComponent(&button);
}
TEST(ZelTextButtonComponent, MomentaryVariantTurnsItselfOff)
{
    ZelTextButtonComponent button(juce::Colour(0xff776666), true);
    button.setMomentary(true);
    editortest::click(button);
    EXPECT_TRUE(button.getToggleState());
    EXPECT_EQ(button.getTimerInterval(), 200);
    editortest::click(button);
    EXPECT_TRUE(button.getToggleState());
    button.timerCallback();
    EXPECT_FALSE(button.getToggleState());
    EXPECT_FALSE(button.isTimerRunning());
}
