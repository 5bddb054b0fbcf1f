/*
 * Turns the slider's value into a frame index and draws that frame of the strip, scaled to the
 * component's bounds.
 */
#include "editor/FilmStripKnob.h"

#include "editor/SliderProportion.h"

// Integer division leaves spare rows at the strip's bottom undrawn: 1526 / 61 gives 25.
FilmStripKnob::FilmStripKnob(const murmex::editor::Artwork& filmStrip, int frames)
    : artwork(filmStrip),
      numFrames(frames),
      frameWidth(filmStrip.getWidth()),
      frameHeight(frames > 0 ? filmStrip.getHeight() / frames : 0)
{
}

FilmStripKnob::~FilmStripKnob() = default;

int FilmStripKnob::currentFrame() const noexcept
{
    // Truncation, not rounding: the last frame appears only at the exact maximum.
    return static_cast<int>((numFrames - 1) * murmex::editor::proportionOf(*this));
}

void FilmStripKnob::paint(juce::Graphics& g)
{
    artwork.draw(g, getLocalBounds(), { 0, currentFrame() * frameHeight, frameWidth, frameHeight });
}
