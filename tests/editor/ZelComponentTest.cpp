// The whole editor built headless against a real processor: its children in order and place,
// their bindings to the parameters, the panic trigger, the about overlay over the controls, and a
// snapshot of the window (program selector included) rendered to PNG.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "core/Identity.h"
#include "core/ZelCore.h"
#include "editor/EditorResources.h"
#include "editor/FilmStripKnob.h"
#include "editor/ImageSlider.h"
#include "editor/ImageToggleButton.h"
#include "editor/PeakLed.h"
#include "editor/ProgramSelector.h"
#include "editor/ZelComponent.h"
#include "editor/ZelSplashScreen.h"
#include "editor/ZelTextButtonComponent.h"

#include <memory>
#include <typeinfo>
#include <vector>

namespace {

// One value per widget class in the window; hasKind maps each to the class it stands for, so a new
// kind needs a case there as well.
enum class Kind { button, knob, slider, textButton, led, label, link, programSelector, splash };

// A row's position in kLayout is also the child's index in the editor, which is what lets rowOf
// double as a child lookup. Reordering rows or children breaks every test that looks up a control.
struct Row {
    Kind kind;
    const char* parameterId; // nullptr: not bound
    // In the editor's own coordinates, within its 720 by 240 area.
    juce::Rectangle<int> bounds;
};

// The window's children, bottom to top.
const Row kLayout[] = {
    { Kind::button, "oscsync", { 211, 50, 27, 26 } },
    { Kind::button, "polymode", { 211, 89, 27, 26 } },
    { Kind::button, "panic", { 628, 185, 27, 26 } },
    { Kind::button, "inputmode", { 628, 15, 27, 40 } },
    { Kind::button, "chorus", { 628, 91, 27, 26 } },
    { Kind::knob, "volume", { 551, 183, 25, 25 } },
    { Kind::knob, "harmonics", { 509, 183, 25, 25 } },
    { Kind::knob, "enveloperelease", { 462, 183, 25, 25 } },
    { Kind::knob, "portamento", { 173, 183, 25, 25 } },
    { Kind::knob, "tune", { 210, 183, 25, 25 } },
    { Kind::knob, "osctranspose", { 210, 147, 25, 25 } },
    { Kind::slider, "pulsevolume", { 102, 57, 9, 79 } },
    { Kind::slider, "sawvolume", { 126, 57, 9, 79 } },
    { Kind::slider, "suboscvolume", { 151, 57, 9, 79 } },
    { Kind::slider, "noisevolume", { 174, 57, 9, 79 } },
    { Kind::knob, "esserintensity", { 412, 183, 25, 25 } },
    { Kind::knob, "pulsetune", { 100, 183, 25, 25 } },
    { Kind::knob, "sawtune", { 137, 183, 25, 25 } },
    { Kind::knob, "pulsefinetune", { 100, 147, 25, 25 } },
    { Kind::knob, "sawfinetune", { 137, 147, 25, 25 } },
    { Kind::slider, "vocoderband00", { 327, 57, 9, 79 } },
    { Kind::slider, "vocoderband01", { 352, 57, 9, 79 } },
    { Kind::slider, "vocoderband02", { 377, 57, 9, 79 } },
    { Kind::slider, "vocoderband03", { 401, 57, 9, 79 } },
    { Kind::slider, "vocoderband04", { 424, 57, 9, 79 } },
    { Kind::slider, "vocoderband05", { 445, 57, 9, 79 } },
    { Kind::slider, "vocoderband06", { 468, 57, 9, 79 } },
    { Kind::slider, "vocoderband07", { 491, 57, 9, 79 } },
    { Kind::slider, "vocoderband08", { 513, 57, 9, 79 } },
    { Kind::slider, "vocoderband09", { 534, 57, 9, 79 } },
    { Kind::slider, "vocoderband10", { 555, 57, 9, 79 } },
    { Kind::textButton, "sidechain", { 622, 130, 37, 25 } },
    { Kind::led, nullptr, { 634, 155, 11, 11 } },
    { Kind::label, nullptr, { 5, 190, 100, 20 } },
    { Kind::link, nullptr, { 308, 201, 100, 20 } },
    { Kind::programSelector, nullptr, { 4, 149, 72, 40 } },
    { Kind::splash, nullptr, { 0, 0, 80, 240 } },
};

// Checks the class by dynamic_cast, so a null child gives false and a subclass of the expected
// widget passes.
bool hasKind(juce::Component* c, Kind kind)
{
    // There is no default case, so a compiler that checks switches over enums can point out a kind
    // added without a cast.
    switch (kind) {
    case Kind::button: return dynamic_cast<ImageToggleButton*>(c) != nullptr;
    case Kind::knob: return dynamic_cast<FilmStripKnob*>(c) != nullptr;
    case Kind::slider: return dynamic_cast<ImageSlider*>(c) != nullptr;
    case Kind::textButton: return dynamic_cast<ZelTextButtonComponent*>(c) != nullptr;
    case Kind::led: return dynamic_cast<PeakLed*>(c) != nullptr;
    case Kind::label: return dynamic_cast<juce::Label*>(c) != nullptr;
    case Kind::link: return dynamic_cast<juce::HyperlinkButton*>(c) != nullptr;
    case Kind::programSelector: return dynamic_cast<ProgramSelector*>(c) != nullptr;
    case Kind::splash: return dynamic_cast<ZelSplashScreen*>(c) != nullptr;
    }
    // Reached only by a value outside the enumerators, since each of those returns above.
    return false;
}

// Returns the row and therefore the child index of a parameter's control, for example 2 for
// "panic". Rows without a parameter are skipped before the comparison, so the LED, label, link,
// selector and splash have to be addressed by number. An unknown id gives -1.
int rowOf(const char* id)
{
    for (size_t i = 0; i < std::size(kLayout); ++i)
        if (kLayout[i].parameterId != nullptr && juce::String(kLayout[i].parameterId) == id) return static_cast<int>(i);
    return -1;
}

// Collects the values the processor reports to the host for one parameter.
struct ParameterRecorder : juce::AudioProcessorListener {
    int index;
    std::vector<float> values;
    explicit ParameterRecorder(int parameterIndex) : index(parameterIndex) {}
    void audioProcessorParameterChanged(juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        // The processor reports all its parameters to the same listener, so the others are
        // filtered out here. Values are kept in the order sent, which lets a test check the exact
        // sequence.
        if (parameterIndex == index) values.push_back(newValue);
    }
    // Pure virtual in the base class, so it has to be defined even though these tests don't use
    // it.
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// The processor belongs to the fixture and the editors are locals of the test bodies, so an editor
// is gone before the processor it is attached to.
struct EditorFixture : testing::Test {
    ZelCore core;

