#pragma once
// The clip LED. Every 20 ms it consumes the engine's overload flag: an overload lights it at the
// next tick, and it stays lit until 20 ticks (about 400 ms) have passed without another one. The
// hold count lives in the engine, so it survives the window being closed and reopened.
// [main-thread]

#include "editor/Artwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZelCore;

class PeakLed : public juce::Component, public juce::Timer {
public:
    static constexpr int kPollIntervalMs = 20;
    static constexpr int kHoldTicks = 20;

    // The processor is not owned and must outlive the LED.
    PeakLed(const murmex::editor::Artwork& twoFrames, ZelCore* processor);
    ~PeakLed() override;

    bool isLit() const noexcept { return lit; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    void paint(juce::Graphics& g) override;
    // One poll of the engine, public so that tests can step it without waiting.
    void timerCallback() override;

private:
    murmex::editor::Artwork artwork;
    int frameWidth;
    int frameHeight;
    ZelCore* processor;
    bool lit = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PeakLed)
};
