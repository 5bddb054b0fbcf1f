/*
 * Maps the slider's value to the thumb's y position and paints it there.
 */
#include "editor/ImageSlider.h"

#include "editor/SliderProportion.h"

ImageSlider::ImageSlider(const murmex::editor::Artwork& thumbImage, int travelPixels)
    : artwork(thumbImage), travel(travelPixels), thumbWidth(thumbImage.getWidth()), thumbHeight(thumbImage.getHeight())
{
}

ImageSlider::~ImageSlider() = default;

int ImageSlider::thumbY() const noexcept
{
    // Y grows downwards, hence the inversion: travel 100 at proportion 0.25 gives 75.
    return static_cast<int>(travel * (1.0 - murmex::editor::proportionOf(*this)));
}

void ImageSlider::paint(juce::Graphics& g)
{
    artwork.drawAt(g, 0, thumbY());
}