    // Dereferences the lookup directly, so the id must name an existing parameter.
    juce::RangedAudioParameter& parameter(const char* id) { return *core.params->byId(id); }
    // Takes the normalised value, 0 to 1, and notifies the listeners, which is how an attached
    // control hears of the change.
    void setFromHost(const char* id, float value) { parameter(id).setValueNotifyingHost(value); }
    std::unique_ptr<ZelComponent> openEditor()
    {
        // createEditor hands ownership to the caller; the unique_ptr returned below takes it over,
        // so resetting that pointer closes the window.
        auto* editor = dynamic_cast<ZelComponent*>(core.createEditor());
        EXPECT_NE(editor, nullptr);
        editor->setVisible(true); // as the host shows it; hit-testing needs a visible window
        return std::unique_ptr<ZelComponent>(editor);
    }
    // The value a bound control shows, as 0..1.
    static float shownValue(juce::Component* c)
    {
        // The raw slider value can be compared with a parameter's normalised value because the
        // bound sliders run from 0 to 1, which the two-way binding test checks.
        if (auto* s = dynamic_cast<juce::Slider*>(c)) return static_cast<float>(s->getValue());
        if (auto* b = dynamic_cast<juce::Button*>(c)) return b->getToggleState() ? 1.0f : 0.0f;
        // Outside 0 to 1, so a component that is neither slider nor button can't match a parameter
        // value by accident.
        return -1.0f;
    }
};

} // namespace

TEST_F(EditorFixture, HasTheThirtySevenChildrenInTableOrderAtTheirBounds)
{
    auto editor = openEditor();
    EXPECT_EQ(editor->getBounds().getWidth(), 720);
    EXPECT_EQ(editor->getBounds().getHeight(), 240);
    EXPECT_FALSE(editor->isResizable());
    // An assertion rather than an expectation, because the loop below reads one child for each row
    // and dereferences it.
    ASSERT_EQ(editor->getNumChildComponents(), static_cast<int>(std::size(kLayout)));
    for (size_t i = 0; i < std::size(kLayout); ++i) {
        auto* child = editor->getChildComponent(static_cast<int>(i));
        // Rows are reported counting from 1, and the id is replaced by an empty text where it is
        // null.
        SCOPED_TRACE(testing::Message() << "row " << (i + 1) << " " << (kLayout[i].parameterId ? kLayout[i].parameterId : ""));
        EXPECT_TRUE(hasKind(child, kLayout[i].kind)) << typeid(*child).name();
        EXPECT_EQ(child->getBounds(), kLayout[i].bounds);
        EXPECT_TRUE(child->isVisible());
    }
    auto* panic = dynamic_cast<ImageToggleButton*>(editor->getChildComponent(rowOf("panic")));
    ASSERT_NE(panic, nullptr);
    EXPECT_TRUE(panic->isMomentary());
    for (const char* latching : { "oscsync", "polymode", "inputmode", "chorus" })
        EXPECT_FALSE(dynamic_cast<ImageToggleButton*>(editor->getChildComponent(rowOf(latching)))->isMomentary());
    auto* knob = dynamic_cast<FilmStripKnob*>(editor->getChildComponent(rowOf("osctranspose")));
    // The top of the range must select the last frame, index 3 of 4. Without a notification the
    // parameter itself stays untouched.
    knob->setValue(1.0, juce::dontSendNotification);
    EXPECT_EQ(knob->currentFrame(), 3); // the range knob uses the 4-frame strip
    EXPECT_EQ(dynamic_cast<FilmStripKnob*>(editor->getChildComponent(rowOf("volume")))->getFrameHeight(), 25);
}

TEST_F(EditorFixture, LabelLinkAndTooltipSettings)
{
    auto editor = openEditor();
    // The label and the link have no parameter id for rowOf to find, so their positions in
    // kLayout, 33 and 34, are written out.
    auto* label = dynamic_cast<juce::Label*>(editor->getChildComponent(33));
    auto* link = dynamic_cast<juce::HyperlinkButton*>(editor->getChildComponent(34));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(label->getName(), "Version Info");
    EXPECT_EQ(label->getText(), murmex::identity::kVersion); // the build's version, from the top CMakeLists.txt
    EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), 0xff646464u);
    EXPECT_FALSE(label->isEditable());
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 13.0f);
    EXPECT_FLOAT_EQ(label->getFont().getHorizontalScale(), 0.7f);
    // Comparing typeface pointers shows that the label shares the editor's own typeface, which
    // equal heights and scales alone would not prove.
    EXPECT_EQ(label->getFont().getTypefacePtr(), editor->getEditorFont().getTypefacePtr());
    EXPECT_EQ(editor->getEditorFont().getTypefacePtr()->getName(), "B612");
    EXPECT_FALSE(editor->getEditorFont().isBold());

    EXPECT_EQ(link->getButtonText(), "Support ZEL");
    EXPECT_EQ(link->getURL().toString(false), juce::String(MURMEX_SUPPORT_URL));
    EXPECT_EQ(link->getTooltip(), juce::String(MURMEX_SUPPORT_URL));
    EXPECT_EQ(link->findColour(juce::HyperlinkButton::textColourId).getARGB(), 0xff646464u);
    // Of all the children, only the link carries a tooltip.
    for (auto* child : editor->getChildren()) {
        // Not every component is a tooltip client; the cast gives null for those, and they pass
        // without a check.
        auto* tip = dynamic_cast<juce::TooltipClient*>(child);
        if (child != link && tip != nullptr) {
            EXPECT_TRUE(tip->getTooltip().isEmpty());
        }
    }

    auto* sideChain = dynamic_cast<ZelTextButtonComponent*>(editor->getChildComponent(rowOf("sidechain")));
    EXPECT_EQ(sideChain->getButtonText(), "SC");
    EXPECT_EQ(sideChain->getColour().getARGB(), 0xff776666u);
    EXPECT_FALSE(sideChain->isMomentary());
}

