#include "editor/ImageSlider.h"

#include "editor/SliderProportion.h"

ImageSlider::ImageSlider(const juce::Image& thumbImage, int travelPixels)
    : image(thumbImage), travel(travelPixels), thumbWidth(thumbImage.getWidth()), thumbHeight(thumbImage.getHeight())
{
}

ImageSlider::~ImageSlider() = default;

int ImageSlider::thumbY() const noexcept
{
    return static_cast<int>(travel * (1.0 - murmex::editor::proportionOf(*this)));
}

void ImageSlider::paint(juce::Graphics& g)
{
    g.drawImageAt(image, 0, thumbY());
}
