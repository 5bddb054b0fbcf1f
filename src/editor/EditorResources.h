#pragma once
// The editor's embedded images (PNG) and typeface (the framework's custom-typeface stream,
// zlib-compressed). Each array is followed by two zero bytes that its size does not count.
// The files behind them are in resources/ and are drawn by tools/artwork.
//
// Every image also comes drawn at two and three times the pixel density, for dense screens: the
// array of the same name with _2x_png or _3x_png in place of _png holds an image of the 1x image's
// size times the density, with the same frames in the same order.

// Panel artwork, 720 x 240: also gives the editor's size and the collapsed splash height.
extern const unsigned char resource_ZelComponent_bmp00128_png[];
extern const int resource_ZelComponent_bmp00128_pngSize;
// Knob film strip, 25 x 1526: 61 frames of 25 px, one spare row at the bottom.
extern const unsigned char resource_ZelComponent_bmp00129_png[];
extern const int resource_ZelComponent_bmp00129_pngSize;
// Input-mode button, 27 x 80: LED dark (top frame), LED lit (bottom frame).
extern const unsigned char resource_ZelComponent_bmp00130_png[];
extern const int resource_ZelComponent_bmp00130_pngSize;
// Slider thumb, 9 x 16, opaque.
extern const unsigned char resource_ZelComponent_bmp00131_png[];
extern const int resource_ZelComponent_bmp00131_pngSize;
// Clip LED, 11 x 22: dark (top), lit (bottom).
extern const unsigned char resource_ZelComponent_bmp00132_png[];
extern const int resource_ZelComponent_bmp00132_pngSize;
// Range knob strip, 25 x 100: 4 frames of 25 px.
extern const unsigned char resource_ZelComponent_bmp00133_png[];
extern const int resource_ZelComponent_bmp00133_pngSize;
// Toggle button, 27 x 52: off (top), on (bottom).
extern const unsigned char resource_ZelComponent_bmp00134_png[];
extern const int resource_ZelComponent_bmp00134_pngSize;
// About overlay, 720 x 240.
extern const unsigned char resource_ZelComponent_bmp00135_png[];
extern const int resource_ZelComponent_bmp00135_pngSize;
// Program selector's previous / next buttons, 14 x 52: previous, previous pressed, next, next
// pressed (frames of 13 px).
extern const unsigned char resource_ZelComponent_bmp00136_png[];
extern const int resource_ZelComponent_bmp00136_pngSize;
// The editor's typeface (B612 Regular).
extern const unsigned char temp1[];
extern const int temp1Size;

// The same images at 2x and 3x (see above).
extern const unsigned char resource_ZelComponent_bmp00128_2x_png[];
extern const int resource_ZelComponent_bmp00128_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00129_2x_png[];
extern const int resource_ZelComponent_bmp00129_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00130_2x_png[];
extern const int resource_ZelComponent_bmp00130_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00131_2x_png[];
extern const int resource_ZelComponent_bmp00131_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00132_2x_png[];
extern const int resource_ZelComponent_bmp00132_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00133_2x_png[];
extern const int resource_ZelComponent_bmp00133_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00134_2x_png[];
extern const int resource_ZelComponent_bmp00134_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00135_2x_png[];
extern const int resource_ZelComponent_bmp00135_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00136_2x_png[];
extern const int resource_ZelComponent_bmp00136_2x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00128_3x_png[];
extern const int resource_ZelComponent_bmp00128_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00129_3x_png[];
extern const int resource_ZelComponent_bmp00129_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00130_3x_png[];
extern const int resource_ZelComponent_bmp00130_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00131_3x_png[];
extern const int resource_ZelComponent_bmp00131_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00132_3x_png[];
extern const int resource_ZelComponent_bmp00132_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00133_3x_png[];
extern const int resource_ZelComponent_bmp00133_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00134_3x_png[];
extern const int resource_ZelComponent_bmp00134_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00135_3x_png[];
extern const int resource_ZelComponent_bmp00135_3x_pngSize;
extern const unsigned char resource_ZelComponent_bmp00136_3x_png[];
extern const int resource_ZelComponent_bmp00136_3x_pngSize;
