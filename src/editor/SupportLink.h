#pragma once
// Where the editor's support link leads: the user guide installed with Murmex, found from where
// the running binary lies, or the project's page when no guide is installed.
#include <juce_core/juce_core.h>

namespace murmex::supportlink {

// Folders above the binary that may be the installation prefix: the VST3 binary lies deepest,
// <prefix>/lib/vst3/Murmex.vst3/Contents/x86_64-linux/Murmex.so.
constexpr int kMaxPrefixLevels = 5;

// [any-thread] The guide (share/doc/murmex/README.md) of the installation holding binary, else the
// one a per-user install put under home (.local/share/doc/murmex/README.md); a missing file when
// there is neither.
juce::File findInstalledGuide(const juce::File& binary, const juce::File& home);

// [main-thread] The address the support link opens: the installed guide, else fallbackAddress.
juce::URL supportAddress(const juce::String& fallbackAddress);

} // namespace murmex::supportlink
