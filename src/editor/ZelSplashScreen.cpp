#include "editor/ZelSplashScreen.h"

ZelSplashScreen::ZelSplashScreen(const murmex::editor::Artwork& aboutImage, int x, int y, int width, int height)
    : juce::Button(juce::String()),
      artwork(aboutImage),
      collapsedX(x),
      collapsedY(y),
      collapsedWidth(width),
      collapsedHeight(height)
{
}

ZelSplashScreen::~ZelSplashScreen() = default;

void ZelSplashScreen::setCurrentBounds()
{
    if (isExpanded())
        setBounds(0, 0, artwork.getWidth(), artwork.getHeight());
    else
        setBounds(collapsedX, collapsedY, collapsedWidth, collapsedHeight);
}

void ZelSplashScreen::mouseDown(const juce::MouseEvent&)
{
    // The button's own press-and-release click handling is bypassed on purpose: the overlay
    // switches on the press, and nothing listens to it.
    setToggleState(!getToggleState(), juce::sendNotification);
    setCurrentBounds();
    repaint();
}

bool ZelSplashScreen::hitTest(int x, int y)
{
    if (!isExpanded() && passThroughArea.contains(x, y)) return false;
    return juce::Button::hitTest(x, y);
}

void ZelSplashScreen::paintButton(juce::Graphics& g, bool, bool)
{
    if (isExpanded()) artwork.drawAt(g, 0, 0);
}
