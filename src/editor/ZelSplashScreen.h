#pragma once
// The about overlay. Collapsed, it is an invisible click area over the logo strip; a press expands
// it over the whole window showing the about image, and the next press anywhere on it collapses it.
// Its toggle state is the expanded state. It reacts to the press, not to the release. [main-thread]

#include <juce_gui_basics/juce_gui_basics.h>

class ZelSplashScreen : public juce::Button {
public:
    ZelSplashScreen(const juce::Image& aboutImage, int x, int y, int width, int height);
    ~ZelSplashScreen() override;

    bool isExpanded() const noexcept { return getToggleState(); }

    // Expanded: the about image's size at (0, 0); collapsed: the bounds given at construction.
    void setCurrentBounds();

    void mouseDown(const juce::MouseEvent& e) override;

protected:
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image image;
    int collapsedX;
    int collapsedY;
    int collapsedWidth;
    int collapsedHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelSplashScreen)
};