TEST_F(EditorFixture, EveryControlFollowsItsParameterBothWays)
{
    auto editor = openEditor();
    for (size_t i = 0; i < std::size(kLayout); ++i) {
        const auto& row = kLayout[i];
        // Panic is left out because it springs back by itself and so doesn't follow the plain
        // toggle checked here; it has its own test.
        if (row.parameterId == nullptr || juce::String(row.parameterId) == "panic") continue;
        auto* control = editor->getChildComponent(static_cast<int>(i));
        SCOPED_TRACE(row.parameterId);
        const bool isButton = dynamic_cast<juce::Button*>(control) != nullptr;
        // A button gets the opposite of what it shows, so the host's write is a real change.
        // Sliders and knobs get a value that depends on the row, for example 0.35 for row 5 and
        // 0.85 for row 30, so a control bound to another row's parameter shows the wrong number.
        const float hostValue = isButton ? (shownValue(control) > 0.5f ? 0.0f : 1.0f) : 0.25f + 0.02f * (float) i;

        setFromHost(row.parameterId, hostValue); // host to control
        // Read straight after the write with no message loop in between, so the control has to be
        // updated before setFromHost returns.
        EXPECT_NEAR(shownValue(control), hostValue, 1e-6);

        if (auto* slider = dynamic_cast<juce::Slider*>(control)) { // control to parameter
            EXPECT_DOUBLE_EQ(slider->getMinimum(), 0.0);
            EXPECT_DOUBLE_EQ(slider->getMaximum(), 1.0);
            // The synchronous notification reaches the attachment before setValue returns, so the
            // parameter can be read on the next line.
            slider->setValue(0.75, juce::sendNotificationSync); // as a drag does
            EXPECT_NEAR(parameter(row.parameterId).getValue(), 0.75f, 1e-6);
        } else {
            editortest::click(*dynamic_cast<juce::Button*>(control));
            // The click flips the state the host has just set: a button set to 1 must leave its
            // parameter at 0, and the other way round.
            EXPECT_EQ(parameter(row.parameterId).getValue(), 1.0f - hostValue);
        }
    }
}

