#pragma once
// A vertical slider drawn as one thumb image moving over the background's slot: the maximum puts
// the thumb at the top, the minimum `travel` pixels lower. Around the thumb the component is
// transparent. [main-thread]

#include "editor/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ImageSlider : public juce::Slider {
public:
    ImageSlider(const murmex::editor::Artwork& thumbImage, int travelPixels);
    ~ImageSlider() override;

    // The thumb's top edge, in component pixels, for the current value and range.
    int thumbY() const noexcept;

    int getThumbWidth() const noexcept { return thumbWidth; }
    int getThumbHeight() const noexcept { return thumbHeight; }
    int getTravel() const noexcept { return travel; }

    void paint(juce::Graphics& g) override;

private:
    murmex::editor::Artwork artwork;
    int travel;
    int thumbWidth;
    int thumbHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImageSlider)
};
