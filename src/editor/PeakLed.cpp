#include "editor/PeakLed.h"

#include "core/ZelCore.h"

PeakLed::PeakLed(const murmex::editor::Artwork& twoFrames, ZelCore* owner)
    : artwork(twoFrames), frameWidth(twoFrames.getWidth()), frameHeight(twoFrames.getHeight() / 2), processor(owner)
{
    startTimer(kPollIntervalMs);
}

PeakLed::~PeakLed()
{
    stopTimer();
}

void PeakLed::paint(juce::Graphics& g)
{
    artwork.draw(g, getLocalBounds(), { 0, lit ? frameHeight : 0, frameWidth, frameHeight });
}

void PeakLed::timerCallback()
{
    // Neither value carries other data, so relaxed order is enough; the audio thread only ever
    // sets the flag, and this exchange is the only place that clears it outside initialisation.
    auto& engine = processor->engine;
    bool nowLit;
    if (engine.overload.exchange(false, std::memory_order_relaxed)) {
        engine.ledHold.store(0, std::memory_order_relaxed);
        nowLit = true;
    } else {
        const std::int32_t held = engine.ledHold.load(std::memory_order_relaxed);
        const std::int32_t next = held < kHoldTicks ? held + 1 : kHoldTicks;
        engine.ledHold.store(next, std::memory_order_relaxed);
        nowLit = next < kHoldTicks;
    }
    if (nowLit != lit) repaint();
    lit = nowLit;
}