TEST_F(EditorFixture, MovingTheFourthBandInTheHostMovesTheFourthBandSlider)
{
    auto editor = openEditor();
    auto* band03 = dynamic_cast<ImageSlider*>(editor->getChildComponent(rowOf("vocoderband03")));
    ASSERT_NE(band03, nullptr);
    EXPECT_EQ(band03->getX(), 401);
    setFromHost("vocoderband03", 1.0f);
    // The thumb's position counts down from the top: the full value puts it at 0 and zero puts it
    // at 63, the lowest point of its travel in the 79 pixel high slider.
    EXPECT_EQ(band03->thumbY(), 0);
    setFromHost("vocoderband03", 0.0f);
    EXPECT_EQ(band03->thumbY(), 63);
    // The neighbours were not moved. If the bindings were shifted by one band, one of these two
    // would now sit at 63.
    for (auto* id : { "vocoderband02", "vocoderband04" })
        EXPECT_NE(dynamic_cast<ImageSlider*>(editor->getChildComponent(rowOf(id)))->thumbY(), 63);
}

TEST_F(EditorFixture, ANewEditorShowsTheCurrentValuesNotTheDefaults)
{
    for (size_t i = 0; i < std::size(kLayout); ++i) {
        const auto& row = kLayout[i];
        if (row.parameterId == nullptr || juce::String(row.parameterId) == "panic") continue;
        const bool isButton = row.kind == Kind::button || row.kind == Kind::textButton;
        const float defaultValue = parameter(row.parameterId).getDefaultValue();
        // Written before any editor exists, so the window can pick these values up only while it
        // is being built. Buttons get the opposite of their default; the rest get a value that
        // falls with the row, such as 0.8 for row 5 and 0.3 for row 30.
        setFromHost(row.parameterId, isButton ? (defaultValue > 0.5f ? 0.0f : 1.0f) : 0.9f - 0.02f * (float) i);
    }
    auto editor = openEditor();
    for (size_t i = 0; i < std::size(kLayout); ++i) {
        const auto& row = kLayout[i];
        if (row.parameterId == nullptr || juce::String(row.parameterId) == "panic") continue;
        SCOPED_TRACE(row.parameterId);
        // Compared with what the parameter holds now rather than with the number written above, so
        // rounding inside the parameter doesn't matter.
        EXPECT_NEAR(shownValue(editor->getChildComponent(static_cast<int>(i))), parameter(row.parameterId).getValue(), 1e-6);
    }

    // Closed and reopened: still the parameters' values.
    setFromHost("volume", 0.125f);
    // Closes the first window before the second is built; assigning directly would have both
    // attached to the processor for a moment.
    editor.reset();
    editor = openEditor();
    EXPECT_FLOAT_EQ(shownValue(editor->getChildComponent(rowOf("volume"))), 0.125f);
}

