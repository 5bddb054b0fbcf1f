#pragma once
// The plug-in window: a fixed 720 x 240 panel drawn from one background image, with every knob,
// slider and button bound by ID to its parameter through the framework's attachments, so the
// window holds no parameter state of its own. Also the clip LED, the version label, the support
// link, the program selector under the logo and the about overlay. [main-thread]
//
// On screen it is its 720 x 240 layout times a scale factor from 1 to 3, set by the plug-in frame
// through setScaleFactor: everything in it (images, text, hit areas, drags, the program menu) is
// drawn and handled at the factor, the images from artwork made for the screen's density. At 1 it
// is exactly the 1x window.

#include "core/ScalableEditor.h"
#include "editor/Artwork.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

class ZelCore;
class FilmStripKnob;
class ImageSlider;
class ImageToggleButton;
class ZelTextButtonComponent;
class PeakLed;
class ZelSplashScreen;
class ProgramSelector;

class ZelComponent : public juce::AudioProcessorEditor, public murmex::ScalableEditor {
public:
    static constexpr int kSliderTop = 57;
    static constexpr int kSliderTravel = 63;
    static constexpr int kTooltipDelayMs = 700;
    static constexpr int kSplashStripWidth = 80;

    // Called by the processor's createEditor only; the processor outlives the editor.
    explicit ZelComponent(ZelCore& processor);
    ~ZelComponent() override;

    void paint(juce::Graphics& g) override;

    // Draws the window at this factor: the layout keeps its 720 x 240 editor pixels and the
    // framework's scale transform maps them to the screen. A factor outside 1..3 (0, negative,
    // NaN, too large) is ignored and the window stays as it was.
    void setScaleFactor(float newScale) override;
    float getEditorScale() const noexcept override { return scale; }
    // The panel artwork at every density, from the embedded data.
    static murmex::editor::Artwork backgroundArtwork();

    // Creation functions: each builds one control with new, makes it visible, adds it to parent as
    // the topmost child (the parent deletes it), sizes it from its image and places it.
    static ImageToggleButton* addNormalButton(juce::Component& parent, int x, int y,
                                              const murmex::editor::Artwork& twoFrames, bool momentary);
    static FilmStripKnob* addNormalKnob(juce::Component& parent, int x, int y, const murmex::editor::Artwork& filmStrip,
                                        int numFrames);
    static ImageSlider* addSlider(juce::Component& parent, int x, const murmex::editor::Artwork& thumb);

    // The editor font: the embedded typeface at height 13, horizontal scale 0.7.
    const juce::Font& getEditorFont() const noexcept { return editorFont; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void returnPanicToZero();

    ZelCore& core;
    float scale = 1.0f;
    murmex::editor::Artwork background;
    // Declared before the tooltip window so that it is released after it.
    juce::Typeface::Ptr typeface;
    juce::TooltipWindow tooltipWindow { nullptr, kTooltipDelayMs };
    juce::Font editorFont;

    // Children; the editor deletes them itself, last added first.
    ZelSplashScreen* splash = nullptr;
    ProgramSelector* programSelector = nullptr;
    PeakLed* clipLed = nullptr;
    ImageToggleButton* panicButton = nullptr;

    // Released before any control is deleted: sliders first, in creation order, then buttons.
    std::vector<std::unique_ptr<SliderAttachment>> sliderAttachments;
    std::vector<std::unique_ptr<ButtonAttachment>> buttonAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelComponent)
};
