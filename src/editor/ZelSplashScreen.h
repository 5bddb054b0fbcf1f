#pragma once
// The about overlay. Collapsed, it is an invisible click area over the logo strip; a press expands
// it over the whole window showing the about image, and the next press anywhere on it collapses it.
// Its toggle state is the expanded state. It reacts to the press, not to the release. While
// collapsed it lets presses on the program selector through. [main-thread]

#include "editor/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZelSplashScreen : public juce::Button {
public:
    ZelSplashScreen(const murmex::editor::Artwork& aboutImage, int x, int y, int width, int height);
    ~ZelSplashScreen() override;

    bool isExpanded() const noexcept { return getToggleState(); }

    // Expanded: the about image's size at (0, 0); collapsed: the bounds given at construction.
    void setCurrentBounds();

    void mouseDown(const juce::MouseEvent& e) override;

    // Collapsed, presses inside this area (the controls set into the logo strip, in the overlay's
    // coordinates) go to what lies beneath; expanded, the overlay takes every press.
    void setPassThroughArea(juce::Rectangle<int> area) noexcept { passThroughArea = area; }
    bool hitTest(int x, int y) override;

protected:
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    murmex::editor::Artwork artwork;
    int collapsedX;
    int collapsedY;
    int collapsedWidth;
    int collapsedHeight;
    juce::Rectangle<int> passThroughArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelSplashScreen)
};