TEST_F(EditorFixture, WithAllDefaultsTheMixSlidersSitMidTravelAndOnlyPolyModeIsLit)
{
    // Writes the defaults explicitly, so the result doesn't depend on the values a new processor
    // starts with.
    for (auto* p : core.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) ranged->setValueNotifyingHost(ranged->getDefaultValue());
    auto editor = openEditor();
    EXPECT_EQ(dynamic_cast<FilmStripKnob*>(editor->getChildComponent(rowOf("volume")))->currentFrame(), 30);
    // The travel runs from 0 to 63, so 31 is its middle in whole pixels.
    EXPECT_EQ(dynamic_cast<ImageSlider*>(editor->getChildComponent(rowOf("sawvolume")))->thumbY(), 31);
    EXPECT_TRUE(dynamic_cast<juce::Button*>(editor->getChildComponent(rowOf("polymode")))->getToggleState());
    // Together with polymode these are all the buttons in kLayout that are bound to a parameter.
    for (auto* id : { "panic", "inputmode", "chorus", "oscsync", "sidechain" })
        EXPECT_FALSE(dynamic_cast<juce::Button*>(editor->getChildComponent(rowOf(id)))->getToggleState()) << id;
}

TEST_F(EditorFixture, EveryPanicClickTriggersThePanicAgain)
{
    auto editor = openEditor();
    auto* panic = dynamic_cast<ImageToggleButton*>(editor->getChildComponent(rowOf("panic")));
    ParameterRecorder sent(parameter("panic").getParameterIndex());
    // Added after the editor is open, so only what the clicks cause is recorded. The processor
    // keeps a plain pointer to this local, which is why it is removed again before the test ends.
    core.addListener(&sent);

    editortest::click(*panic);
    EXPECT_TRUE(panic->getToggleState());
    EXPECT_EQ(panic->getTimerInterval(), 200);
    EXPECT_EQ(parameter("panic").getValue(), 1.0f);
    editortest::click(*panic); // within the hold: still lit, nothing more sent
    EXPECT_TRUE(panic->getToggleState());
    // Two clicks but one value: the second finds the button already lit and must not report
    // anything to the host.
    EXPECT_EQ(sent.values, std::vector<float>({ 1.0f }));

    // Calls the timer's callback directly instead of waiting for it to fire.
    panic->timerCallback(); // 200 ms after the last click
    EXPECT_FALSE(panic->getToggleState());
    // The fall back to 0 is what makes the next click a change from 0 to 1 again; a parameter left
    // at 1 would have nothing new to report.
    EXPECT_EQ(parameter("panic").getValue(), 0.0f); // re-armed
    EXPECT_EQ(sent.values, std::vector<float>({ 1.0f, 0.0f }));

    editortest::click(*panic); // a later click sends the trigger again
    EXPECT_TRUE(panic->getToggleState());
    EXPECT_EQ(sent.values, std::vector<float>({ 1.0f, 0.0f, 1.0f }));

    // Closing the window while the button is lit ends its hold with no further effect.
    editor.reset();
    // The last value sent remains 1.0: destroying the button must not send the 0.0 that its timer
    // would have sent.
    EXPECT_EQ(sent.values.size(), 3u);
    core.removeListener(&sent);
}

