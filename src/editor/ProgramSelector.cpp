#include "editor/ProgramSelector.h"

#include "core/ZelCore.h"
#include "editor/ProgramSelectorLayout.h"

namespace layout = murmex::programselector;

namespace {

// The display's colours: the panel's green accent for the number, a paler green for the name, on
// the dark plate printed into the background.
constexpr juce::uint32 kNumberColour = 0xff8fd694;
constexpr juce::uint32 kNameColour = 0xffc6e8c8;
constexpr juce::uint32 kPlateColour = 0xff0b0e0c;
constexpr juce::uint32 kMenuBackground = 0xff17191c;
constexpr juce::uint32 kMenuText = 0xffd0d4d8;
constexpr juce::uint32 kMenuHighlight = 0xff2e4a33;

constexpr float kNumberHeight = 13.0f;
constexpr float kNameHeight = 10.5f;
constexpr float kNameScale = 0.85f;
constexpr float kMenuHeight = 12.0f;

juce::Rectangle<int> boundsOf(const layout::Box& box) { return { box.x, box.y, box.width, box.height }; }

// One frame of the step-button strip at the given density (device pixels per editor pixel).
juce::Image frameOf(const juce::Image& strip, int frame, int density)
{
    const int w = layout::kPrevious.width * density, h = layout::kPrevious.height * density;
    if (strip.getWidth() < w || strip.getHeight() < h * layout::kStepFrames) return {};
    return strip.getClippedImage({ 0, frame * h, w, h });
}

} // namespace

// The editor's typeface and panel colours for the menu and the name editor.
class ProgramSelector::Look : public juce::LookAndFeel_V4 {
public:
    explicit Look(const juce::Font& editorFont) : font(editorFont)
    {
        setColour(juce::PopupMenu::backgroundColourId, juce::Colour(kMenuBackground));
        setColour(juce::PopupMenu::textColourId, juce::Colour(kMenuText));
        setColour(juce::PopupMenu::highlightedBackgroundColourId, juce::Colour(kMenuHighlight));
        setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
        setColour(juce::TextEditor::backgroundColourId, juce::Colour(kPlateColour));
        setColour(juce::TextEditor::textColourId, juce::Colour(kNameColour));
        setColour(juce::TextEditor::highlightColourId, juce::Colour(kNumberColour).withAlpha(0.35f));
        setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
        setColour(juce::TextEditor::outlineColourId, juce::Colour(kNumberColour).withAlpha(0.5f));
        setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(kNumberColour).withAlpha(0.7f));
        setColour(juce::CaretComponent::caretColourId, juce::Colour(kNumberColour));
        setColour(juce::Label::textColourId, juce::Colour(kNameColour));
        setColour(juce::Label::textWhenEditingColourId, juce::Colour(kNameColour));
        setColour(juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    }

    juce::Font getPopupMenuFont() override { return font.withHeight(kMenuHeight).withHorizontalScale(0.9f); }

private:
    juce::Font font;
};

// The program number with a small mark saying that it opens the menu.
class ProgramSelector::NumberButton : public juce::Button {
public:
    explicit NumberButton(const juce::Font& editorFont)
        : juce::Button("Program"), font(editorFont.withHeight(kNumberHeight).withHorizontalScale(1.0f))
    {
        setTriggeredOnMouseDown(true); // a menu opens on the press
        setWantsKeyboardFocus(false);
    }

    void paintButton(juce::Graphics& g, bool highlighted, bool) override
    {
        const auto colour = juce::Colour(kNumberColour).withMultipliedBrightness(highlighted ? 1.15f : 1.0f);
        g.setColour(colour);
        g.setFont(font);
        const auto area = getLocalBounds();
        const int textWidth = juce::roundToInt(std::ceil(font.getStringWidthFloat(getButtonText())));
        const int markWidth = 6, gap = 3;
        const int left = (area.getWidth() - (textWidth + gap + markWidth)) / 2;
        g.drawText(getButtonText(), left, 0, textWidth + 1, area.getHeight(), juce::Justification::centredLeft, false);

        const float markX = static_cast<float>(left + textWidth + gap), markY = static_cast<float>(area.getHeight()) * 0.5f - 1.0f;
        juce::Path mark;
        mark.addTriangle(markX, markY, markX + static_cast<float>(markWidth), markY, markX + static_cast<float>(markWidth) * 0.5f, markY + 3.5f);
        g.fillPath(mark);
    }

private:
    juce::Font font;
};

// A previous / next button: its up and pressed frames, taken from the strip of the density the
// screen needs when it paints. At 1x the frames are drawn at their natural size; denser frames are
// scaled into the button, which is the 1x frame's size in editor pixels.
class ProgramSelector::StepButton : public juce::ImageButton {
public:
    StepButton(const juce::String& buttonName, const murmex::editor::Artwork& stepButtons, int upFrame)
        : juce::ImageButton(buttonName), strip(stepButtons), firstFrame(upFrame)
    {
        useDensity(1);
    }

protected:
    void paintButton(juce::Graphics& g, bool highlighted, bool down) override
    {
        const int density = strip.densityFor(murmex::editor::Artwork::deviceScaleOf(g));
        if (density != shownDensity) useDensity(density);
        juce::ImageButton::paintButton(g, highlighted, down);
    }

private:
    void useDensity(int density)
    {
        shownDensity = density;
        const auto& image = strip.imageAt(density);
        // The 1x strip stands in for a dense one that could not be decoded.
        const int drawn = strip.getWidth() > 0 ? image.getWidth() / strip.getWidth() : 1;
        const auto up = frameOf(image, firstFrame, drawn);
        const auto pressed = frameOf(image, firstFrame + 1, drawn);
        setImages(false, drawn != 1, true, up, 1.0f, {}, up, 1.0f, juce::Colours::white.withAlpha(0.08f), pressed,
                  1.0f, {});
    }

