#pragma once
// The plug-in window: a fixed 720 x 240 panel drawn from one background image, with every knob,
// slider and button bound by ID to its parameter through the framework's attachments, so the
// window holds no parameter state of its own. Also the clip LED, the version label, the support
// link, the program selector under the logo and the about overlay. [main-thread]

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

class ZelComponent : public juce::AudioProcessorEditor {
public:
    static constexpr int kSliderTop = 57;
    static constexpr int kSliderTravel = 63;
    static constexpr int kTooltipDelayMs = 700;
    static constexpr int kSplashStripWidth = 80;

    // Called by the processor's createEditor only; the processor outlives the editor.
    explicit ZelComponent(ZelCore& processor);
    ~ZelComponent() override;

    void paint(juce::Graphics& g) override;

    // Creation functions: each builds one control with new, makes it visible, adds it to parent as
    // the topmost child (the parent deletes it), sizes it from its image and places it.
    static ImageToggleButton* addNormalButton(juce::Component& parent, int x, int y, const juce::Image& twoFrames,
                                              bool momentary);
    static FilmStripKnob* addNormalKnob(juce::Component& parent, int x, int y, const juce::Image& filmStrip,
                                        int numFrames);
    static ImageSlider* addSlider(juce::Component& parent, int x, const juce::Image& thumb);

    // The editor font: the embedded typeface at height 13, horizontal scale 0.7.
    const juce::Font& getEditorFont() const noexcept { return editorFont; }

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

    void returnPanicToZero();

    ZelCore& core;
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
