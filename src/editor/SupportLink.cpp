/*
 * Finds the path of the loaded binary, searches upwards from it for an installed guide, then under
 * the user's home, and turns the first file found into a link, with the caller's address as the
 * last resort.
 */
#include "editor/SupportLink.h"

#include <dlfcn.h>

namespace murmex::supportlink {

namespace {

constexpr const char* kGuideInPrefix = "share/doc/murmex/README.md";
constexpr const char* kGuideInHome = ".local/share/doc/murmex/README.md";

// The file this code was loaded from: the plug-in's binary in a host, the program itself standalone.
juce::File thisBinary()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<const void*>(&thisBinary), &info) == 0 || info.dli_fname == nullptr) return {};
    return juce::File(juce::String::fromUTF8(info.dli_fname));
}

} // namespace

juce::File findInstalledGuide(const juce::File& binary, const juce::File& home)
{
    auto folder = binary.getParentDirectory();
    // The nearest match wins. From Contents/x86_64-linux the five levels tried are Contents,
    // Murmex.vst3, vst3, lib and the prefix. The root folder is its own parent, which ends the
    // walk early for shallow paths.
    for (int level = 0; level < kMaxPrefixLevels && folder != folder.getParentDirectory(); ++level) {
        folder = folder.getParentDirectory();
        const auto guide = folder.getChildFile(kGuideInPrefix);
        if (guide.existsAsFile()) return guide;
    }
    const auto perUser = home.getChildFile(kGuideInHome);
    return perUser.existsAsFile() ? perUser : juce::File();
}

juce::URL supportAddress(const juce::String& fallbackAddress)
{
    const auto binary = thisBinary();
    if (binary != juce::File()) {
        const auto guide = findInstalledGuide(binary, juce::File::getSpecialLocation(juce::File::userHomeDirectory));
        if (guide != juce::File()) return juce::URL(guide);
    }
    return juce::URL(fallbackAddress);
}

} // namespace murmex::supportlink
