#include "editor/ImageToggleButton.h"

ImageToggleButton::ImageToggleButton(const murmex::editor::Artwork& twoFrames, bool isMomentary)
    : juce::Button(juce::String()),
      artwork(twoFrames),
      momentary(isMomentary),
      frameWidth(twoFrames.getWidth()),
      frameHeight(twoFrames.getHeight() / 2)
{
}

ImageToggleButton::~ImageToggleButton()
{
    stopTimer();
}

void ImageToggleButton::clicked()
{
    // The framework runs clicked() before the listeners, so the attachment of a momentary button
    // always finds it on, even for a click that the toggle logic took as switching it off.
    if (momentary) {
        setToggleState(true, juce::dontSendNotification);
        startTimer(kMomentaryHoldMs);
    }
}

void ImageToggleButton::timerCallback()
{
    setToggleState(false, juce::dontSendNotification);
    repaint();
    stopTimer();
    if (onMomentaryEnd != nullptr) onMomentaryEnd();
}

void ImageToggleButton::paintButton(juce::Graphics& g, bool, bool)
{
    const int sourceY = getToggleState() ? frameHeight : 0;
    artwork.draw(g, getLocalBounds(), { 0, sourceY, frameWidth, frameHeight });
}
