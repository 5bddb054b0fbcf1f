/*
 * Loads a plug-in, crawls its preset-discovery factory and prints what the crawl found as plain
 * text. Providers and locations come first, then a table of presets, and the crawl's own errors go
 * to the error stream after it. A plug-in that fails to load or has no such factory ends the run
 * before anything reaches the output stream. The helpers turn flag bits and locations into the
 * words shown in those lines.
 */
#include "PresetList.h"

#include "host/PluginLibrary.h"
#include "host/Presets.h"

#include <algorithm>

namespace murmex::render {

namespace {

// Joins the words of the set bits with commas, so factory and demo give "factory,demo"; with none
// of the four bits set the result is "-".
std::string flagWords(uint32_t flags)
{
    std::string words;
    const auto add = [&](uint32_t flag, const char* word) {
        if ((flags & flag) != 0)
            words += (words.empty() ? "" : ",") + std::string(word);
    };
    add(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "factory");
    add(CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "user");
    add(CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT, "demo");
    add(CLAP_PRESET_DISCOVERY_IS_FAVORITE, "favorite");
    return words.empty() ? "-" : words;
}

std::string where(const host::DeclaredLocation& location)
{
    if (location.kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN)
        return "inside the plug-in";
    return location.hasLocation ? location.location : "(no path)";
}

} // namespace

int listPresets(const std::string& pluginPath, std::FILE* out, std::FILE* err)
{
    host::PluginLibrary library;
    if (!library.load(pluginPath)) {
        std::fprintf(err, "murmex-render: cannot load '%s': %s\n", pluginPath.c_str(), library.error().c_str());
        return 1;
    }
    const auto crawl = host::crawlPresets(library);
    if (!crawl.factoryFound) {
        std::fprintf(err, "murmex-render: '%s' offers no preset-discovery factory: a CLAP host's browser shows no presets of it\n",
                     pluginPath.c_str());
        return 1;
    }
    for (const auto& provider : crawl.providers)
        std::fprintf(out, "provider: %s (%s)\n", provider.name.c_str(), provider.vendor.empty() ? "no vendor" : provider.vendor.c_str());
    for (const auto& location : crawl.locations)
        std::fprintf(out, "location: %s, %s, %s\n", location.name.c_str(), where(location).c_str(), flagWords(location.flags).c_str());

    // Starts at the length of the heading "name", so the column fits the heading even when every
    // preset name is shorter.
    size_t nameWidth = 4;
    for (const auto& preset : crawl.presets)
        nameWidth = std::max(nameWidth, preset.name.size());
    std::fprintf(out, "%-4s  %-*s  %-8s  %s\n", "key", static_cast<int>(nameWidth), "name", "flags", "plug-in");
    for (const auto& preset : crawl.presets) {
        std::string plugins;
        for (const auto& [abi, id] : preset.pluginIds)
            plugins += (plugins.empty() ? "" : " ") + abi + ":" + id;
        // A preset that sets no flags of its own refers the reader to those printed for its
        // location.
        std::fprintf(out, "%-4s  %-*s  %-8s  %s\n", preset.hasLoadKey ? preset.loadKey.c_str() : "-", static_cast<int>(nameWidth),
                     preset.name.c_str(), preset.flagsSet ? flagWords(preset.flags).c_str() : "(location's)",
                     plugins.empty() ? "-" : plugins.c_str());
    }
    for (const auto& error : crawl.errors)
        std::fprintf(err, "murmex-render: preset discovery: %s\n", error.c_str());
    return crawl.presets.empty() || !crawl.errors.empty() ? 1 : 0;
}

} // namespace murmex::render
