#include "editor/Artwork.h"

#include <cmath>
#include <cstring>

namespace murmex::editor {

namespace {

// A device scale this close above a whole density still counts as that density: the scale comes
// from a float transform, and 2.0000002 must not need the 3x image.
constexpr float kDensityTolerance = 1.0e-3f;

bool isDenseVersion(int width, int height, const juce::Image& base, int density)
{
    return width > 0 && width == base.getWidth() * density && height == base.getHeight() * density;
}

// The pixel size a PNG's header gives (its first chunk, IHDR), without decoding it.
bool pngSize(const void* data, int size, int& width, int& height)
{
    static constexpr unsigned char kSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < 24 || std::memcmp(bytes, kSignature, sizeof kSignature) != 0
        || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return false;
    auto bigEndian = [bytes](int at) {
        return static_cast<int>((static_cast<unsigned>(bytes[at]) << 24) | (static_cast<unsigned>(bytes[at + 1]) << 16)
                                | (static_cast<unsigned>(bytes[at + 2]) << 8) | static_cast<unsigned>(bytes[at + 3]));
    };
    width = bigEndian(16);
    height = bigEndian(20);
    return true;
}

} // namespace

Artwork::Artwork(const juce::Image& image1x) { images[0] = image1x; }

Artwork::Artwork(const juce::Image& image1x, const juce::Image& image2x, const juce::Image& image3x)
{
    images[0] = image1x;
    // A dense image that does not match the 1x one's size would put every frame in the wrong place.
    if (image2x.isValid() && isDenseVersion(image2x.getWidth(), image2x.getHeight(), image1x, 2)) images[1] = image2x;
    if (image3x.isValid() && isDenseVersion(image3x.getWidth(), image3x.getHeight(), image1x, 3)) images[2] = image3x;
}

Artwork Artwork::fromMemory(const void* data1x, int size1x, const void* data2x, int size2x, const void* data3x,
                            int size3x)
{
    Artwork artwork(juce::ImageCache::getFromMemory(data1x, size1x));
    const EmbeddedPng dense[] = { { data2x, size2x }, { data3x, size3x } };
    for (int density = 2; density <= kMaxDensity; ++density) {
        const auto& png = dense[density - 2];
        int width = 0, height = 0;
        if (pngSize(png.data, png.size, width, height) && isDenseVersion(width, height, artwork.images[0], density))
            artwork.sources[static_cast<size_t>(density - 1)] = png;
    }
    return artwork;
}

bool Artwork::hasDensity(int density) const noexcept
{
    const auto i = static_cast<size_t>(density - 1);
    return images[i].isValid() || sources[i].data != nullptr;
}

int Artwork::densityFor(float deviceScale) const noexcept
{
    int wanted = 1;
    if (std::isfinite(deviceScale) && deviceScale > 1.0f)
        wanted = static_cast<int>(std::ceil(deviceScale - kDensityTolerance));
    wanted = juce::jlimit(1, kMaxDensity, wanted);
    for (int density = wanted; density <= kMaxDensity; ++density)
        if (hasDensity(density)) return density;
    for (int density = wanted - 1; density > 1; --density)
        if (hasDensity(density)) return density;
    return 1;
}

const juce::Image& Artwork::imageAt(int density) const noexcept
{
    if (density < 2 || density > kMaxDensity || !hasDensity(density)) return images[0];
    auto& image = images[static_cast<size_t>(density - 1)];
    if (image.isNull()) {
        const auto& png = sources[static_cast<size_t>(density - 1)];
        const auto decoded = juce::ImageCache::getFromMemory(png.data, png.size);
        // Data whose header promised the right size but that does not decode to it is not used.
        if (!isDenseVersion(decoded.getWidth(), decoded.getHeight(), images[0], density)) return images[0];
        image = decoded;
    }
    return image;
}

float Artwork::deviceScaleOf(const juce::Graphics& g) noexcept
{
    return g.getInternalContext().getPhysicalPixelScaleFactor();
}

void Artwork::draw(juce::Graphics& g, juce::Rectangle<int> destination, juce::Rectangle<int> source) const
{
    const auto& image = imageAt(densityFor(deviceScaleOf(g)));
    // The density actually drawn from: the 1x one where a dense image could not be decoded.
    const int density = &image == &images[0] ? 1 : image.getWidth() / juce::jmax(1, getWidth());
    g.drawImage(image, destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                source.getX() * density, source.getY() * density, source.getWidth() * density,
                source.getHeight() * density);
}

void Artwork::drawAt(juce::Graphics& g, int x, int y) const
{
    const auto& image = imageAt(densityFor(deviceScaleOf(g)));
    if (&image == &images[0]) {
        g.drawImageAt(images[0], x, y);
        return;
    }
    g.drawImage(image, x, y, getWidth(), getHeight(), 0, 0, image.getWidth(), image.getHeight());
}

} // namespace murmex::editor
