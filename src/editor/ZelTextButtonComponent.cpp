/*
 * A coloured button that latches by default and, when momentary, shows its on colour for a fixed
 * time after a click. The JUCE base class flips the toggle state, clicked() starts the hold,
 * timerCallback() ends it, and paintButton() picks the face colour from that state.
 */
#include "editor/ZelTextButtonComponent.h"

ZelTextButtonComponent::ZelTextButtonComponent(juce::Colour offColour, bool useSquareCorners)
    : juce::Button(juce::String()), squareCorners(useSquareCorners), colour(offColour)
{
    setClickingTogglesState(true);
    setWantsKeyboardFocus(false);
}

ZelTextButtonComponent::~ZelTextButtonComponent()
{
    stopTimer();
}

void ZelTextButtonComponent::clicked()
{
    // The base class has already flipped the state, so a second click during the hold would turn
    // it off; forcing it on and restarting the timer extends the hold instead.
    if (momentary) {
        setToggleState(true, juce::dontSendNotification);
        startTimer(kMomentaryHoldMs);
    }
}

void ZelTextButtonComponent::timerCallback()
{
    stopTimer();
    setToggleState(false, juce::dontSendNotification);
    repaint();
}

void ZelTextButtonComponent::paintButton(juce::Graphics& g, bool, bool)
{
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const juce::Colour face = getToggleState() ? juce::Colour(kOnColour) : colour;

    g.setColour(juce::Colour(kFrameColour));
    if (squareCorners)
        g.fillRect(1.0f, 1.0f, w - 2.0f, h - 2.0f);
    else
        g.fillRoundedRectangle(1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.5f);

    g.setColour(face);
    if (squareCorners)
        g.fillRect(3.0f, 3.0f, w - 6.0f, h - 6.0f);
    else
        g.fillRoundedRectangle(3.0f, 3.0f, w - 6.0f, h - 6.0f, 3.5f);

    // isEnabled() is false also when a parent is disabled.
    g.setColour(isEnabled() ? juce::Colour(0xff000000) : juce::Colour(0x80c8c8c8));
    g.setFont(juce::Font("Verdana", "Bold", 12.0f).withHorizontalScale(0.9f));
    g.drawText(getButtonText(), getLocalBounds(), juce::Justification::centred, true);
}
