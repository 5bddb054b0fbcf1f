#pragma once
// A two-state button drawn from two frames stacked vertically: off on top, on below.
// Latching, it keeps the framework's toggle behaviour. Momentary, every click lights it and it goes
// dark by itself 200 ms after the last click; the parameter is the owner's business, told through
// onMomentaryEnd when the button goes dark. [main-thread]

#include "editor/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ImageToggleButton : public juce::Button, public juce::Timer {
public:
    static constexpr int kMomentaryHoldMs = 200;

    ImageToggleButton(const murmex::editor::Artwork& twoFrames, bool isMomentary);
    ~ImageToggleButton() override;

    // Called when a momentary button goes dark after its hold, not when the component is destroyed.
    std::function<void()> onMomentaryEnd;

    bool isMomentary() const noexcept { return momentary; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    // The hold timer's tick, public so that tests can run it without waiting.
    void timerCallback() override;

protected:
    void clicked() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    murmex::editor::Artwork artwork;
    bool momentary;
    int frameWidth;
    int frameHeight;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ImageToggleButton)
};
