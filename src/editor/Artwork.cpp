#include "editor/Artwork.h"

#include <cmath>

namespace murmex::editor {

namespace {

// A device scale this close above a whole density still counts as that density: the scale comes
// from a float transform, and 2.0000002 must not need the 3x image.
constexpr float kDensityTolerance = 1.0e-3f;

bool hasDensity(const juce::Image& dense, const juce::Image& base, int density)
{
    return dense.isValid() && dense.getWidth() == base.getWidth() * density
        && dense.getHeight() == base.getHeight() * density;
}

} // namespace

Artwork::Artwork(const juce::Image& image1x) { images[0] = image1x; }

Artwork::Artwork(const juce::Image& image1x, const juce::Image& image2x, const juce::Image& image3x)
{
    images[0] = image1x;
    // A dense image that does not match the 1x one's size would put every frame in the wrong place.
    if (hasDensity(image2x, image1x, 2)) images[1] = image2x;
    if (hasDensity(image3x, image1x, 3)) images[2] = image3x;
}

Artwork Artwork::fromMemory(const void* data1x, int size1x, const void* data2x, int size2x, const void* data3x,
                            int size3x)
{
    return Artwork(juce::ImageCache::getFromMemory(data1x, size1x), juce::ImageCache::getFromMemory(data2x, size2x),
                   juce::ImageCache::getFromMemory(data3x, size3x));
}

int Artwork::densityFor(float deviceScale) const noexcept
{
    int wanted = 1;
    if (std::isfinite(deviceScale) && deviceScale > 1.0f)
        wanted = static_cast<int>(std::ceil(deviceScale - kDensityTolerance));
    wanted = juce::jlimit(1, kMaxDensity, wanted);
    for (int density = wanted; density <= kMaxDensity; ++density)
        if (images[static_cast<size_t>(density - 1)].isValid()) return density;
    for (int density = wanted - 1; density > 1; --density)
        if (images[static_cast<size_t>(density - 1)].isValid()) return density;
    return 1;
}

const juce::Image& Artwork::imageAt(int density) const noexcept
{
    if (density < 1 || density > kMaxDensity || images[static_cast<size_t>(density - 1)].isNull()) return images[0];
    return images[static_cast<size_t>(density - 1)];
}

float Artwork::deviceScaleOf(const juce::Graphics& g) noexcept
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

void Artwork::draw(juce::Graphics& g, juce::Rectangle<int> destination, juce::Rectangle<int> source) const
{
    const int density = densityFor(deviceScaleOf(g));
    const auto& image = imageAt(density);
    g.drawImage(image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                source.getX() * density, source.getY() * density, source.getWidth() * density,
                source.getHeight() * density);
}

void Artwork::drawAt(juce::Graphics& g, int x, int y) const
{
    const int density = densityFor(deviceScaleOf(g));
    if (density == 1) {
        g.drawImageAt(images[0], x, y);
        return;
    }
    const auto& image = imageAt(density);
    g.drawImage(image, x, y, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

} // namespace murmex::editor
