#include "editor/SupportLink.h"

#include <gtest/gtest.h>

namespace {

// A throw-away folder for one case's installation layout.
struct Layout {
    juce::TemporaryFile folder;
    juce::File root() const { return folder.getFile(); }
    juce::File make(const juce::String& relativePath) const
    {
        auto file = root().getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText("x");
        return file;
    }
    ~Layout() { root().deleteRecursively(); }
};

} // namespace

// Each format's binary lies at its own depth below the prefix; each finds the prefix's guide.
TEST(SupportLink, FindsTheGuideOfTheInstallationHoldingTheBinary)
{
    for (const char* binaryPath : { "usr/lib/clap/Murmex.clap", "usr/lib/lv2/Murmex.lv2/Murmex.so",
                                    "usr/lib/vst3/Murmex.vst3/Contents/x86_64-linux/Murmex.so", "usr/bin/murmex" }) {
        Layout layout;
        const auto binary = layout.make(binaryPath);
        const auto guide = layout.make("usr/share/doc/murmex/README.md");
        layout.make("home/.local/share/doc/murmex/README.md");
        EXPECT_EQ(murmex::supportlink::findInstalledGuide(binary, layout.root().getChildFile("home")), guide)
            << binaryPath;
    }
}

TEST(SupportLink, FallsBackToThePerUserGuideThenToNothing)
{
    Layout layout;
    const auto binary = layout.make("home/.clap/Murmex.clap");
    const auto home = layout.root().getChildFile("home");
    EXPECT_EQ(murmex::supportlink::findInstalledGuide(binary, home), juce::File());

    const auto perUser = layout.make("home/.local/share/doc/murmex/README.md");
    EXPECT_EQ(murmex::supportlink::findInstalledGuide(binary, home), perUser);

    // A guide further up than any format's binary lies below its prefix is another installation's.
    Layout deep;
    const auto deepBinary = deep.make("a/b/c/d/e/f/Murmex.so");
    deep.make("share/doc/murmex/README.md");
    EXPECT_EQ(murmex::supportlink::findInstalledGuide(deepBinary, deep.root().getChildFile("nobody")), juce::File());
}