    murmex::editor::Artwork strip;
    int firstFrame;
    int shownDensity = 0;
};

ProgramSelector::ProgramSelector(ZelCore& processor, const juce::Font& editorFont,
                                 const murmex::editor::Artwork& stepButtons)
    : core(processor), look(std::make_unique<Look>(editorFont))
{
    setInterceptsMouseClicks(false, true); // the gaps between the parts let presses through

    auto makeStepButton = [&](const char* buttonName, int firstFrame, const layout::Box& box, const char* tip) {
        auto button = std::make_unique<StepButton>(buttonName, stepButtons, firstFrame);
        button->setWantsKeyboardFocus(false);
        button->setTooltip(tip);
        button->setBounds(boundsOf(box));
        addAndMakeVisible(*button);
        return button;
    };
    previous = makeStepButton("Previous program", 0, layout::kPrevious, "Previous program");
    next = makeStepButton("Next program", 2, layout::kNext, "Next program");
    previous->onClick = [this] { step(-1); };
    next->onClick = [this] { step(+1); };

    number = std::make_unique<NumberButton>(editorFont);
    number->setTooltip("Choose a program");
    number->setBounds(boundsOf(layout::kNumber));
    number->onClick = [this] { showMenu(); };
    addAndMakeVisible(*number);

    name = std::make_unique<juce::Label>("Program name");
    name->setLookAndFeel(look.get());
    name->setFont(editorFont.withHeight(kNameHeight).withHorizontalScale(kNameScale));
    name->setJustificationType(juce::Justification::centred);
    name->setMinimumHorizontalScale(0.7f);
    name->setBorderSize(juce::BorderSize<int>(0, 1, 0, 1));
    name->setEditable(false, true, false); // double-click to rename; leaving the field keeps the text
    name->setTooltip("Double-click to rename");
    name->setBounds(boundsOf(layout::kName));
    name->onEditorShow = [this] {
        if (auto* editor = name->getCurrentTextEditor()) {
            editor->setInputRestrictions(kMaxNameLength);
            editor->setJustification(juce::Justification::centredLeft);
            editor->selectAll();
        }
    };
    name->onTextChange = [this] { nameEdited(); };
    addAndMakeVisible(*name);

    refresh();
    startTimer(kPollIntervalMs);
}

ProgramSelector::~ProgramSelector()
{
    stopTimer();
    name->setLookAndFeel(nullptr);
}

void ProgramSelector::step(int delta)
{
    const int count = core.getNumPrograms();
    const int current = core.getCurrentProgram();
    choose(((current + delta) % count + count) % count);
}

void ProgramSelector::choose(int index)
{
    if (index < 0 || index >= core.getNumPrograms()) return;
    core.setCurrentProgram(index);
    refresh();
}

juce::PopupMenu ProgramSelector::createMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(look.get());
    const int current = core.getCurrentProgram();
    for (int i = 0; i < core.getNumPrograms(); ++i)
        menu.addItem(i + 1, juce::String(i) + "  " + core.getProgramName(i), true, i == current);
    return menu;
}

void ProgramSelector::showMenu()
{
    // Inside the editor rather than in a window of its own: a plug-in's window is embedded in the
    // host's, and a menu drawn within it needs nothing from the host.
    auto options = juce::PopupMenu::Options().withTargetComponent(number.get()).withParentComponent(getParentComponent());
    juce::Component::SafePointer<ProgramSelector> self(this);
    createMenu().showMenuAsync(options, [self](int result) {
        if (self != nullptr && result > 0) self->choose(result - 1);
    });
}

void ProgramSelector::nameEdited()
{
    const int index = core.getCurrentProgram();
    const auto newName = name->getText().trim().substring(0, kMaxNameLength);
    // An empty name would leave the program unfindable in the menu: keep the old one.
    if (newName.isNotEmpty()) core.changeProgramName(index, newName);
    name->setText(core.getProgramName(index), juce::dontSendNotification);
}

void ProgramSelector::refresh()
{
    core.announceProgramChangeFromMidi();

    const int current = core.getCurrentProgram();
    if (current != shownIndex) {
        shownIndex = current;
        number->setButtonText(juce::String(current));
        // A rename in progress belongs to the program it started on; a new program ends it.
        if (name->isBeingEdited()) name->hideEditor(true);
    }
    const auto currentName = core.getProgramName(current);
    if (!name->isBeingEdited() && name->getText() != currentName) name->setText(currentName, juce::dontSendNotification);
}

juce::Button& ProgramSelector::numberButton() noexcept { return *number; }
juce::Button& ProgramSelector::previousButton() noexcept { return *previous; }
juce::Button& ProgramSelector::nextButton() noexcept { return *next; }
