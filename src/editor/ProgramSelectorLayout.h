#pragma once
// Where the program selector sits in the logo strip. Shared by the editor, which places the
// selector's parts, and the artwork generator, which prints the selector's display plate into the
// background under them and draws the previous / next buttons to these sizes.

namespace murmex::programselector {

struct Box {
    int x, y, width, height;
};

// The whole selector, in editor pixels: under the logo, above the version label.
inline constexpr Box kBounds { 4, 149, 72, 40 };

// Its parts, relative to kBounds: the number row (previous, number with the menu, next) and the
// name below it.
inline constexpr Box kPrevious { 2, 2, 14, 13 };
inline constexpr Box kNumber { 17, 1, 38, 15 };
inline constexpr Box kNext { 56, 2, 14, 13 };
inline constexpr Box kName { 1, 18, 70, 21 };

// The step-button image: four frames of kPrevious's size stacked vertically (previous, previous
// pressed, next, next pressed).
inline constexpr int kStepFrames = 4;

} // namespace murmex::programselector
