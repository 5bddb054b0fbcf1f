// The program selector in the editor's logo strip: choosing from the menu or with previous / next
// selects the program in the processor, renaming by double-click is kept in the saved state, a MIDI
// program change shows up with the other controls following, and the about overlay lets presses
// on the selector through only while collapsed.
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "core/ZelCore.h"
#include "editor/FilmStripKnob.h"
#include "editor/ProgramSelector.h"
#include "editor/ZelComponent.h"
#include "editor/ZelSplashScreen.h"

#include <memory>
#include <vector>

namespace {

const int kVolume = murmex::parameterIndexOf(paramVolume);
const int kPolyMode = murmex::parameterIndexOf(paramPolyMode);

struct SelectorFixture : testing::Test {
    ZelCore core;
    std::unique_ptr<ZelComponent> editor;
    ProgramSelector* selector = nullptr;

    void SetUp() override
    {
        editor.reset(dynamic_cast<ZelComponent*>(core.createEditor()));
        ASSERT_NE(editor, nullptr);
        editor->setVisible(true);
        for (auto* child : editor->getChildren())
            if (auto* s = dynamic_cast<ProgramSelector*>(child)) selector = s;
        ASSERT_NE(selector, nullptr);
    }

    float parameterValue(int index) { return core.params->byIndex(index)->getValue(); }

    void expectShowing(int program)
    {
        EXPECT_EQ(core.getCurrentProgram(), program);
        EXPECT_EQ(selector->shownProgram(), program);
        EXPECT_EQ(selector->numberButton().getButtonText(), juce::String(program));
        EXPECT_EQ(selector->nameLabel().getText(), core.getProgramName(program));
    }

    // A double-click on the name, the typed text and Return, through the label's own editor field.
    void rename(const juce::String& typed)
    {
        auto& label = selector->nameLabel();
        const auto centre = label.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        juce::MouseEvent doubleClick(juce::Desktop::getInstance().getMainMouseSource(), centre, {},
                                     juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &label, &label, now,
                                     centre, now, 2, false);
        static_cast<juce::Component&>(label).mouseDoubleClick(doubleClick);
        auto* field = label.getCurrentTextEditor();
        ASSERT_NE(field, nullptr) << "double-click opens the name for editing";
        field->setText(typed, true);
        // Return: the field posts it to its listeners (the label) as a command message, which the
        // message loop would deliver; delivered here at once, as editortest::click does for buttons.
        constexpr int kReturnKeyMessage = 0x10003002;
        static_cast<juce::Component&>(*field).handleCommandMessage(kReturnKeyMessage);
        EXPECT_FALSE(label.isBeingEdited());
    }
};

// An engine-side effect of the parameters that can be read back: the voice count "polymode" sets.
int voiceCountAfterRequests(ZelCore& core)
{
    core.engine.voices().applyPendingRequests();
    return core.engine.voices().voiceCount();
}

TEST_F(SelectorFixture, ChoosingEachProgramFromTheMenuAppliesItsStoredValues)
{
    expectShowing(0);
    // Program 3 edited first: its edit must come back when it is chosen again.
    selector->choose(3);
    core.params->byIndex(kVolume)->setValueNotifyingHost(0.875f);
    for (int program = 0; program < ZelCore::numPrograms; ++program) {
        SCOPED_TRACE(program);
        const auto menu = selector->createMenu();
        int items = 0;
        for (juce::PopupMenu::MenuItemIterator item(menu); item.next();) {
            const auto& entry = item.getItem();
            EXPECT_EQ(entry.text, juce::String(items) + "  " + core.getProgramName(items));
            EXPECT_EQ(entry.itemID, items + 1);
            EXPECT_EQ(entry.isTicked, items == core.getCurrentProgram());
            ++items;
        }
        EXPECT_EQ(items, 10);

        selector->choose(program); // what the menu's result does
        expectShowing(program);
        EXPECT_EQ(core.engine.currentProgram(), program);
        for (int i = 0; i < murmex::kNumParameters; ++i)
            ASSERT_EQ(parameterValue(i), core.getProgram(program).values[i]) << "parameter " << i;
        // The engine applied them: poly programs have six voices, mono ones one.
        EXPECT_EQ(voiceCountAfterRequests(core), core.getProgram(program).values[kPolyMode] > 0.0f ? 6 : 1);
    }
    EXPECT_EQ(core.getProgram(3).values[kVolume], 0.875f);
    // The other controls follow: the volume knob shows program 9's volume.
    FilmStripKnob* volume = nullptr;
    for (auto* child : editor->getChildren())
        if (child->getBounds() == juce::Rectangle<int>(551, 183, 25, 25)) volume = dynamic_cast<FilmStripKnob*>(child);
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(volume->getValue()), core.getProgram(9).values[kVolume]);
}

