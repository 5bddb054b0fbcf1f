// Draws every image of the editor with the framework's graphics and writes them as PNG files, and
// serialises the editor's typeface (B612, SIL Open Font License 1.1, from Debian's fonts-b612) into
// the framework's custom-typeface stream form. The pixel sizes, frame counts and frame order are
// what the editor's controls slice the images by, so they must not change. Each image is drawn at
// 1x, 2x and 3x (name.png, name@2x.png, name@3x.png) from the same drawing code, for screens of
// higher pixel density; the dense ones are the 1x image's size times the density.
//
// Usage: murmex_artwork <output folder> <folder holding B612-Regular.otf and B612-Bold.otf>
//        murmex_artwork --icons <output folder>     (the program's icon, murmex-<size>.png)

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "core/Identity.h"
#include "editor/ProgramSelectorLayout.h"

using namespace juce;

namespace {

// Palette: a dark grey-blue panel, light printed captions and one green accent shared with the
// slider bars and the input-mode LED.
const Colour kPanelTop { 0xff2c3135 };
// Colours are written as alpha, red, green, blue, so the leading ff makes an entry opaque; fainter
// tones are made at the point of use with withAlpha.
const Colour kPanelBottom { 0xff1d2024 };
const Colour kStripTop { 0xff17191c };
const Colour kStripBottom { 0xff101214 };
const Colour kFrameLine { 0xff525b63 };
const Colour kFrameShadow { 0xff0f1113 };
const Colour kCaption { 0xffd0d4d8 };
const Colour kNote { 0xff8c939a };
const Colour kTick { 0xff8a939b };
const Colour kAccent { 0xff8fd694 };

constexpr float kPi = MathConstants<float>::pi;

// Device pixels per artwork pixel of the editor's images: 1x, and 2x and 3x for dense screens.
constexpr int kDensities[] = { 1, 2, 3 };

// Both pointers must be set before a font is asked for; main stops with an error if either
// typeface is missing.
struct Fonts {
    Typeface::Ptr regular;
    Typeface::Ptr bold;