TEST_F(EditorFixture, TheAboutOverlayOpensFromTheLogoStripAndBlocksTheControls)
{
    auto editor = openEditor();
    // The splash is the last row of kLayout and so the topmost child, which is why it can take
    // presses ahead of the controls.
    auto* splash = dynamic_cast<ZelSplashScreen*>(editor->getChildComponent(36));
    auto* pulseTune = editor->getChildComponent(rowOf("pulsetune"));
    // Listens to oscsync because the press that collapses the overlay lands on that button; a
    // press leaking through would show up as a recorded value.
    ParameterRecorder sent(parameter("oscsync").getParameterIndex());
    core.addListener(&sent);

    // The strip is 80 pixels wide, so x 85 lies just past its right edge.
    EXPECT_NE(editortest::pressAt(*editor, 85, 120), splash); // outside the strip
    EXPECT_FALSE(splash->isExpanded());
    // The point lies inside the pulsetune knob, which covers x 100 to 124 and y 183 to 207. The
    // same point is probed in each state of the overlay.
    EXPECT_EQ(editor->getComponentAt(112, 195), pulseTune);

    // Inside the strip, and above the program selector, which starts at y 149.
    EXPECT_EQ(editortest::pressAt(*editor, 40, 120), splash);
    EXPECT_TRUE(splash->isExpanded());
    EXPECT_EQ(splash->getBounds(), juce::Rectangle<int>(0, 0, 720, 240));
    EXPECT_EQ(editor->getComponentAt(112, 195), splash); // the knob underneath gets no press
    EXPECT_EQ(editortest::pressAt(*editor, 224, 63), splash); // on the oscsync button: collapses
    EXPECT_FALSE(splash->isExpanded());
    // The collapsing press at 224, 63 lies within the bounds of oscsync, yet nothing may reach its
    // parameter.
    EXPECT_TRUE(sent.values.empty());
    EXPECT_EQ(editor->getComponentAt(112, 195), pulseTune);
    core.removeListener(&sent);
}

