#pragma once
// Where a slider's value sits in its range, 0 at the minimum and 1 at the maximum: a plain linear
// proportion that ignores any skew, shared by the image-drawn knob and slider.

#include <juce_gui_basics/juce_gui_basics.h>

namespace murmex::editor {

inline double proportionOf(const juce::Slider& slider) noexcept
{
    const double minimum = slider.getMinimum();
    const double range = slider.getMaximum() - minimum;
    // A slider whose range has not been set up yet can be empty; show its first frame.
    return range > 0.0 ? (slider.getValue() - minimum) / range : 0.0;
}

} // namespace murmex::editor