    // Heights are in artwork pixels, because the Canvas transform does the enlarging. A horizontal
    // scale of 0.92 narrows a text of 100 pixels to 92.
    Font caption(float heightPx, float horizontalScale = 0.92f) const
    {
        return Font(bold).withHeight(heightPx).withHorizontalScale(horizontalScale);
    }
    Font text(float heightPx, float horizontalScale = 0.95f) const
    {
        return Font(regular).withHeight(heightPx).withHorizontalScale(horizontalScale);
    }
};

// An image of width x height artwork pixels at `density` device pixels each, with a context that
// draws on it in artwork pixels: the same drawing code makes every density. At density 1 the context
// is the plain one, so the 1x images stay exactly what they were before there were others.
struct Canvas {
    // g is built from image, and members are initialised in the order they are declared, so image
    // must stay declared before g.
    Canvas(Image::PixelFormat format, int width, int height, bool clearImage, int density)
        : image(format, width * density, height * density, clearImage), g(image)
    {
        if (density != 1) g.addTransform(AffineTransform::scale((float) density));
    }
    Image image;
    Graphics g;
};

// Returns null when the file cannot be read, which main reports as a missing typeface.
Typeface::Ptr loadTypeface(const File& file)
{
    MemoryBlock data;
    if (!file.loadFileAsData(data)) return nullptr;
    return Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
}

bool writePng(const Image& image, const File& file)
{
    // FileOutputStream opens an existing file at its end. Without the delete, a second run would
    // append the new PNG to the old one and readers would still see the old image.
    file.deleteFile();
    FileOutputStream out(file);
    if (!out.openedOk()) return false;
    PNGImageFormat png;
    return png.writeImageToStream(image, out);
}

// Unit vector of a knob pointer: angle 0 points up, positive angles turn clockwise.
Point<float> pointerDirection(float angleRadians)
{
    // y grows downwards in the image, hence the minus sign: angle 0 gives (0, -1), straight up,
    // and a quarter turn gives (1, 0), to the right.
    return { std::sin(angleRadians), -std::cos(angleRadians) };
}

// A caption whose baseline sits on a whole pixel row, so capitals keep sharp horizontal edges.
void drawCentred(Graphics& g, const String& text, float centreX, int baselineY)
{
    g.drawSingleLineText(text, roundToInt(centreX), baselineY, Justification::horizontallyCentred);
}

void drawLeft(Graphics& g, const String& text, float x, int baselineY)
{
    g.drawSingleLineText(text, roundToInt(x), baselineY, Justification::left);
}

// x is where the text ends, so a longer word grows to the left.
void drawRight(Graphics& g, const String& text, float x, int baselineY)
{
    g.drawSingleLineText(text, roundToInt(x), baselineY, Justification::right);
}

//==============================================================================
// Knobs: a dark cap on a brushed metal skirt with a light pointer line.

void drawKnob(Graphics& g, Point<float> centre, float angleRadians, Colour pointerColour)
{
    // The skirt reaches from 1.1 to 23.9 around the centre at 12.5 of a 25-pixel frame. A much
    // larger radius would paint into the neighbouring frame of the strip.
    const float skirtRadius = 11.4f;
    const float capRadius = 8.6f;

    // The knob is painted from back to front, so the order of the fills matters: shadow, skirt,
    // marks, cap, highlight, pointer.
    g.setColour(Colours::black.withAlpha(0.55f));
    g.fillEllipse(Rectangle<float>(2 * skirtRadius + 1.0f, 2 * skirtRadius + 1.0f).withCentre(centre.translated(0.0f, 0.7f)));

    // The gradient runs along the diagonal, and 0.7 of the radius in x and y is close to the rim,
    // so the light seems to fall from the upper left.
    ColourGradient skirt(Colour(0xff8b939a), centre.x - skirtRadius * 0.7f, centre.y - skirtRadius * 0.7f,
                         Colour(0xff202428), centre.x + skirtRadius * 0.7f, centre.y + skirtRadius * 0.7f, false);
    skirt.addColour(0.5, Colour(0xff4a5157));
    g.setGradientFill(skirt);
    g.fillEllipse(Rectangle<float>(2 * skirtRadius, 2 * skirtRadius).withCentre(centre));

    // Fine knurl marks on the skirt that turn with the pointer.
    g.setColour(Colours::black.withAlpha(0.28f));
    for (int i = 0; i < 24; ++i) {
        // The marks are 15 degrees apart while two frames of the 61-frame strip differ by 4.5
        // degrees, so the turn is visible. A step of exactly 15 degrees would make the marks look
        // still.
        auto d = pointerDirection(angleRadians + (float) i * 2.0f * kPi / 24.0f);
        g.drawLine(Line<float>(centre + d * (capRadius + 0.6f), centre + d * (skirtRadius - 0.4f)), 0.6f);
    }

    // This disc is 0.6 wider than the cap all round and shows as a dark ring, ending where the
    // marks begin.
    g.setColour(Colour(0xff0c0e10));
    g.fillEllipse(Rectangle<float>(2 * capRadius + 1.2f, 2 * capRadius + 1.2f).withCentre(centre));
    ColourGradient cap(Colour(0xff4b5258), centre.x, centre.y - capRadius,
                       Colour(0xff191c1f), centre.x, centre.y + capRadius, false);
    g.setGradientFill(cap);
    g.fillEllipse(Rectangle<float>(2 * capRadius, 2 * capRadius).withCentre(centre));
    g.setColour(Colours::white.withAlpha(0.10f));
    g.fillEllipse(Rectangle<float>(capRadius * 1.3f, capRadius * 0.7f).withCentre(centre.translated(0.0f, -capRadius * 0.5f)));

    auto d = pointerDirection(angleRadians);
    Path pointer;
    // The pointer starts 2.5 from the centre and ends at 10.6, so it crosses the cap's edge at 8.6
    // and continues onto the skirt.
    pointer.startNewSubPath(centre + d * 2.5f);
    pointer.lineTo(centre + d * (skirtRadius - 0.8f));
    // The dark stroke is 1.0 wider than the light one above it, which leaves an outline of 0.5 on
    // each side to set the pointer off from the cap.
    g.setColour(Colours::black.withAlpha(0.5f));
    g.strokePath(pointer, PathStrokeType(2.6f, PathStrokeType::curved, PathStrokeType::rounded));
    g.setColour(pointerColour);
    g.strokePath(pointer, PathStrokeType(1.6f, PathStrokeType::curved, PathStrokeType::rounded));
}

// These are -135 and +135 degrees from the top, a sweep of 270 degrees. drawKnobScale uses the
// same two values, so the printed dots match the pointer's end positions.
constexpr float kKnobStartAngle = -0.75f * kPi; // lower left
constexpr float kKnobEndAngle = 0.75f * kPi;     // lower right

// Stacks the frames from top to bottom, frame i starting at row 25 * i, with the lowest setting
// first.
Image makeKnobStrip(int density)
{
    // With 61 frames the 270 degrees split into 60 steps of 4.5, and the odd count gives a middle
    // frame, 30, that points straight up. At 1x the image is 25 by 1526 pixels.
    constexpr int frames = 61, size = 25;
    Canvas canvas(Image::ARGB, size, frames * size + 1, true, density); // one spare row at the bottom
    auto& g = canvas.g;
    for (int i = 0; i < frames; ++i) {
        // Dividing by frames - 1 and not by frames makes the last frame land exactly on the end
        // angle.
        float angle = kKnobStartAngle + (kKnobEndAngle - kKnobStartAngle) * (float) i / (float) (frames - 1);
        drawKnob(g, { 12.5f, 12.5f + (float) (i * size) }, angle, Colour(0xffeef2ee));
    }
    // An Image is a counted handle to its pixels, so the returned copy stays valid after the
    // canvas is gone.
    return canvas.image;
}

// The four octave positions of the range knob; the background prints 16, 8, 4, 2 at these angles.
const float kRangeAngles[4] = { -0.68f * kPi, -0.22f * kPi, 0.22f * kPi, 0.68f * kPi };

// Four frames of 25 rows, in the order of kRangeAngles. makeBackground places the octave marks by
// the same table, so an edited angle moves pointer and print together.
Image makeRangeKnobStrip(int density)
{
    Canvas canvas(Image::ARGB, 25, 100, true, density);
    auto& g = canvas.g;
    for (int i = 0; i < 4; ++i)
        drawKnob(g, { 12.5f, 12.5f + (float) (i * 25) }, kRangeAngles[i], kAccent.brighter(0.3f));
    return canvas.image;
}

//==============================================================================
// Buttons and lamps.

void drawSquareButton(Graphics& g, Rectangle<float> area, bool on)
{
    // The shadow lies 0.8 below the button and shows only as a thin line under its lower edge,
    // since the body is painted over the rest.
    g.setColour(Colours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(area.translated(0.0f, 0.8f), 3.5f);
    g.setColour(Colour(0xff0b0c0e));
    g.fillRoundedRectangle(area, 3.5f);

    // Taking 2 pixels off each side leaves the dark body visible as a rim around the coloured
    // face.
    auto face = area.reduced(2.0f);
    Colour top = on ? Colour(0xfff0645a) : Colour(0xff9aa1a7);
    Colour bottom = on ? Colour(0xffa82a22) : Colour(0xff5a6167);
    g.setGradientFill(ColourGradient(top, face.getX(), face.getY(), bottom, face.getX(), face.getBottom(), false));
    g.fillRoundedRectangle(face, 2.5f);
    if (on) { // the lit face glows from its centre
        // The last argument makes this gradient radial, from the centre out to the left edge. The
        // outer colour has zero alpha, so the glow fades into the face without an edge.
        g.setGradientFill(ColourGradient(Colour(0x90ffb0a0), face.getCentreX(), face.getCentreY(),
                                         Colour(0x00ff6050), face.getX(), face.getCentreY(), true));
        g.fillRoundedRectangle(face, 2.5f);
    }
    g.setColour(Colours::white.withAlpha(on ? 0.45f : 0.35f));
    g.drawLine(face.getX() + 2.5f, face.getY() + 0.8f, face.getRight() - 2.5f, face.getY() + 0.8f, 1.0f);
    g.setColour(Colours::black.withAlpha(0.35f));
    g.drawRoundedRectangle(face.reduced(0.5f), 2.5f, 1.0f);
}

// Housing, bezel and lens are all sized from radius: for 4.2 the housing is 10.4 wide, which just
// fits the 11-pixel frame of makeLed, and the lens is 7.8 wide.
void drawLamp(Graphics& g, Point<float> centre, float radius, Colour litCentre, Colour litEdge, Colour dark, bool lit)
{
    g.setColour(Colour(0xff08090a));
    g.fillEllipse(Rectangle<float>(2 * radius + 2.0f, 2 * radius + 2.0f).withCentre(centre));
    ColourGradient bezel(Colour(0xff7d858c), centre.x, centre.y - radius - 1.0f,
                         Colour(0xff1a1d20), centre.x, centre.y + radius + 1.0f, false);
    g.setGradientFill(bezel);
    g.drawEllipse(Rectangle<float>(2 * radius + 0.8f, 2 * radius + 0.8f).withCentre(centre), 0.9f);
    auto lens = Rectangle<float>(2 * radius - 0.6f, 2 * radius - 0.6f).withCentre(centre);
    // A lit lens uses a radial gradient, brightest slightly above the centre. A dark one uses a
    // plain vertical gradient, so it looks like glass and not like a weak light.
    if (lit) {
        g.setGradientFill(ColourGradient(litCentre, centre.x, centre.y - radius * 0.2f,
                                         litEdge, centre.x + radius, centre.y + radius, true));
    } else {
        g.setGradientFill(ColourGradient(dark.brighter(0.5f), centre.x, centre.y - radius * 0.5f,
                                         dark.darker(0.6f), centre.x, centre.y + radius, false));
    }
    g.fillEllipse(lens);
    g.setColour(Colours::white.withAlpha(lit ? 0.75f : 0.28f));
    g.fillEllipse(Rectangle<float>(radius * 0.8f, radius * 0.55f).withCentre(centre.translated(-radius * 0.25f, -radius * 0.42f)));
}

// Two frames of 26 rows, off above on. The second button's y of 27.5 is the first one's 1.5 plus
// the frame height, and the two must move together.
Image makeToggleButton(int density)
{
    Canvas canvas(Image::ARGB, 27, 52, true, density);
    auto& g = canvas.g;
    drawSquareButton(g, { 1.5f, 1.5f, 24.0f, 22.5f }, false);
    drawSquareButton(g, { 1.5f, 27.5f, 24.0f, 22.5f }, true);
    return canvas.image;
}

Image makeInputModeButton(int density)
{
    Canvas canvas(Image::ARGB, 27, 80, true, density);
    auto& g = canvas.g;
    // Two frames of 40 rows in which only the lamp above the button changes. The button face is
    // drawn as off in both, since the lamp alone shows the state.
    for (int frame = 0; frame < 2; ++frame) {
        const float top = 40.0f * (float) frame;
        drawLamp(g, { 13.5f, top + 5.5f }, 3.4f, Colour(0xffe8ffe0), Colour(0xff2fbf3c), Colour(0xff1d3a20), frame == 1);
        drawSquareButton(g, { 1.5f, top + 13.0f, 24.0f, 24.5f }, false);
    }
    return canvas.image;
}

// Two frames of 11 rows, dark first; the second lamp's centre at 16.5 is 5.5 plus one frame.
Image makeLed(int density)
{
    Canvas canvas(Image::ARGB, 11, 22, true, density);
    auto& g = canvas.g;
    drawLamp(g, { 5.5f, 5.5f }, 4.2f, Colour(0xffffe0d0), Colour(0xffe01808), Colour(0xff4a1410), false);
    drawLamp(g, { 5.5f, 16.5f }, 4.2f, Colour(0xffffe0d0), Colour(0xffe01808), Colour(0xff4a1410), true);
    return canvas.image;
}

Image makeSliderThumb(int density)
{
    Canvas canvas(Image::RGB, 9, 16, false, density); // opaque: the thumb covers its whole rectangle
    auto& g = canvas.g;
    // The image was created without clearing, so this fill is needed to give every pixel a value,
    // including the corners that the rounded cap leaves out.
    g.fillAll(Colour(0xff0a0b0c));
    Rectangle<float> cap(0.5f, 0.5f, 8.0f, 15.0f);
    g.setGradientFill(ColourGradient(Colour(0xff5a6168), 0.0f, 0.0f, Colour(0xff23272b), 0.0f, 16.0f, false));
    g.fillRoundedRectangle(cap, 1.5f);
    g.setColour(Colours::white.withAlpha(0.25f));
    g.drawHorizontalLine(1, 1.5f, 7.5f);
    g.setColour(Colours::black.withAlpha(0.35f));
    // The grooves leave rows 7 and 8 free for the green index line.
    for (int y : { 3, 5, 11, 13 })
        g.drawHorizontalLine(y, 1.5f, 7.5f);
    g.setColour(Colour(0xff52e060));
    // The index line is two rows high, and the next call lightens its upper row so that it looks
    // raised.
    g.fillRect(1, 7, 7, 2);
    g.setColour(Colour(0xffc0ffc4));
    g.drawHorizontalLine(7, 2.0f, 7.0f);
    return canvas.image;
}

//==============================================================================
// Background panel.

void fillPanel(Graphics& g, Rectangle<int> area, Colour top, Colour bottom, int seed)
{
    // Both ends of the gradient have the same x, so the colour changes only from top to bottom.
    g.setGradientFill(ColourGradient(top, 0.0f, (float) area.getY(), bottom, 0.0f, (float) area.getBottom(), false));
    g.fillRect(area);
    // Brushed finish: faint horizontal streaks, fixed seed so the image is reproducible.
    Random random(seed);
    // Rows are counted in artwork pixels, so a 2x image has the same streaks, each two device rows
    // high.
    for (int y = area.getY(); y < area.getBottom(); ++y) {
        // Each row takes two random values, first the strength between 0.012 and 0.032, then the
        // choice of white or black. Swapping or adding a draw would change every streak from there
        // on, even with the same seed.
        float alpha = 0.012f + 0.02f * random.nextFloat();
        g.setColour((random.nextBool() ? Colours::white : Colours::black).withAlpha(alpha));
        g.drawHorizontalLine(y, (float) area.getX(), (float) area.getRight());
    }
}

void drawScrew(Graphics& g, Point<float> centre)
{
    g.setColour(Colours::black.withAlpha(0.6f));
    g.fillEllipse(Rectangle<float>(7.5f, 7.5f).withCentre(centre.translated(0.0f, 0.6f)));
    g.setGradientFill(ColourGradient(Colour(0xff9aa2a9), centre.x - 3.0f, centre.y - 3.0f,
                                     Colour(0xff3a4045), centre.x + 3.0f, centre.y + 3.0f, false));
    g.fillEllipse(Rectangle<float>(6.5f, 6.5f).withCentre(centre));
    g.setColour(Colour(0xff1a1d20));
    // The slot is tilted slightly, from lower left to upper right, within the head's radius of
    // 3.25.
    g.drawLine(centre.x - 2.2f, centre.y + 1.2f, centre.x + 2.2f, centre.y - 1.2f, 1.0f);
}

// An engraved frame line (dark groove, light lower edge) with a title set into its top edge.
void drawSection(Graphics& g, const Fonts& fonts, Rectangle<float> area, const String& title)
{
    // The width is measured with the same font that draws the title, so the gap in the frame
    // follows the text. The extra 12 pixels are the 6 on each side of it.
    Font titleFont = fonts.caption(10.0f, 1.0f).withExtraKerningFactor(0.18f);
    const float titleWidth = titleFont.getStringWidthFloat(title) + 12.0f;
    const float titleX = area.getX() + 14.0f;

    Path frame;
    frame.addRoundedRectangle(area, 5.0f);
    // The title's area is cut out of the clip while the frame is stroked. The state must be
    // restored before the title is drawn, or the title itself would be clipped away.
    g.saveState();
    g.excludeClipRegion(Rectangle<float>(titleX, area.getY() - 6.0f, titleWidth, 12.0f).toNearestInt());
    // The light copy goes first and one pixel lower; the groove is then painted above it, which
    // makes the line look cut into the panel.
    g.setColour(Colours::white.withAlpha(0.07f));
    g.strokePath(frame, PathStrokeType(1.0f), AffineTransform::translation(0.0f, 1.0f));
    g.setColour(kFrameLine);
    g.strokePath(frame, PathStrokeType(1.0f));
    g.restoreState();

    g.setFont(titleFont);
    g.setColour(kAccent);
    drawLeft(g, title, titleX + 6.0f, (int) area.getY() + 4);
}

void drawSliderSlot(Graphics& g, int sliderX)
{
    // sliderX is the left edge of the 9-pixel-wide thumb, so half of that width gives the middle:
    // 102 becomes 106.5.
    const float centreX = (float) sliderX + 4.5f;
    // The thumb's centre travels from y 65 (maximum) to y 128 (minimum).
    const float topY = 65.0f, bottomY = 128.0f;
    // The light shape is one pixel wider and lower than the dark slot painted over it, so only a
    // bright right and lower edge stays visible.
    g.setColour(Colours::white.withAlpha(0.10f));
    g.fillRoundedRectangle(Rectangle<float>(centreX - 2.0f, topY - 5.0f, 5.0f, bottomY - topY + 11.0f), 2.0f);
    g.setColour(Colour(0xff050607));
    g.fillRoundedRectangle(Rectangle<float>(centreX - 2.0f, topY - 6.0f, 4.0f, bottomY - topY + 11.0f), 2.0f);

    for (int i = 0; i <= 10; ++i) {
        // The eleven marks are 6.3 pixels apart. Rounding and adding 0.5 centres each one-pixel
        // line on a whole row: the second mark falls at 71.3 and is drawn at 71.5.
        const float y = std::round(topY + (bottomY - topY) * (float) i / 10.0f) + 0.5f;
        // Marks 0, 5 and 10, at both ends and in the middle, are longer and brighter.
        const bool major = (i % 5) == 0;
        const float length = major ? 5.0f : 3.0f;
        g.setColour(major ? kTick.brighter(0.3f) : kTick);
        g.drawLine(centreX - 5.0f - length, y, centreX - 5.0f, y, 1.0f);
    }
}

// ticks must be at least 2 because the angle is divided by ticks - 1. With 11 the dots are 27
// degrees apart, and dots 0, 5 and 10 are the large ones.
void drawKnobScale(Graphics& g, Point<float> centre, int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        float angle = kKnobStartAngle + (kKnobEndAngle - kKnobStartAngle) * (float) i / (float) (ticks - 1);
        auto d = pointerDirection(angle);
        const bool major = i == 0 || i == ticks - 1 || i == ticks / 2;
        g.setColour(major ? kTick.brighter(0.3f) : kTick);
        // A radius of 13.7 puts the dots just outside the knob's skirt, which ends at 11.4.
        g.fillEllipse(Rectangle<float>(major ? 2.0f : 1.4f, major ? 2.0f : 1.4f).withCentre(centre + d * 13.7f));
    }
}

void drawArrow(Graphics& g, Point<float> from, Point<float> to, float thickness, Colour colour)
{
    Path arrow;
    // The head grows with the shaft: a thickness of 1.2 gives a head 5.4 wide and 4.8 long.
    arrow.addArrow(Line<float>(from, to), thickness, thickness * 4.5f, thickness * 4.0f);
    g.setColour(colour);
    g.fillPath(arrow);
}

// The product name set vertically, reading upwards, in the upper part of the left 80 pixels; the
// program selector's plate sits under it.
void drawLogo(Graphics& g, const Fonts& fonts, Rectangle<float> strip)
{
    // Everything up to restoreState is laid out as ordinary horizontal text and turned a quarter
    // turn anticlockwise about centre.
    g.saveState();
    // The centre sits 5 pixels left of the strip's middle to make room for the small second line,
    // which lies 15 to 25 below the centre before the turn and so ends up at x 50 to 60.
    const Point<float> centre(strip.getCentreX() - 5.0f, 74.0f);
    g.addTransform(AffineTransform::rotation(-kPi / 2.0f, centre.x, centre.y));
    const Rectangle<float> text(centre.x - 70.0f, centre.y - 17.0f, 140.0f, 34.0f);

    Font logo = fonts.caption(30.0f, 1.0f).withExtraKerningFactor(0.06f);
    g.setFont(logo);
    g.setColour(Colours::black.withAlpha(0.6f));
    // The offset is turned along with the text: 1.0 across and 1.5 down become 1.5 to the right
    // and 1 up on the finished panel.
    g.drawText("MURMEX", text.translated(1.0f, 1.5f), Justification::centred, false);
    // The gradient follows the text's length, so after the turn it runs from light at the bottom
    // to the accent colour at the top.
    g.setGradientFill(ColourGradient(Colour(0xffe8ecef), text.getX(), 0.0f, kAccent, text.getRight(), 0.0f, false));
    g.drawText("MURMEX", text, Justification::centred, false);

    g.setFont(fonts.caption(8.0f, 1.0f).withExtraKerningFactor(0.45f));
    g.setColour(kNote);
    g.drawText("VOCODER", text.withY(text.getCentreY() + 15.0f).withHeight(10.0f), Justification::centred, false);
    // Ends the rotation, because the wave below is drawn in upright coordinates.
    g.restoreState();

    // A small waveform mark under the name: a carrier wave shaped by an envelope.
    Path wave;
    for (int i = 0; i <= 40; ++i) {
        float x = strip.getCentreX() - 20.0f + (float) i;
        // Half a sine period, zero at both ends and 1 in the middle, so the carrier fades in and
        // out and never strays more than 5.5 pixels from y 140.
        float envelope = std::sin(kPi * (float) i / 40.0f);
        float y = 140.0f - 5.5f * envelope * std::sin((float) i * 0.9f);
        if (i == 0) wave.startNewSubPath(x, y); else wave.lineTo(x, y);
    }
    g.setColour(kAccent.withAlpha(0.85f));
    g.strokePath(wave, PathStrokeType(1.2f, PathStrokeType::curved, PathStrokeType::rounded));
}

//==============================================================================
// Program selector: a recessed display plate printed into the strip, and the previous / next
// buttons. The selector draws the number and the name on the plate in the editor's typeface.

void drawProgramPlate(Graphics& g)
{
    namespace layout = murmex::programselector;
    // Position and size come from the selector's layout header, so the printed plate follows any
    // change made there once the images are drawn again. The half-pixel inset puts the outline on
    // whole pixels.
    const auto& b = layout::kBounds;
    const Rectangle<float> plate((float) b.x + 0.5f, (float) b.y + 0.5f, (float) b.width - 1.0f, (float) b.height - 1.0f);
    g.setColour(Colours::white.withAlpha(0.08f)); // the lower edge catches the light
    g.drawRoundedRectangle(plate.translated(0.0f, 1.0f), 3.0f, 1.0f);
    g.setGradientFill(ColourGradient(Colour(0xff080a09), 0.0f, plate.getY(), Colour(0xff111713), 0.0f, plate.getBottom(), false));
    g.fillRoundedRectangle(plate, 3.0f);
    g.setColour(Colours::black.withAlpha(0.8f));
    g.drawRoundedRectangle(plate, 3.0f, 1.0f);
    // A faint rule between the number row and the name.
    const int ruleY = b.y + layout::kName.y - 1;
    // kName is measured from the plate's top, so b.y was added to reach panel coordinates, and the
    // rule lies one row above the name.
    g.setColour(kAccent.withAlpha(0.16f));
    g.drawHorizontalLine(ruleY, (float) b.x + 4.0f, (float) (b.x + b.width) - 4.0f);
}

void drawStepButton(Graphics& g, Rectangle<float> area, bool pointsLeft, bool pressed)
{
    g.setColour(Colour(0xff0b0c0e));
    g.fillRoundedRectangle(area, 2.5f);
    const auto face = area.reduced(1.0f);
    const Colour top = pressed ? Colour(0xff30363b) : Colour(0xff5a6167);
    const Colour bottom = pressed ? Colour(0xff23272b) : Colour(0xff33383d);
    g.setGradientFill(ColourGradient(top, 0.0f, face.getY(), bottom, 0.0f, face.getBottom(), false));
    g.fillRoundedRectangle(face, 2.0f);
    // A pressed button loses its top highlight and takes darker colours, and its arrow moves down
    // by half a pixel below.
    if (!pressed) {
        g.setColour(Colours::white.withAlpha(0.3f));
        g.drawLine(face.getX() + 2.0f, face.getY() + 0.6f, face.getRight() - 2.0f, face.getY() + 0.6f, 0.8f);
    }
    const float cx = face.getCentreX(), cy = face.getCentreY() + (pressed ? 0.5f : 0.0f);
    const float halfHeight = 3.2f, halfWidth = 2.2f;
    Path arrow;
    // The first point of each triangle is its tip, and the other two lie on the opposite side, so
    // the two cases are mirror images.
    if (pointsLeft)
        arrow.addTriangle(cx - halfWidth, cy, cx + halfWidth, cy - halfHeight, cx + halfWidth, cy + halfHeight);
    else
        arrow.addTriangle(cx + halfWidth, cy, cx - halfWidth, cy - halfHeight, cx - halfWidth, cy + halfHeight);
    g.setColour(pressed ? kAccent : kCaption);
    g.fillPath(arrow);
}

Image makeProgramStepButtons(int density)
{
    namespace layout = murmex::programselector;
    // The strip takes its frame size from kPrevious alone, and the right-pointing frames share
    // that size.
    const int w = layout::kPrevious.width, h = layout::kPrevious.height;
    Canvas canvas(Image::ARGB, w, h * layout::kStepFrames, true, density);
    auto& g = canvas.g;
    // Frames 0 and 1 point left, later ones point right, and odd frames show the pressed state.
    for (int frame = 0; frame < layout::kStepFrames; ++frame)
        drawStepButton(g, Rectangle<float>(0.5f, (float) (frame * h) + 0.5f, (float) w - 1.0f, (float) h - 1.0f),
                       frame < 2, frame % 2 == 1);
    return canvas.image;
}

Image makeBackground(const Fonts& fonts, int density)
{
    Canvas canvas(Image::ARGB, 720, 240, true, density);
    auto& g = canvas.g;
    // The panel must be filled first, because everything after it is painted on top. The strip has
    // another seed so that its streaks do not continue those of the panel.
    fillPanel(g, { 0, 0, 720, 240 }, kPanelTop, kPanelBottom, 1);
    fillPanel(g, { 0, 0, 80, 240 }, kStripTop, kStripBottom, 2);
    g.setColour(Colours::black.withAlpha(0.7f));
    // A dark column beside a light one reads as a groove between the strip and the panel.
    g.drawVerticalLine(80, 0.0f, 240.0f);
    g.setColour(Colours::white.withAlpha(0.08f));
    g.drawVerticalLine(81, 0.0f, 240.0f);
    g.setColour(Colours::white.withAlpha(0.10f));
    g.drawHorizontalLine(0, 0.0f, 720.0f);
    g.setColour(Colours::black.withAlpha(0.6f));
    g.drawHorizontalLine(239, 0.0f, 720.0f);

    drawLogo(g, fonts, { 0.0f, 0.0f, 80.0f, 240.0f });
    drawProgramPlate(g);
    // Each screw is 9.5 pixels from both nearest edges; 710.5 is 720 - 9.5 and 230.5 is 240 - 9.5.
    for (auto p : { Point<float>(9.5f, 9.5f), Point<float>(9.5f, 230.5f), Point<float>(710.5f, 9.5f), Point<float>(710.5f, 230.5f) })
        drawScrew(g, p);

    // Right-hand column: a recessed plate behind the mode buttons, the clip LED and panic.
    g.setColour(Colours::black.withAlpha(0.22f));
    g.fillRoundedRectangle(606.0f, 8.0f, 92.0f, 224.0f, 6.0f);
    g.setColour(Colours::white.withAlpha(0.06f));
    g.drawRoundedRectangle(606.5f, 8.5f, 91.0f, 223.0f, 6.0f, 1.0f);

    // The half-pixel coordinates centre the one-pixel frame strokes on whole pixels, which keeps
    // the lines sharp.
    drawSection(g, fonts, { 90.5f, 12.5f, 160.0f, 218.0f }, "CARRIER");
    drawSection(g, fonts, { 300.5f, 12.5f, 292.0f, 218.0f }, "VOCODER");
    // The arrow fills the gap between the first section, ending at x 250.5, and the second,
    // starting at 300.5, with a few pixels free at either end.
    drawArrow(g, { 255.0f, 100.0f }, { 295.0f, 100.0f }, 2.0f, kFrameLine.brighter(0.5f));

    // Carrier: four oscillator level sliders.
    const int carrierSliders[4] = { 102, 126, 151, 174 };
    const char* carrierNames[4] = { "PULSE", "SAW", "SUB", "NOISE" };
    // The positions are left edges; drawSliderSlot adds 4.5 to reach the middle, and the caption
    // loop below has to add the same.
    for (int i = 0; i < 4; ++i) drawSliderSlot(g, carrierSliders[i]);
    g.setFont(fonts.caption(8.0f, 0.9f));
    g.setColour(kCaption);
    for (int i = 0; i < 4; ++i) drawCentred(g, carrierNames[i], (float) carrierSliders[i] + 4.5f, 144);

    // Carrier knobs, their scales and captions.
    struct Knob { int x, y; const char* caption; bool scale; };
    // x and y are the upper left corner of the knob's 25-pixel frame. The range knob has scale set
    // to false because it gets four octave marks instead of the dots.
    const Knob knobs[] = {
        { 100, 147, "FTUNE", true }, { 137, 147, "FTUNE", true },
        { 100, 183, "TUNE", true },  { 137, 183, "TUNE", true }, { 173, 183, "PORTA", true }, { 210, 183, "TUNE", true },
        { 412, 183, "ESS VOLUME", true }, { 462, 183, "RELEASE", true }, { 509, 183, "HARMONIC", true }, { 551, 183, "VOLUME", true },
        { 210, 147, "RANGE", false },
    };
    for (auto& k : knobs) {
        // Half a frame leads to the centre, so the knob at (100, 147) has its scale around (112.5,
        // 159.5).
        const Point<float> centre((float) k.x + 12.5f, (float) k.y + 12.5f);
        if (k.scale) drawKnobScale(g, centre, 11);
        g.setFont(fonts.caption(7.5f, 0.9f));
        g.setColour(kCaption);
        // The caption's baseline lies 33 rows below the frame's top: 180 for the upper row, just
        // above the lower knobs that start at 183.
        drawCentred(g, k.caption, centre.x, k.y + 33);
    }

    // Octave marks of the range knob, at the angles its four frames point to.
    g.setFont(fonts.caption(7.5f, 0.9f));
    // The order must match kRangeAngles: 16 at the lower left, then clockwise to 2 at the lower
    // right.
    const char* octaves[4] = { "16", "8", "4", "2" };
    // This repeats the range knob's table entry, 210 + 12.5 and 147 + 12.5, and has to be changed
    // along with it.
    const Point<float> rangeCentre(222.5f, 159.5f);
    for (int i = 0; i < 4; ++i) {
        auto d = pointerDirection(kRangeAngles[i]);
        // Digits sit further out than the dots and are pushed another 3 pixels sideways to clear
        // them. The 3 added to y turns a centre into a baseline: the 8 is drawn around x 209.4
        // with its baseline at 149.
        auto p = rangeCentre + d * 17.5f;
        g.setColour(kTick.brighter(0.3f));
        g.fillEllipse(Rectangle<float>(1.8f, 1.8f).withCentre(rangeCentre + d * 13.8f));
        g.setColour(kCaption);
        drawCentred(g, octaves[i], p.x + d.x * 3.0f, roundToInt(p.y + 3.0f));
    }

    // Oscillator sync and poly mode buttons.
    g.setFont(fonts.caption(7.5f, 0.9f));
    g.setColour(kCaption);
    drawCentred(g, "OSC SYNC", 224.5f, 85);
    drawCentred(g, "POLY MODE", 224.5f, 124);

    // Vocoder: eleven band sliders between the frequency scale and the section caption.
    const int bandSliders[11] = { 327, 352, 377, 401, 424, 445, 468, 491, 513, 534, 555 };
    // The positions are listed one by one because their spacing is uneven, from 25 pixels at the
    // left down to 21 at the right.
    for (int x : bandSliders) drawSliderSlot(g, x);
    g.setFont(fonts.caption(7.5f, 0.9f));
    g.setColour(kCaption);
    // The centre is the midpoint of the two ends, (322 + 569) / 2, and has to follow if either
    // moves.
    const float scaleLeft = 322.0f, scaleRight = 569.0f, scaleCentre = 445.5f;
    drawLeft(g, "LOW", scaleLeft, 44);
    drawRight(g, "HIGH", scaleRight, 44);
    drawCentred(g, "FREQUENCY", scaleCentre, 44);
    g.setColour(kTick);
    // The three widths are measured with the font set above for the words, which leaves 5 pixels
    // between each word and its line. If that font changes, these calls must change too.
    const float lowEnd = scaleLeft + fonts.caption(7.5f, 0.9f).getStringWidthFloat("LOW") + 5.0f;
    const float freqHalf = fonts.caption(7.5f, 0.9f).getStringWidthFloat("FREQUENCY") * 0.5f + 5.0f;
    const float highStart = scaleRight - fonts.caption(7.5f, 0.9f).getStringWidthFloat("HIGH") - 5.0f;
    // The left part is a plain line and the right part an arrow, so the scale reads from LOW
    // through FREQUENCY towards HIGH.
    g.drawLine(lowEnd, 40.5f, scaleCentre - freqHalf, 40.5f, 1.0f);
    drawArrow(g, { scaleCentre + freqHalf, 40.5f }, { highStart, 40.5f }, 1.0f, kTick);
    g.setColour(kCaption);
    drawCentred(g, "VOICE CHARACTER CONTROL", scaleCentre, 150);

    // Notes beside the envelope knobs.
    g.setFont(fonts.text(7.0f, 0.92f));
    g.setColour(kNote);
    drawLeft(g, "DETECTS ESSSZZ SOUNDS.", 309.0f, 166);
    drawLeft(g, "USEFUL FOR VOICE SYNTHESIS.", 309.0f, 175);
    drawLeft(g, "CONTROLS THE RELEASE TIME OF", 309.0f, 187);
    drawLeft(g, "THE ENVELOPE FOLLOWER.", 309.0f, 196);

    // Right column captions.
    g.setFont(fonts.caption(7.5f, 0.9f));
    g.setColour(kCaption);
    // The centred captions of this column share the axis at x 641.5.
    drawCentred(g, "INPUT MODE ON:", 641.5f, 64);
    g.setFont(fonts.text(7.0f, 0.92f));
    g.setColour(kNote);
    drawCentred(g, "L AS CARRIER", 641.5f, 73);
    drawCentred(g, "R AS MODULATOR", 641.5f, 82);
    g.setFont(fonts.caption(7.5f, 0.9f));
    g.setColour(kCaption);
    drawCentred(g, "CHORUS", 641.5f, 126);
    drawRight(g, "CLIP", 630.0f, 164);
    drawCentred(g, "PANIC", 641.5f, 220);
    return canvas.image;
}

//==============================================================================
// About image: credits on the left, the signal flow on the right.

void drawBox(Graphics& g, const Fonts& fonts, Rectangle<float> box, const String& title, const String& detail, Colour edge)
{
    g.setColour(Colours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(box.translated(0.0f, 1.5f), 4.0f);
    g.setGradientFill(ColourGradient(Colour(0xff343a40), 0.0f, box.getY(), Colour(0xff24282c), 0.0f, box.getBottom(), false));
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(edge);
    g.drawRoundedRectangle(box.reduced(0.5f), 4.0f, 1.0f);
    g.setFont(fonts.caption(8.0f, 0.92f));
    g.setColour(kCaption);
    // A lone title is moved down by 3 so that its capitals look centred. With a detail line it
    // moves up, and the pair sits around the middle: a centre of 61 gives baselines 60 and 70.
    const int titleBaseline = roundToInt(box.getCentreY() + (detail.isEmpty() ? 3.0f : -1.0f));
    drawCentred(g, title, box.getCentreX(), titleBaseline);
    if (detail.isNotEmpty()) {
        g.setFont(fonts.text(7.0f, 0.92f));
        g.setColour(kNote);
        drawCentred(g, detail, box.getCentreX(), titleBaseline + 10);
    }
}

Image makeAbout(const Fonts& fonts, int density)
{
    Canvas canvas(Image::ARGB, 720, 240, true, density);
    auto& g = canvas.g;
    fillPanel(g, { 0, 0, 720, 240 }, Colour(0xff1b1e21), Colour(0xff111315), 3);
    g.setColour(kFrameLine);
    g.drawRoundedRectangle(6.5f, 6.5f, 707.0f, 227.0f, 6.0f, 1.0f);

    // Credits.
    g.setFont(fonts.caption(34.0f, 1.0f).withExtraKerningFactor(0.06f));
    g.setGradientFill(ColourGradient(Colour(0xffe8ecef), 24.0f, 0.0f, kAccent, 190.0f, 0.0f, false));
    // The name comes from the identity header, whereas drawLogo spells out its letters, so a new
    // name needs an edit there as well.
    drawLeft(g, String(murmex::identity::kProductName).toUpperCase(), 24.0f, 56);
    g.setFont(fonts.caption(10.0f, 1.0f).withExtraKerningFactor(0.2f));
    g.setColour(kAccent);
    drawLeft(g, "VOCODER  " + String(murmex::identity::kVersion), 26.0f, 74);
    g.setFont(fonts.text(10.0f, 1.0f));
    g.setColour(kCaption);
    drawLeft(g, "by " + String(murmex::identity::kVendor), 26.0f, 96);
    g.setFont(fonts.text(8.5f, 1.0f));
    g.setColour(kNote);
    const char* credits[] = {
        "Twelve-band spectral vocoder with a six-voice",
        "carrier synthesiser, chorus and harmonics.",
        "",
        "Sound engine, editor and artwork: Quorvane.",
        "Typeface: B612 (SIL Open Font License 1.1).",
        "Licence: GPL-3.0-or-later. No warranty.",
    };
    int y = 118;
    // Lines are 12 pixels apart from 118 on, so the sixth has its baseline at 178. More lines must
    // stay above the closing hint at 218.
    for (auto* line : credits) { drawLeft(g, line, 26.0f, y); y += 12; }
    g.setFont(fonts.caption(7.5f, 0.95f));
    g.setColour(kTick);
    drawLeft(g, "CLICK ANYWHERE TO CLOSE", 26.0f, 218);

    g.setColour(kFrameLine.withAlpha(0.6f));
    g.drawVerticalLine(250, 20.0f, 220.0f);

    // Signal flow sketch: the modulator's band levels shape the carrier through the band filters.
    g.setFont(fonts.caption(9.0f, 1.0f).withExtraKerningFactor(0.2f));
    g.setColour(kAccent);
    drawLeft(g, "SIGNAL FLOW", 268.0f, 28);

    const Colour edge = kFrameLine.brighter(0.2f);
    const Colour wire = Colour(0xffa8b0b6);
    // The upper and lower rows share their x positions and widths, so the analysis box stands
    // exactly above the band filters. The band lines further down rely on this.
    const Rectangle<float> modIn(268, 44, 78, 34), preEmph(366, 44, 78, 34), analysis(464, 44, 104, 34);
    // The carrier box is taller than its neighbours, but all three have their centre at y 153, so
    // one level line can connect them.
    const Rectangle<float> carIn(268, 132, 78, 42), harmonics(366, 136, 78, 34), filters(464, 136, 104, 34);
    const Rectangle<float> volume(590, 136, 50, 34), chorus(590, 188, 50, 30), out(660, 188, 40, 30);
    drawBox(g, fonts, modIn, "MODULATOR", "right input", edge);
    drawBox(g, fonts, preEmph, "PRE-EMPHASIS", "high-pass", edge);
    drawBox(g, fonts, analysis, "ANALYSIS", "12 bands, envelopes", kAccent.withAlpha(0.7f));
    drawBox(g, fonts, carIn, "CARRIER", "synth: saw pulse sub noise", edge);
    g.setFont(fonts.text(7.0f, 0.92f));
    g.setColour(kNote);
    drawCentred(g, "or left input / side-chain", carIn.getCentreX(), (int) carIn.getBottom() + 10);
    drawBox(g, fonts, harmonics, "HARMONICS", "thickener", edge);
    drawBox(g, fonts, filters, "BAND FILTERS", "12 bands x envelope", kAccent.withAlpha(0.7f));
    drawBox(g, fonts, volume, "VOLUME", "", edge);
    drawBox(g, fonts, chorus, "CHORUS", "", edge);
    drawBox(g, fonts, out, "OUT", "", kAccent.withAlpha(0.7f));

    // Each arrow is computed from the boxes with one pixel of space at both ends, so moving a box
    // moves its arrows.
    drawArrow(g, { modIn.getRight() + 1, modIn.getCentreY() }, { preEmph.getX() - 1, preEmph.getCentreY() }, 1.2f, wire);
    drawArrow(g, { preEmph.getRight() + 1, preEmph.getCentreY() }, { analysis.getX() - 1, analysis.getCentreY() }, 1.2f, wire);
    drawArrow(g, { carIn.getRight() + 1, harmonics.getCentreY() }, { harmonics.getX() - 1, harmonics.getCentreY() }, 1.2f, wire);
    drawArrow(g, { harmonics.getRight() + 1, harmonics.getCentreY() }, { filters.getX() - 1, filters.getCentreY() }, 1.2f, wire);
    drawArrow(g, { filters.getRight() + 1, filters.getCentreY() }, { volume.getX() - 1, volume.getCentreY() }, 1.2f, wire);
    // Volume and chorus have the same x and width, which keeps this arrow vertical.
    drawArrow(g, { volume.getCentreX(), volume.getBottom() + 1 }, { chorus.getCentreX(), chorus.getY() - 1 }, 1.2f, wire);
    drawArrow(g, { chorus.getRight() + 1, chorus.getCentreY() }, { out.getX() - 1, out.getCentreY() }, 1.2f, wire);

    // Twelve band levels travel from the analysis down to the band filters.
    for (int i = 0; i < 12; ++i) {
        // Twelve positions with eleven gaps, 10 pixels in from both sides of the box: from 474 to
        // 558, about 7.6 apart.
        float x = analysis.getX() + 10.0f + (float) i * (analysis.getWidth() - 20.0f) / 11.0f;
        // The sine only gives a pleasing, repeatable contour between 0.35 and 1. The first level
        // is about 0.72, which makes a bar of about 21.5 of the possible 30 pixels.
        float level = 0.35f + 0.65f * std::abs(std::sin((float) i * 0.8f + 0.6f));
        g.setColour(kAccent.withAlpha(0.35f + 0.5f * level));
        // Line and bar both end 8 pixels above the filters, at y 128, and the bar grows upwards
        // from there.
        g.drawLine(x, analysis.getBottom() + 4.0f, x, filters.getY() - 8.0f, 1.0f);
        g.fillRect(Rectangle<float>(x - 1.5f, filters.getY() - 8.0f - 30.0f * level, 3.0f, 30.0f * level));
    }
    g.setFont(fonts.text(7.0f, 0.92f));
    g.setColour(kNote);
    drawLeft(g, "band levels", analysis.getRight() + 6.0f, 110);
    return canvas.image;
}

//==============================================================================
// The standalone program's icon: the panel's dark rounded square holding the about screen's band
// levels in the accent green. Small sizes get fewer, wider bars on whole pixels so each stays a
// visible bar instead of a blur.

constexpr int kIconSizesPx[] = { 16, 24, 32, 48, 64, 128, 256 };

// Each size is drawn directly and not scaled from one image, because the number of bars and the
// least widths depend on the final pixel count.
Image makeIcon(int sizePx)
{
    Image image(Image::ARGB, sizePx, sizePx, true);
    Graphics g(image);
    const float size = (float) sizePx;
    // The inset is 3 percent but at least half a pixel, so the outline stays inside the smallest
    // image: 0.5 at 16 pixels and 7.68 at 256.
    const auto square = Rectangle<float>(size, size).reduced(jmax(0.5f, size * 0.03f));
    const float corner = size * 0.18f;
    g.setGradientFill(ColourGradient(kPanelTop, 0.0f, square.getY(), kPanelBottom, 0.0f, square.getBottom(), false));
    g.fillRoundedRectangle(square, corner);
    g.setColour(kFrameLine);
    // The outline is one pixel up to size 64 and then grows in proportion, to 4 pixels at 256.
    g.drawRoundedRectangle(square.reduced(0.5f), corner, jmax(1.0f, size / 64.0f));

    // Sizes 16 and 24 get 4 bars, 32 and 48 get 6, and 64 and above get the full 12.
    const int bars = sizePx < 32 ? 4 : sizePx < 64 ? 6 : 12;
    const auto area = square.reduced(size * 0.17f).toNearestInt();
    const float pitch = (float) area.getWidth() / (float) bars;
    // At size 16 the area is 10 pixels wide, so 4 bars have a pitch of 2.5 and a width of 2. The
    // minimum of 1 keeps a bar from vanishing.
    const int barWidth = jmax(1, roundToInt(pitch * 0.6f));
    for (int i = 0; i < bars; ++i) {
        // The same contour as the about screen's twelve levels, sampled at this many bars.
        const float band = (float) i * 11.0f / (float) (bars - 1);
        // Band positions are spread from 0 to 11: four bars read the contour at 0, 3.67, 7.33 and
        // 11. The formula repeats the one in makeAbout, and both must change together to keep the
        // likeness.
        const float level = 0.35f + 0.65f * std::abs(std::sin(band * 0.8f + 0.6f));
        const int height = jmax(1, roundToInt((float) area.getHeight() * level));
        // Only the offset of each bar's left edge is rounded, not the pitch, so rounding errors do
        // not add up from bar to bar.
        const int x = area.getX() + roundToInt(((float) i + 0.5f) * pitch - (float) barWidth * 0.5f);
        g.setColour(kAccent.withAlpha(0.55f + 0.45f * level));
        g.fillRect(x, area.getBottom() - height, barWidth, height);
    }
    return image;
}

// Returns the program's exit code: 0 when each icon was written, 1 otherwise.
int writeIcons(const File& outDir)
{
    outDir.createDirectory();
    bool ok = true;
    for (int sizePx : kIconSizesPx) {
        const auto name = "murmex-" + String(sizePx) + ".png";
        const bool written = writePng(makeIcon(sizePx), outDir.getChildFile(name));
        std::printf("%s %dx%d %s\n", name.toRawUTF8(), sizePx, sizePx, written ? "written" : "FAILED");
        // The file is written before the results are combined, so one failure does not keep the
        // remaining sizes from being tried.
        ok = ok && written;
    }
    return ok ? 0 : 1;
}

//==============================================================================
// Typeface: the printable Latin-1 range of B612 Regular, in the framework's stream form (zlib).

bool writeTypeface(const Typeface::Ptr& source, const File& file)
{
    CustomTypeface typeface;
    // The two false values mark the face as neither bold nor italic. The space is the default
    // character, which stands in for characters outside the copied range.
    typeface.setCharacteristics("B612", source->getAscent(), false, false, ' ');
    // The third argument is a count, not an end: 255 - 32 + 1 = 224 characters, from the space to
    // code 255.
    typeface.addGlyphsFromOtherTypeface(*source, 32, 255 - 32 + 1);
    // Deleted first for the same reason as in writePng: the stream would otherwise append to an
    // older file.
    file.deleteFile();
    FileOutputStream out(file);
    return out.openedOk() && typeface.writeToStream(out);
}

} // namespace

// Exit codes are 0 for success, 1 when a typeface cannot be loaded or an output fails, and 2 for
// wrong arguments.
int main(int argc, char* argv[])
{
    // This test has to come first, because the normal call also has three arguments and would take
    // --icons for the output folder.
    if (argc == 3 && String(argv[1]) == "--icons") {
        ScopedJuceInitialiser_GUI framework;
        // getChildFile returns an absolute path unchanged, so the argument may be absolute or
        // relative to the working directory.
        return writeIcons(File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <folder with B612-Regular.otf and B612-Bold.otf>\n"
                             "       %s --icons <output folder>\n", argv[0], argv[0]);
        return 2;
    }
    // Starts the framework and shuts it down at the end of the scope. It is declared before the
    // fonts so that they are destroyed while the framework is still running.
    ScopedJuceInitialiser_GUI framework;
    const File outDir = File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const File fontDir = File::getCurrentWorkingDirectory().getChildFile(argv[2]);
    outDir.createDirectory();

    // The two values follow the member order of Fonts, regular and then bold; swapped, they would
    // compile just as well and exchange the weights.
    Fonts fonts { loadTypeface(fontDir.getChildFile("B612-Regular.otf")), loadTypeface(fontDir.getChildFile("B612-Bold.otf")) };
    if (fonts.regular == nullptr || fonts.bold == nullptr) {
        std::fprintf(stderr, "cannot load B612 from %s\n", fontDir.getFullPathName().toRawUTF8());
        return 1;
    }

    // Every image at each density the editor draws from: name.png at 1x, name@2x.png and
    // name@3x.png at two and three device pixels per artwork pixel.
    struct Output { const char* name; std::function<Image(int density)> make; };
    // The name becomes the file name, and the function is called once for each density. The
    // lambdas hold fonts by reference, which is valid because the table lives no longer than fonts
    // does.
    const Output outputs[] = {
        { "background", [&](int d) { return makeBackground(fonts, d); } },
        { "knob", makeKnobStrip },
        { "inputmode_button", makeInputModeButton },
        { "slider_thumb", makeSliderThumb },
        { "clip_led", makeLed },
        { "range_knob", makeRangeKnobStrip },
        { "toggle_button", makeToggleButton },
        { "about", [&](int d) { return makeAbout(fonts, d); } },
        { "program_step_buttons", makeProgramStepButtons },
    };
    bool ok = true;
    for (auto& o : outputs) {
        // Nine drawings at three densities make 27 files. A failed one clears ok but does not end
        // the loops, so the printed list names each failure.
        for (int density : kDensities) {
            const auto name = String(o.name) + (density == 1 ? String() : "@" + String(density) + "x") + ".png";
            const auto image = o.make(density);
            const bool written = writePng(image, outDir.getChildFile(name));
            std::printf("%s %dx%d %s\n", name.toRawUTF8(), image.getWidth(), image.getHeight(), written ? "written" : "FAILED");
            ok = ok && written;
        }
    }
    // Only the regular weight is stored; the bold one is used here just for drawing captions into
    // the images. It is written even if an image failed.
    const bool typefaceWritten = writeTypeface(fonts.regular, outDir.getChildFile("typeface_b612.bin"));
    std::printf("typeface_b612.bin %s\n", typefaceWritten ? "written" : "FAILED");
    // && binds more tightly than ?:, so the result is 0 only if the images and the typeface were
    // all written.
    return ok && typefaceWritten ? 0 : 1;
}
