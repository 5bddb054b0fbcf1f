#pragma once
// Helpers shared by the editor tests.
#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest {

// A button click through the framework's own click path (the message that Button::triggerClick
// posts), delivered at once instead of through the message loop so no timer can interfere.
inline void click(juce::Button& button)
{
    constexpr int kButtonClickMessage = 0x2f3f4f99;
    static_cast<juce::Component&>(button).handleCommandMessage(kButtonClickMessage);
}

// A mouse press at a point of `target`, delivered to the component the window would route it
// to (the topmost child under the point). Returns that component.
inline juce::Component* pressAt(juce::Component& target, int x, int y)
{
    auto* hit = target.getComponentAt(x, y);
    if (hit == nullptr) return nullptr;
    const auto local = hit->getLocalPoint(&target, juce::Point<int>(x, y)).toFloat();
    const auto now = juce::Time::getCurrentTime();
    juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), local, {},
                           juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, hit, hit, now, local, now, 1,
                           false);
    hit->mouseDown(event);
    return hit;
}

// An image whose vertical frames are filled with solid colours whose red channel is the frame
// number, so a rendered pixel tells which frame a control drew.
inline juce::Image numberedFrames(int width, int frameHeight, int frames, int spareRows = 0)
{
    juce::Image image(juce::Image::ARGB, width, frameHeight * frames + spareRows, true);
    juce::Graphics g(image);
    for (int i = 0; i < frames; ++i) {
        g.setColour(juce::Colour(static_cast<juce::uint8>(i), 40, 200));
        g.fillRect(0, i * frameHeight, width, frameHeight);
    }
    return image;
}

// Renders a component alone (with its children) into a transparent image of its size.
inline juce::Image render(juce::Component& component)
{
    juce::Image image(juce::Image::ARGB, juce::jmax(1, component.getWidth()), juce::jmax(1, component.getHeight()), true);
    juce::Graphics g(image);
    component.paintEntireComponent(g, false);
    return image;
}

} // namespace editortest
