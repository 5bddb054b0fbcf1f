#pragma once
// A rotary knob drawn from a vertical film strip: frame 0 (minimum) at the top, the frames below
// it in turning order. The strip is cut into numFrames frames of equal height; the component is
// one frame in size; each frame is drawn from the strip of the
// screen's pixel density. [main-thread]

#include "editor/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

class FilmStripKnob : public juce::Slider {
public:
    FilmStripKnob(const murmex::editor::Artwork& filmStrip, int numFrames);
    ~FilmStripKnob() override;

    // The frame shown for the slider's current value and range.
    int currentFrame() const noexcept;

    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    void paint(juce::Graphics& g) override;

private:
    murmex::editor::Artwork artwork;
    int numFrames;
    int frameWidth;
    int frameHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FilmStripKnob)
};
