#pragma once
// One editor image drawn at several pixel densities: the 1x image, whose size in pixels is the
// control's size in editor pixels, and the same picture drawn at 2x and 3x for dense screens.
// Drawing picks, from the scale the graphics context maps editor pixels to device pixels with, the
// nearest density at or above that scale (the densest there is beyond it) and scales it down, so
// nothing is ever enlarged from a coarser image. At a scale of 1 it draws the 1x image exactly as
// a plain image draw does. Embedded dense images are decoded only when a screen first needs them,
// so a 1x screen holds only the 1x images. [main-thread]

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace murmex::editor {

class Artwork {
public:
    static constexpr int kMaxDensity = 3;

    Artwork() = default;
    // Only the 1x image: every scale draws from it. Implicit, so an image stands for its artwork.
    Artwork(const juce::Image& image1x); // NOLINT(google-explicit-constructor)
    // The three densities; a null 2x or 3x image (one that failed to decode) is left out.
    Artwork(const juce::Image& image1x, const juce::Image& image2x, const juce::Image& image3x);

    // From the embedded PNG data of each density, through the framework's image cache: the 1x image
    // at once, a dense one when first drawn from; a dense one whose PNG header does not give the
    // 1x size times its density is left out.
    static Artwork fromMemory(const void* data1x, int size1x, const void* data2x, int size2x, const void* data3x,
                              int size3x);

    // The 1x image: its size is the picture's size in editor pixels.
    const juce::Image& base() const noexcept { return images[0]; }
    int getWidth() const noexcept { return images[0].getWidth(); }
    int getHeight() const noexcept { return images[0].getHeight(); }
    bool isNull() const noexcept { return images[0].isNull(); }

    // The density drawn from at this device-pixel scale: the smallest one at or above it, or the
    // largest there is when none is.
    int densityFor(float deviceScale) const noexcept;
    // The image of a density this artwork has (densityFor's answers); the 1x image otherwise.
    const juce::Image& imageAt(int density) const noexcept;

    // Draws the rectangle `source` of the picture, in 1x pixels, into `destination`, in the
    // context's coordinates (editor pixels), from the density the context's scale asks for.
    void draw(juce::Graphics& g, juce::Rectangle<int> destination, juce::Rectangle<int> source) const;
    // Draws the whole picture at its natural size with its top left corner at (x, y).
    void drawAt(juce::Graphics& g, int x, int y) const;

    // How many device pixels one unit of the context's coordinates covers.
    static float deviceScaleOf(const juce::Graphics& g) noexcept;

private:
    struct EmbeddedPng {
        const void* data = nullptr;
        int size = 0;
    };
    bool hasDensity(int density) const noexcept;

    // Decoded images; a dense one stays null until first needed when it comes from embedded data.
    mutable std::array<juce::Image, kMaxDensity> images;
    std::array<EmbeddedPng, kMaxDensity> sources;
};

} // namespace murmex::editor