TEST_F(SelectorFixture, PreviousAndNextWrapAroundTheTenPrograms)
{
    struct Case {
        int from;
        bool forward;
        int to;
    };
    for (const auto c : { Case { 0, false, 9 }, Case { 9, true, 0 }, Case { 4, true, 5 }, Case { 4, false, 3 }, Case { 1, false, 0 } }) {
        SCOPED_TRACE(testing::Message() << c.from << (c.forward ? " next" : " previous"));
        selector->choose(c.from);
        editortest::click(c.forward ? selector->nextButton() : selector->previousButton());
        expectShowing(c.to);
        for (int i = 0; i < murmex::kNumParameters; ++i)
            ASSERT_EQ(parameterValue(i), core.getProgram(c.to).values[i]) << "parameter " << i;
    }
}

TEST_F(SelectorFixture, ARenameByDoubleClickIsKeptInTheSavedState)
{
    selector->choose(7);
    rename("  Choir Whisper ");
    EXPECT_EQ(core.getProgramName(7), "Choir Whisper"); // surrounding spaces dropped
    EXPECT_EQ(selector->nameLabel().getText(), "Choir Whisper");

    rename(""); // an empty name would leave the program unfindable: the old one stays
    EXPECT_EQ(core.getProgramName(7), "Choir Whisper");
    EXPECT_EQ(selector->nameLabel().getText(), "Choir Whisper");

    rename(juce::String::repeatedString("x", 50)); // the field takes at most 32 characters
    EXPECT_EQ(core.getProgramName(7), juce::String::repeatedString("x", ProgramSelector::kMaxNameLength));
    rename("Choir Whisper");

    juce::MemoryBlock state;
    core.getStateInformation(state);
    ZelCore reloaded;
    reloaded.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(reloaded.getProgramName(7), "Choir Whisper");
    EXPECT_EQ(reloaded.getCurrentProgram(), 7);
    std::unique_ptr<juce::AudioProcessorEditor> reopened(reloaded.createEditor());
    for (auto* child : reopened->getChildren()) {
        if (auto* s = dynamic_cast<ProgramSelector*>(child)) {
            EXPECT_EQ(s->nameLabel().getText(), "Choir Whisper");
        }
    }
    for (int program = 0; program < ZelCore::numPrograms; ++program) {
        if (program != 7) {
            EXPECT_EQ(reloaded.getProgramName(program), core.getProgramName(program));
        }
    }
}

TEST_F(SelectorFixture, AMidiProgramChangeShowsAtTheNextPollAndTheControlsFollow)
{
    core.setRateAndBufferSizeDetails(44100.0, 64);
    juce::AudioBuffer<float> buffer(4, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::programChange(3, 5), 10);
    core.processBlock(buffer, midi); // the audio thread's part: no listener is told there
    EXPECT_EQ(core.getCurrentProgram(), 5);
    EXPECT_EQ(selector->shownProgram(), 0);
    FilmStripKnob* volume = nullptr;
    for (auto* child : editor->getChildren())
        if (child->getBounds() == juce::Rectangle<int>(551, 183, 25, 25)) volume = dynamic_cast<FilmStripKnob*>(child);
    ASSERT_NE(volume, nullptr);
    EXPECT_FLOAT_EQ(static_cast<float>(volume->getValue()), core.getProgram(0).values[kVolume]);

    selector->refresh(); // the 20 ms poll
    expectShowing(5);
    EXPECT_FLOAT_EQ(static_cast<float>(volume->getValue()), core.getProgram(5).values[kVolume]);
}

TEST_F(SelectorFixture, TheAboutOverlayLetsPressesOnTheSelectorThroughOnlyWhileCollapsed)
{
    ZelSplashScreen* splash = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* s = dynamic_cast<ZelSplashScreen*>(child)) splash = s;
    ASSERT_NE(splash, nullptr);
    const auto nextCentre = selector->nextButton().getBounds().getCentre() + selector->getPosition();
    const auto nameCentre = selector->nameLabel().getBounds().getCentre() + selector->getPosition();

    EXPECT_EQ(editor->getComponentAt(nextCentre), &selector->nextButton());
    EXPECT_EQ(editor->getComponentAt(nameCentre), &selector->nameLabel());
    EXPECT_EQ(editortest::pressAt(*editor, 40, 120), splash); // the logo still opens it
    ASSERT_TRUE(splash->isExpanded());
    EXPECT_EQ(editortest::pressAt(*editor, nextCentre.x, nextCentre.y), splash); // covered: closes it
    EXPECT_FALSE(splash->isExpanded());
    EXPECT_EQ(core.getCurrentProgram(), 0);
    EXPECT_EQ(editor->getComponentAt(nextCentre), &selector->nextButton());
}

} // namespace
