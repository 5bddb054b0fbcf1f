// The embedded artwork and typeface: every image decodes at the size and frame layout the
// controls slice it by, and the typeface stream loads with the glyphs the editor's texts use.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/Identity.h"
#include "editor/EditorResources.h"

// Each PNG is decoded directly, not through the image cache, so a wrong size points at the
// embedded data. A strip's height is its frame count times its frame height: the knob strip's 1526
// is 61 frames of 25 plus one spare row, the range knob's 100 is 4 of 25, and the step buttons' 52
// is 4 of 13.
TEST(EmbeddedResources, ImagesDecodeAtTheirExactSizes)
{
    const struct {
        const char* role;
        const unsigned char* data;
        int size;
        int width, height;
        bool alpha;
    } images[] = {
        { "background", resource_ZelComponent_bmp00128_png, resource_ZelComponent_bmp00128_pngSize, 720, 240, true },
        { "knob strip", resource_ZelComponent_bmp00129_png, resource_ZelComponent_bmp00129_pngSize, 25, 1526, true },
        { "input-mode button", resource_ZelComponent_bmp00130_png, resource_ZelComponent_bmp00130_pngSize, 27, 80, true },
        { "slider thumb", resource_ZelComponent_bmp00131_png, resource_ZelComponent_bmp00131_pngSize, 9, 16, false },
        { "LED", resource_ZelComponent_bmp00132_png, resource_ZelComponent_bmp00132_pngSize, 11, 22, true },
        { "range knob strip", resource_ZelComponent_bmp00133_png, resource_ZelComponent_bmp00133_pngSize, 25, 100, true },
        { "toggle button", resource_ZelComponent_bmp00134_png, resource_ZelComponent_bmp00134_pngSize, 27, 52, true },
        { "about image", resource_ZelComponent_bmp00135_png, resource_ZelComponent_bmp00135_pngSize, 720, 240, true },
        { "program step buttons", resource_ZelComponent_bmp00136_png, resource_ZelComponent_bmp00136_pngSize, 14, 52, true },
    };
    for (const auto& i : images) {
        SCOPED_TRACE(i.role);
        // A PNG opens with an 8-byte signature, so anything this short cannot be an image. The
        // ASSERT leaves the whole test, and the later images then go unchecked.
        ASSERT_GT(i.size, 8);
        // These reads go past the counted size, so each array must really hold size + 2 bytes.
        EXPECT_EQ(i.data[i.size], 0); // two zero bytes after the data, not counted
        EXPECT_EQ(i.data[i.size + 1], 0);
        // With false the stream reads the embedded array in place instead of copying it.
        juce::MemoryInputStream stream(i.data, static_cast<size_t>(i.size), false);
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.canUnderstand(stream));
        // The format check has already consumed the signature, and decoding must start from the
        // first byte.
        stream.setPosition(0);
        const auto image = png.decodeImage(stream);
        EXPECT_EQ(image.getWidth(), i.width);
        EXPECT_EQ(image.getHeight(), i.height);
        EXPECT_EQ(image.hasAlphaChannel(), i.alpha);
    }
}

TEST(EmbeddedResources, FramesDifferWhereTheStateDiffers)
{
    auto image = [](const unsigned char* data, int size) { return juce::ImageCache::getFromMemory(data, size); };
    // Counts the pixels that differ between frames a and b of a vertical strip, frame n starting
    // at row n * frameHeight. Both frames must lie inside the strip: getPixelAt gives transparent
    // black beyond the edge, which would count as a difference.
    auto framesDiffer = [](const juce::Image& strip, int frameHeight, int a, int b) {
        int differing = 0;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < strip.getWidth(); ++x)
                differing += strip.getPixelAt(x, a * frameHeight + y) != strip.getPixelAt(x, b * frameHeight + y);
        return differing;
    };
    const auto knob = image(resource_ZelComponent_bmp00129_png, resource_ZelComponent_bmp00129_pngSize);
    EXPECT_GT(framesDiffer(knob, 25, 0, 1), 0); // neighbouring knob frames are distinct positions
    // Frame 60 is the last, rows 1500 to 1524, so the spare row 1525 is not compared.
    EXPECT_GT(framesDiffer(knob, 25, 0, 60), 20);
    const auto led = image(resource_ZelComponent_bmp00132_png, resource_ZelComponent_bmp00132_pngSize);
    // The LED's frames are 11 rows high, so row 16 is row 5 of the second frame: the same spot in
    // both states.
    EXPECT_GT(led.getPixelAt(5, 16).getRed(), led.getPixelAt(5, 5).getRed() + 80); // lit frame below
    const auto toggle = image(resource_ZelComponent_bmp00134_png, resource_ZelComponent_bmp00134_pngSize);
    // Frames of 26 rows: 39 is 26 + 13, the centre of the lower frame.
    const auto off = toggle.getPixelAt(13, 13), on = toggle.getPixelAt(13, 39);
    EXPECT_GT(on.getRed(), on.getGreen() + 60); // red when on
    EXPECT_LT(std::abs(off.getRed() - off.getGreen()), 30); // grey when off
    const auto inputMode = image(resource_ZelComponent_bmp00130_png, resource_ZelComponent_bmp00130_pngSize);
    // Frames of 40 rows: 45 is 40 + 5, matching row 5 above.
    EXPECT_GT(inputMode.getPixelAt(13, 45).getGreen(), inputMode.getPixelAt(13, 5).getGreen() + 80); // LED lit below
    const auto steps = image(resource_ZelComponent_bmp00136_png, resource_ZelComponent_bmp00136_pngSize);
    EXPECT_GT(framesDiffer(steps, 13, 0, 1), 10); // pressed differs from up
    EXPECT_GT(framesDiffer(steps, 13, 0, 2), 5);  // previous points the other way from next
}

TEST(EmbeddedResources, TypefaceLoadsWithTheGlyphsOfTheEditorTexts)
{
    juce::MemoryInputStream stream(temp1, static_cast<size_t>(temp1Size), false);
    juce::Typeface::Ptr typeface(new juce::CustomTypeface(stream));
    EXPECT_EQ(typeface->getName(), "B612");
    EXPECT_EQ(typeface->getStyle(), "Regular");
    // Both calls return altered copies, so the glyphs are measured 13 high and narrowed to 70% of
    // their width.
    const juce::Font font = juce::Font(typeface).withHeight(13.0f).withHorizontalScale(0.7f);
    for (auto text : { murmex::identity::kVersion, "Support ZEL" }) {
        juce::GlyphArrangement glyphs;
        // The baseline is at y 0, which puts most of the outline at negative y; only its extent is
        // checked below, not its position.
        glyphs.addLineOfText(font, text, 0.0f, 0.0f);
        juce::Path outline;
        glyphs.createPath(outline);
        SCOPED_TRACE(text);
        // Text that yields no outline has empty bounds and fails both checks.
        EXPECT_GT(outline.getBounds().getWidth(), 10.0f);
        EXPECT_GT(outline.getBounds().getHeight(), 6.0f);
    }
}
