// The editor on dense screens: which artwork density a drawing uses for the screen's scale, the
// dense images themselves, and the whole window at scale factors from 1 to 3 (its size, the
// factors it refuses, the picture at 2x drawn from the 2x artwork, the picture at 1x unchanged,
// and the program menu at the factor).
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "core/ZelCore.h"
#include "editor/Artwork.h"
#include "editor/EditorResources.h"
#include "editor/FilmStripKnob.h"
#include "editor/ImageSlider.h"
#include "editor/ImageToggleButton.h"
#include "editor/PeakLed.h"
#include "editor/ProgramSelector.h"
#include "editor/ZelComponent.h"
#include "editor/ZelTextButtonComponent.h"

#include <cmath>
#include <limits>
#include <memory>

namespace juce {
// The framework's own message pump step (Linux), as the plug-in frame uses it: the tests run no
// message loop of their own.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

using murmex::editor::Artwork;

namespace {

juce::Image solid(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

// Draws the artwork's whole picture into a context scaled by `scale` and tells which density it
// came from by the colour it left in the middle.
juce::Colour drawnColourAt(const Artwork& artwork, float scale)
{
    const int size = static_cast<int>(std::ceil(10.0f * scale));
    juce::Image target(juce::Image::ARGB, size, size, true);
    juce::Graphics g(target);
    g.addTransform(juce::AffineTransform::scale(scale));
    artwork.draw(g, { 0, 0, 10, 10 }, { 0, 0, 10, 10 });
    return target.getPixelAt(size / 2, size / 2);
}

const juce::Colour kAt1x = juce::Colours::red, kAt2x = juce::Colours::lime, kAt3x = juce::Colours::blue;

} // namespace

TEST(Artwork, DrawsFromTheNearestDensityAtOrAboveTheScreensScale)
{
    const Artwork full(solid(10, 10, kAt1x), solid(20, 20, kAt2x), solid(30, 30, kAt3x));
    const struct {
        float scale;
        int density;
        juce::Colour colour;
    } cases[] = {
        { 1.0f, 1, kAt1x },  { 1.01f, 2, kAt2x }, { 1.25f, 2, kAt2x }, { 1.5f, 2, kAt2x }, { 2.0f, 2, kAt2x },
        { 2.0001f, 2, kAt2x }, { 2.5f, 3, kAt3x }, { 3.0f, 3, kAt3x },  { 4.0f, 3, kAt3x }, // the densest there is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        EXPECT_EQ(full.densityFor(c.scale), c.density);
        EXPECT_EQ(drawnColourAt(full, c.scale).getARGB(), c.colour.getARGB());
    }
    // Below 1, and nonsense, still draw the 1x image.
    for (const float odd : { 0.5f, 0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ(full.densityFor(odd), 1) << odd;
}

TEST(Artwork, UsesOnlyTheDensitiesItHasAndNoneOfTheWrongSize)
{
    const Artwork only1x(solid(10, 10, kAt1x));
    EXPECT_EQ(only1x.densityFor(2.0f), 1);
    EXPECT_EQ(drawnColourAt(only1x, 3.0f).getARGB(), kAt1x.getARGB());

    const Artwork without2x(solid(10, 10, kAt1x), {}, solid(30, 30, kAt3x));
    EXPECT_EQ(without2x.densityFor(1.5f), 3); // never enlarged from the 1x image
    EXPECT_EQ(drawnColourAt(without2x, 1.5f).getARGB(), kAt3x.getARGB());

    const Artwork without3x(solid(10, 10, kAt1x), solid(20, 20, kAt2x), {});
    EXPECT_EQ(without3x.densityFor(3.0f), 2);

    // A dense image that is not the 1x one's size times its density would misplace every frame.
    const Artwork misfit(solid(10, 10, kAt1x), solid(20, 21, kAt2x), solid(31, 30, kAt3x));
    EXPECT_EQ(misfit.densityFor(2.0f), 1);
    EXPECT_EQ(misfit.densityFor(3.0f), 1);
}

TEST(Artwork, FramesComeFromTheSamePlaceInEveryDensity)
{
    // Two frames stacked: the lower one is drawn, from whichever density, at the component's size.
    auto twoFrames = [](int density) {
        juce::Image image(juce::Image::ARGB, 4 * density, 8 * density, true);
        image.clear({ 0, 0, 4 * density, 4 * density }, juce::Colours::black);
        image.clear({ 0, 4 * density, 4 * density, 4 * density }, juce::Colour(static_cast<juce::uint8>(density * 50), 0, 0));
        return image;
    };
    const Artwork artwork(twoFrames(1), twoFrames(2), twoFrames(3));
    for (const float scale : { 1.0f, 2.0f, 3.0f }) {
        const int size = static_cast<int>(4 * scale);
        juce::Image target(juce::Image::ARGB, size, size, true);
        juce::Graphics g(target);
        g.addTransform(juce::AffineTransform::scale(scale));
        artwork.draw(g, { 0, 0, 4, 4 }, { 0, 4, 4, 4 });
        for (const auto corner : { juce::Point<int>(0, 0), juce::Point<int>(size - 1, size - 1) })
            EXPECT_EQ(target.getPixelAt(corner.x, corner.y).getRed(), static_cast<int>(scale) * 50) << scale;
    }
}

TEST(EmbeddedResources, DenseImagesAreTheSamePicturesAtTwiceAndThreeTimesTheSize)
{
    const struct {
        const char* role;
        const unsigned char *data1x, *data2x, *data3x;
        int size1x, size2x, size3x;
    } images[] = {
#define MURMEX_DENSITIES(role, name) \
    { role, name##_png, name##_2x_png, name##_3x_png, name##_pngSize, name##_2x_pngSize, name##_3x_pngSize }
        MURMEX_DENSITIES("background", resource_ZelComponent_bmp00128),
        MURMEX_DENSITIES("knob strip", resource_ZelComponent_bmp00129),
        MURMEX_DENSITIES("input-mode button", resource_ZelComponent_bmp00130),
        MURMEX_DENSITIES("slider thumb", resource_ZelComponent_bmp00131),
        MURMEX_DENSITIES("LED", resource_ZelComponent_bmp00132),
        MURMEX_DENSITIES("range knob strip", resource_ZelComponent_bmp00133),
        MURMEX_DENSITIES("toggle button", resource_ZelComponent_bmp00134),
        MURMEX_DENSITIES("about image", resource_ZelComponent_bmp00135),
        MURMEX_DENSITIES("program step buttons", resource_ZelComponent_bmp00136),
#undef MURMEX_DENSITIES
    };
    for (const auto& i : images) {
        SCOPED_TRACE(i.role);
        const auto artwork = Artwork::fromMemory(i.data1x, i.size1x, i.data2x, i.size2x, i.data3x, i.size3x);
        ASSERT_FALSE(artwork.isNull());
        const auto& base = artwork.base();
        for (const int density : { 2, 3 }) {
            SCOPED_TRACE(density);
            ASSERT_EQ(artwork.densityFor(static_cast<float>(density)), density) << "missing or of the wrong size";
            const auto& dense = artwork.imageAt(density);
            EXPECT_EQ(dense.hasAlphaChannel(), base.hasAlphaChannel());
            // Averaged back down to 1x it is the 1x picture, give or take the edges that the
            // finer drawing puts elsewhere within a pixel: same frames, same order, same places.
            double differenceSum = 0.0;
            for (int y = 0; y < base.getHeight(); ++y)
                for (int x = 0; x < base.getWidth(); ++x) {
                    float r = 0, gr = 0, b = 0, a = 0;
                    for (int dy = 0; dy < density; ++dy)
                        for (int dx = 0; dx < density; ++dx) {
                            const auto c = dense.getPixelAt(x * density + dx, y * density + dy);
                            r += c.getFloatRed() * c.getFloatAlpha();
                            gr += c.getFloatGreen() * c.getFloatAlpha();
                            b += c.getFloatBlue() * c.getFloatAlpha();
                            a += c.getFloatAlpha();
                        }
                    const float n = static_cast<float>(density * density);
                    const auto c = base.getPixelAt(x, y);
                    differenceSum += std::abs(r / n - c.getFloatRed() * c.getFloatAlpha())
                        + std::abs(gr / n - c.getFloatGreen() * c.getFloatAlpha())
                        + std::abs(b / n - c.getFloatBlue() * c.getFloatAlpha()) + std::abs(a / n - c.getFloatAlpha());
                }
            const double meanDifference = 255.0 * differenceSum / (4.0 * base.getWidth() * base.getHeight());
            EXPECT_LT(meanDifference, 6.0);
        }
    }
}

// A screen at 1x never needs the dense images: they are decoded when a denser screen first draws.
TEST(Artwork, EmbeddedDenseImagesAreDecodedOnlyWhenAScreenNeedsThem)
{
    juce::ImageCache::releaseUnusedImages();
    const auto cached = [](const unsigned char* data) {
        return juce::ImageCache::getFromHashCode(static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(data)))
            .isValid();
    };
    ASSERT_FALSE(cached(resource_ZelComponent_bmp00128_2x_png));
    const auto background = Artwork::fromMemory(
        resource_ZelComponent_bmp00128_png, resource_ZelComponent_bmp00128_pngSize, resource_ZelComponent_bmp00128_2x_png,
        resource_ZelComponent_bmp00128_2x_pngSize, resource_ZelComponent_bmp00128_3x_png,
        resource_ZelComponent_bmp00128_3x_pngSize);
    EXPECT_EQ(background.densityFor(3.0f), 3); // known from the PNG header alone
    juce::Image target(juce::Image::ARGB, 720, 240, true);
    {
        juce::Graphics g(target);
        background.draw(g, { 0, 0, 720, 240 }, { 0, 0, 720, 240 });
    }
    EXPECT_FALSE(cached(resource_ZelComponent_bmp00128_2x_png));
    EXPECT_FALSE(cached(resource_ZelComponent_bmp00128_3x_png));
    juce::Image dense(juce::Image::ARGB, 1440, 480, true);
    {
        juce::Graphics g(dense);
        g.addTransform(juce::AffineTransform::scale(2.0f));
        background.draw(g, { 0, 0, 720, 240 }, { 0, 0, 720, 240 });
    }
    EXPECT_TRUE(cached(resource_ZelComponent_bmp00128_2x_png));
    EXPECT_FALSE(cached(resource_ZelComponent_bmp00128_3x_png));
    EXPECT_EQ(dense.getPixelAt(700, 300), background.imageAt(2).getPixelAt(700, 300));
}

// Data that is not a PNG of the dense size is not used, and what draws instead is the 1x image at
// its own density.
TEST(Artwork, EmbeddedDataOfTheWrongSizeOrNoPngIsLeftOut)
{
    juce::MemoryOutputStream oneX, wrongSize;
    juce::PNGImageFormat png;
    ASSERT_TRUE(png.writeImageToStream(solid(10, 10, kAt1x), oneX));
    ASSERT_TRUE(png.writeImageToStream(solid(20, 19, kAt2x), wrongSize));
    const char notPng[] = "not an image at all, long enough to have a header";
    const auto artwork = Artwork::fromMemory(oneX.getData(), static_cast<int>(oneX.getDataSize()), wrongSize.getData(),
                                             static_cast<int>(wrongSize.getDataSize()), notPng, static_cast<int>(sizeof notPng));
    EXPECT_EQ(artwork.densityFor(2.0f), 1);
    EXPECT_EQ(artwork.densityFor(3.0f), 1);
    EXPECT_EQ(drawnColourAt(artwork, 2.0f).getARGB(), kAt1x.getARGB());
}

namespace {

struct ScaledEditorFixture : testing::Test {
    ZelCore core;

    // Every parameter at its default, chorus on and the clip LED lit: the state of docs/editor.png.
    std::unique_ptr<ZelComponent> openDocumentedEditor()
    {
        for (auto* p : core.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p)) ranged->setValueNotifyingHost(ranged->getDefaultValue());
        core.params->byId("chorus")->setValueNotifyingHost(1.0f);
        auto editor = std::unique_ptr<ZelComponent>(dynamic_cast<ZelComponent*>(core.createEditor()));
        EXPECT_NE(editor, nullptr);
        editor->setVisible(true);
        core.engine.overload.store(true);
        for (int i = 0; i < editor->getNumChildComponents(); ++i)
            if (auto* led = dynamic_cast<PeakLed*>(editor->getChildComponent(i))) led->timerCallback();
        return editor;
    }

    static juce::Image snapshotAt(ZelComponent& editor, float scale)
    {
        return editor.createComponentSnapshot(editor.getLocalBounds(), true, scale);
    }

    static void writeSnapshot(const juce::Image& image, const char* name)
    {
        const juce::File dir(MURMEX_EDITOR_SNAPSHOT_DIR);
        juce::FileOutputStream out(dir.getChildFile(name));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat png;
        EXPECT_TRUE(png.writeImageToStream(image, out));
    }
};

// The largest difference of any channel between two pictures of one size, outside some areas.
int maxDifferenceOutside(const juce::Image& a, const juce::Image& b, const std::vector<juce::Rectangle<int>>& masked)
{
    int largest = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            bool skip = false;
            for (const auto& m : masked) skip = skip || m.contains(x, y);
            if (skip) continue;
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            largest = std::max({ largest, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                 std::abs(p.getBlue() - q.getBlue()) });
        }
    return largest;
}

} // namespace

TEST_F(ScaledEditorFixture, TheWindowIsTheLayoutTimesTheFactorAndRefusesFactorsOutOfRange)
{
    auto editor = openDocumentedEditor();
    EXPECT_EQ(editor->getEditorScale(), 1.0f);
    EXPECT_EQ(editor->getBoundsInParent(), juce::Rectangle<int>(720, 240));
    const struct {
        float scale;
        int width, height;
    } good[] = { { 2.0f, 1440, 480 }, { 1.5f, 1080, 360 }, { 3.0f, 2160, 720 }, { 1.1f, 792, 264 },
                 { 1.25f, 900, 300 }, { 1.0f, 720, 240 }, { 2.0f, 1440, 480 } };
    for (const auto& c : good) {
        SCOPED_TRACE(c.scale);
        editor->setScaleFactor(c.scale);
        EXPECT_EQ(editor->getEditorScale(), c.scale);
        EXPECT_EQ(editor->getBoundsInParent(), juce::Rectangle<int>(c.width, c.height));
        // The layout keeps its editor pixels: the knobs are where they always were, in its terms.
        EXPECT_EQ(editor->getLocalBounds(), juce::Rectangle<int>(720, 240));
        EXPECT_FALSE(editor->isResizable());
    }
    for (const float bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 10.0f, 0.99f, 3.01f,
                             std::numeric_limits<float>::infinity() }) {
        SCOPED_TRACE(bad);
        editor->setScaleFactor(bad);
        EXPECT_EQ(editor->getEditorScale(), 2.0f);
        EXPECT_EQ(editor->getBoundsInParent(), juce::Rectangle<int>(1440, 480));
    }
}

TEST_F(ScaledEditorFixture, AtOneTheWindowIsTheDocumentedPicturePixelForPixelAfterAnyOtherFactor)
{
    auto editor = openDocumentedEditor();
    juce::File docs(MURMEX_DOCS_DIR);
    const auto documented = juce::ImageFileFormat::loadFrom(docs.getChildFile("editor.png"));
    ASSERT_EQ(documented.getWidth(), 720);
    for (const float visited : { 2.0f, 1.5f, 3.0f }) {
        SCOPED_TRACE(visited);
        editor->setScaleFactor(visited);
        editor->setScaleFactor(1.0f);
        EXPECT_FALSE(editor->isTransformed());
        const auto shot = snapshotAt(*editor, 1.0f);
        ASSERT_EQ(shot.getWidth(), 720);
        int differing = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 720; ++x) differing += shot.getPixelAt(x, y) != documented.getPixelAt(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// The picture at 2x is the 2x artwork put together as the controls stand: the background, each
// knob's frame, each thumb, button and the LED, all at twice their place, taken from the 2x files
// and not from the 1x ones enlarged. The texts (the label, the link, the program display, "SC") are
// drawn from the typeface at 2x; they are left out of the comparison and checked to be finer than
// the 1x text enlarged.
TEST_F(ScaledEditorFixture, AtTwoTheWindowIsTheTwoTimesArtworkPutTogether)
{
    auto editor = openDocumentedEditor();
    editor->setScaleFactor(2.0f);
    const auto shot = snapshotAt(*editor, 2.0f);
    ASSERT_EQ(shot.getWidth(), 1440);
    ASSERT_EQ(shot.getHeight(), 480);
    writeSnapshot(shot, "editor@2x.png");

#define MURMEX_AT_2X(name) juce::ImageCache::getFromMemory(name##_2x_png, name##_2x_pngSize)
    const auto knob = MURMEX_AT_2X(resource_ZelComponent_bmp00129), inputMode = MURMEX_AT_2X(resource_ZelComponent_bmp00130),
               thumb = MURMEX_AT_2X(resource_ZelComponent_bmp00131), led = MURMEX_AT_2X(resource_ZelComponent_bmp00132),
               range = MURMEX_AT_2X(resource_ZelComponent_bmp00133), toggle = MURMEX_AT_2X(resource_ZelComponent_bmp00134),
               steps = MURMEX_AT_2X(resource_ZelComponent_bmp00136);
#undef MURMEX_AT_2X
    auto expected = juce::ImageCache::getFromMemory(resource_ZelComponent_bmp00128_2x_png,
                                                    resource_ZelComponent_bmp00128_2x_pngSize).createCopy();
    ASSERT_EQ(expected.getWidth(), 1440);
    std::vector<juce::Rectangle<int>> texts;
    {
        juce::Graphics g(expected);
        for (int i = 0; i < editor->getNumChildComponents(); ++i) {
            auto* child = editor->getChildComponent(i);
            const auto at = child->getBounds() * 2;
            if (auto* k = dynamic_cast<FilmStripKnob*>(child)) {
                // The range knob ("osctranspose") has a strip of its own.
                const auto& strip = k->getBounds() == juce::Rectangle<int>(210, 147, 25, 25) ? range : knob;
                g.drawImage(strip, at.getX(), at.getY(), 50, 50, 0, k->currentFrame() * 50, 50, 50);
            } else if (auto* s = dynamic_cast<ImageSlider*>(child)) {
                g.drawImageAt(thumb, at.getX(), at.getY() + 2 * s->thumbY());
            } else if (auto* b = dynamic_cast<ImageToggleButton*>(child)) {
                const auto& frames = b->getHeight() == 40 ? inputMode : toggle;
                g.drawImage(frames, at.getX(), at.getY(), at.getWidth(), at.getHeight(), 0,
                            b->getToggleState() ? at.getHeight() : 0, at.getWidth(), at.getHeight());
            } else if (auto* l = dynamic_cast<PeakLed*>(child)) {
                ASSERT_TRUE(l->isLit());
                g.drawImage(led, at.getX(), at.getY(), 22, 22, 0, 22, 22, 22);
            } else if (auto* selector = dynamic_cast<ProgramSelector*>(child)) {
                // Its step buttons are images (frames 0 and 2 of their strip, up); the number and
                // the name are text.
                for (auto [button, frame] : { std::pair<juce::Button*, int>(&selector->previousButton(), 0),
                                              std::pair<juce::Button*, int>(&selector->nextButton(), 2) }) {
                    const auto place = (button->getBounds() + selector->getPosition()) * 2;
                    g.drawImage(steps, place.getX(), place.getY(), place.getWidth(), place.getHeight(), 0,
                                frame * place.getHeight(), place.getWidth(), place.getHeight());
                }
                texts.push_back((selector->numberButton().getBounds() + selector->getPosition()) * 2);
                texts.push_back((selector->nameLabel().getBounds() + selector->getPosition()) * 2);
            } else if (dynamic_cast<juce::Label*>(child) != nullptr || dynamic_cast<juce::HyperlinkButton*>(child) != nullptr
                       || dynamic_cast<ZelTextButtonComponent*>(child) != nullptr) {
                texts.push_back(at);
            }
        }
    }
    ASSERT_EQ(texts.size(), 5u); // "SC", the version label, the link, the program number and name
    const int largest = maxDifferenceOutside(shot, expected, texts);
    std::cout << "2x window vs the 2x artwork put together: largest channel difference " << largest << "\n";
    EXPECT_LE(largest, 2);

    // The 1x window enlarged is not that picture: its edges are twice as coarse.
    const auto enlarged = snapshotAt(*editor, 1.0f).rescaled(1440, 480, juce::Graphics::lowResamplingQuality);
    EXPECT_GT(maxDifferenceOutside(enlarged, expected, texts), 40);
    // And the version label's text is drawn at 2x, not enlarged from 1x.
    const auto label = texts[1];
    ASSERT_EQ(label, juce::Rectangle<int>(10, 380, 200, 40));
    int differing = 0;
    for (int y = label.getY(); y < label.getBottom(); ++y)
        for (int x = label.getX(); x < label.getRight(); ++x) differing += shot.getPixelAt(x, y) != enlarged.getPixelAt(x, y);
    EXPECT_GT(differing, 50);
}

TEST_F(ScaledEditorFixture, TheProgramMenuOpensAtTheFactor)
{
    auto editor = openDocumentedEditor();
    ProgramSelector* selector = nullptr;
    for (int i = 0; i < editor->getNumChildComponents(); ++i)
        if (auto* s = dynamic_cast<ProgramSelector*>(editor->getChildComponent(i))) selector = s;
    ASSERT_NE(selector, nullptr);
    for (const float scale : { 1.0f, 2.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        editor->setScaleFactor(scale);
        const int before = editor->getNumChildComponents();
        editortest::click(selector->numberButton());
        ASSERT_EQ(editor->getNumChildComponents(), before + 1) << "the menu opens inside the editor";
        auto* menu = editor->getChildComponent(before);
        EXPECT_FLOAT_EQ(juce::Component::getApproximateScaleFactorForComponent(menu), scale);
        // Inside the window, in the layout's terms, whatever the factor.
        EXPECT_TRUE(editor->getLocalBounds().contains(menu->getBounds())) << menu->getBounds().toString();
        juce::PopupMenu::dismissAllActiveMenus();
        while (juce::dispatchNextMessageOnSystemQueue(true)) {
        }
        EXPECT_EQ(editor->getNumChildComponents(), before) << "the dismissed menu is gone";
    }
}