TEST_F(EditorFixture, SnapshotShowsThePanelTheLitLedTheProgramSelectorAndTheAboutImage)
{
    for (auto* p : core.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) ranged->setValueNotifyingHost(ranged->getDefaultValue());
    // Gives the picture one button lit by its default, polymode, and one lit by a host change.
    setFromHost("chorus", 1.0f);
    auto editor = openEditor();
    auto* led = dynamic_cast<PeakLed*>(editor->getChildComponent(32));
    // The centre of the LED's 11 by 11 bounds at 634, 155: five pixels in from each edge.
    const auto ledCentre = juce::Point<int>(639, 160);

    // Taken before the overload, as the reference for the lit LED. At scale 1 one image pixel is
    // one window pixel, so the coordinates of kLayout can be used as they are.
    auto dark = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ(dark.getWidth(), 720);
    ASSERT_EQ(dark.getHeight(), 240);
    const auto darkLed = dark.getPixelAt(ledCentre.x, ledCentre.y);

    core.engine.overload.store(true);
    // The flag alone changes nothing on screen; this tick consumes it and switches the LED's frame
    // before the second snapshot.
    led->timerCallback();
    auto lit = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    const auto litLed = lit.getPixelAt(ledCentre.x, ledCentre.y);
    EXPECT_GT(litLed.getRed(), 200);
    EXPECT_GT(litLed.getRed(), darkLed.getRed() + 80);
    EXPECT_LT(darkLed.getRed(), 120);

    // Lit buttons are red, dark ones grey; the face colour is read at each button's centre.
    auto isRed = [&](juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getGreen() + 60; };
    // Button centres are the row's corner plus half its size, here 211 + 13 and 89 + 13.
    EXPECT_TRUE(isRed(lit.getPixelAt(224, 102)));  // polymode on by default
    EXPECT_TRUE(isRed(lit.getPixelAt(641, 104)));  // chorus switched on
    EXPECT_FALSE(isRed(lit.getPixelAt(224, 63)));  // oscsync off
    EXPECT_FALSE(isRed(lit.getPixelAt(641, 198))); // panic off
    // The window is opaque everywhere: the background covers it.
    for (auto p : { juce::Point<int>(0, 0), juce::Point<int>(719, 239), juce::Point<int>(300, 120) })
        EXPECT_EQ(lit.getPixelAt(p.x, p.y).getAlpha(), 255);

    // The program selector on its plate under the logo: the number in the accent green, the name in
    // pale text, and both step buttons; the plate around them stays dark.
    auto countIn = [&](juce::Rectangle<int> area, auto&& test) {
        // Counts the pixels of the lit snapshot that pass the test. The right and bottom edges are
        // exclusive, so a 4 by 8 area gives 32 pixels.
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x) count += test(lit.getPixelAt(x, y)) ? 1 : 0;
        return count;
    };
    auto* selector = dynamic_cast<ProgramSelector*>(editor->getChildComponent(35));
    ASSERT_NE(selector, nullptr);
    // The selector's parts report bounds relative to the selector itself; adding its position
    // turns them into window coordinates for the snapshot.
    const auto origin = selector->getPosition();
    const auto green = [](juce::Colour c) { return c.getGreen() > 150 && c.getGreen() > c.getRed() + 30; };
    const auto pale = [](juce::Colour c) { return c.getBrightness() > 0.6f; };
    const auto unlit = [](juce::Colour c) { return c.getBrightness() < 0.12f; };
    // These are lower limits on matching pixels rather than exact pictures, so small differences
    // in how text and arrows are drawn don't fail the test.
    EXPECT_GT(countIn(selector->numberButton().getBounds() + origin, green), 10);
    EXPECT_GT(countIn(selector->nameLabel().getBounds() + origin, pale), 30);
    EXPECT_GT(countIn(selector->previousButton().getBounds() + origin, pale), 8);
    EXPECT_GT(countIn(selector->nextButton().getBounds() + origin, pale), 8);
    // At least 29 of the 32 pixels must be dark, which leaves room for up to three brighter ones.
    EXPECT_GT(countIn({ origin.x + 2, origin.y + 30, 4, 8 }, unlit), 28); // the plate's left edge, beside the name

    const juce::File dir(MURMEX_EDITOR_SNAPSHOT_DIR);
    juce::PNGImageFormat png;
    {
        juce::FileOutputStream out(dir.getChildFile("editor.png"));
        // A FileOutputStream opens an existing file at its end. Going back to the start and
        // truncating replaces the picture of an earlier run instead of appending to it.
        out.setPosition(0);
        out.truncate();
        EXPECT_TRUE(png.writeImageToStream(lit, out));
    }

    // Opens the overlay through a real press on the strip, so the next snapshot shows it expanded.
    editortest::pressAt(*editor, 40, 120);
    auto about = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // Expanded, the overlay shows the about image over every control.
    const auto aboutImage = juce::ImageCache::getFromMemory(resource_ZelComponent_bmp00135_png,
                                                            resource_ZelComponent_bmp00135_pngSize);
    // The image must be as wide as the window, since the loop below compares the two at the same
    // coordinates without scaling.
    ASSERT_EQ(aboutImage.getWidth(), 720);
    // The points cover the LED, the lit polymode button, the logo strip, the lower right corner
    // and the program selector, so a control drawn above the overlay would show as a difference.
    for (auto p : { ledCentre, juce::Point<int>(224, 102), juce::Point<int>(40, 120), juce::Point<int>(700, 230),
                    juce::Point<int>(40, 160) /* the program selector */ })
        EXPECT_EQ(about.getPixelAt(p.x, p.y).getARGB(), aboutImage.getPixelAt(p.x, p.y).getARGB()) << p.toString();
    {
        // The stream lives only in this block, so the file is flushed and closed when the block
        // ends.
        juce::FileOutputStream out(dir.getChildFile("about.png"));
        out.setPosition(0);
        out.truncate();
        EXPECT_TRUE(png.writeImageToStream(about, out));
    }
}
