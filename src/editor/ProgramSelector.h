#pragma once
// The program selector in the logo strip: the current program's number and name on a display
// plate, previous / next buttons that wrap around the ten programs, a menu of all ten under the
// number, and renaming by double-clicking the name. Choosing a program selects it through the
// processor's ordinary program selection. Every 20 ms it shows what the processor holds now, so a
// program chosen by the host, a state load or a MIDI program change appears too; after a MIDI
// program change it has the processor tell the parameters' listeners (the other controls) the new
// values. [main-thread]

#include "editor/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ZelCore;

class ProgramSelector : public juce::Component, private juce::Timer {
public:
    static constexpr int kPollIntervalMs = 20;
    static constexpr int kMaxNameLength = 32;

    // stepButtons: the four-frame image of ProgramSelectorLayout.h, at each density there is. The
    // font is the editor's.
    ProgramSelector(ZelCore& processor, const juce::Font& editorFont, const murmex::editor::Artwork& stepButtons);
    ~ProgramSelector() override;

    // Selects the program `delta` steps away from the current one, wrapping past either end.
    void step(int delta);
    // Selects a program by index, as the menu does; other indices are ignored.
    void choose(int index);
    // The menu: one item per program, "number  name", the current one ticked. Item IDs are the
    // program index + 1.
    juce::PopupMenu createMenu() const;
    // Brings the display in step with the processor, and tells the parameters' listeners of a MIDI
    // program change; what the 20 ms poll does.
    void refresh();

    juce::Button& previousButton() noexcept;
    juce::Button& nextButton() noexcept;
    juce::Button& numberButton() noexcept;
    juce::Label& nameLabel() noexcept { return *name; }
    int shownProgram() const noexcept { return shownIndex; }

    void paint(juce::Graphics&) override {} // the plate is part of the background image

private:
    class Look;
    class NumberButton;
    class StepButton;

    void timerCallback() override { refresh(); }
    void showMenu();
    void nameEdited();

    ZelCore& core;
    std::unique_ptr<Look> look;
    std::unique_ptr<StepButton> previous;
    std::unique_ptr<StepButton> next;
    std::unique_ptr<NumberButton> number;
    std::unique_ptr<juce::Label> name;
    int shownIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ProgramSelector)
};
