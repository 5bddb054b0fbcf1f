#pragma once
// A latching (or momentary) button drawn as a dark rounded frame around a coloured face, with its
// caption in bold "Verdana": the face is green while on, the given colour while off. [main-thread]

#include <juce_gui_basics/juce_gui_basics.h>

class ZelTextButtonComponent : public juce::Button, public juce::Timer {
public:
    static constexpr int kMomentaryHoldMs = 200;
    static constexpr juce::uint32 kOnColour = 0xff449944;
    static constexpr juce::uint32 kFrameColour = 0xff0f0f0f;

    ZelTextButtonComponent(juce::Colour offColour, bool useSquareCorners);
    ~ZelTextButtonComponent() override;

    void setMomentary(bool shouldBeMomentary) noexcept { momentary = shouldBeMomentary; }
    bool isMomentary() const noexcept { return momentary; }
    juce::Colour getColour() const noexcept { return colour; }

    void timerCallback() override;

protected:
    void clicked() override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    bool momentary = false;
    bool squareCorners;
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelTextButtonComponent)
};
