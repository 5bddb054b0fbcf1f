#pragma once
// What a CLAP 1.2 host's preset browser and controller mapping see of a plug-in: a crawl of the
// library's preset-discovery factory (as an indexer and metadata receiver), preset loading through
// the plug-in's preset-load extension, and the plug-in's remote-control pages, all as plain data.
#include "host/HostHabits.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"

#include <array>
#include <string>
#include <thread>
#include <vector>

namespace murmex::host {

struct DiscoveredProvider {
    std::string id, name, vendor;
};

struct DeclaredLocation {
    uint32_t flags = 0;
    std::string name;
    uint32_t kind = 0;
    bool hasLocation = false; // the location text was not null
    std::string location;
};

struct DiscoveredPreset {
    std::string providerId;
    uint32_t locationKind = 0;
    std::string name;
    bool hasLoadKey = false;
    std::string loadKey;
    std::vector<std::pair<std::string, std::string>> pluginIds; // (abi, id)
    bool flagsSet = false;
    uint32_t flags = 0;
    std::vector<std::string> creators;
    std::vector<std::string> features;
    std::string description;
};

struct PresetCrawl {
    bool factoryFound = false;
    std::vector<DiscoveredProvider> providers;
    std::vector<DeclaredLocation> locations;
    std::vector<std::string> filetypes;
    std::vector<DiscoveredPreset> presets;
    // on_error messages, and the indexer's own findings (a call out of order, a provider that
    // would not initialise, get_metadata answering false)
    std::vector<std::string> errors;
    // every thread the provider called the indexer or the receiver from
    std::vector<std::thread::id> callbackThreads;
};

// [any-thread, one crawl per thread] Indexes every provider of the library's preset-discovery
// factory under factoryId: creates it, initialises it, asks for the metadata of every location it
// declares, and destroys it. stopAfter > 0 answers false from begin_preset after that many presets,
// as a host that has seen enough does.
PresetCrawl crawlPresets(const PluginLibrary& library, const char* factoryId = CLAP_PRESET_DISCOVERY_FACTORY_ID,
                         size_t stopAfter = 0);

// The same crawl on the thread the habit indexes on (a worker thread of its own, or the caller's).
PresetCrawl crawlPresets(const PluginLibrary& library, const PresetBrowserHabit& habit);

// [main-thread] The plug-in's preset-load extension under extensionId, or null.
const clap_plugin_preset_load* presetLoadExtension(const PluginInstance& plugin, const char* extensionId = CLAP_EXT_PRESET_LOAD);
// [main-thread] Loads a preset as a host's browser does after a crawl; false when the plug-in
// has no preset-load extension under that id or refuses.
bool loadPreset(const PluginInstance& plugin, uint32_t locationKind, const char* location, const char* loadKey,
                const char* extensionId = CLAP_EXT_PRESET_LOAD);

struct RemoteControlsPage {
    std::string section;
    clap_id id = CLAP_INVALID_ID;
    std::string name;
    std::array<clap_id, CLAP_REMOTE_CONTROLS_COUNT> paramIds{};
    bool isForPreset = false;

    bool operator==(const RemoteControlsPage& other) const
    {
        return section == other.section && id == other.id && name == other.name && paramIds == other.paramIds
            && isForPreset == other.isForPreset;
    }
};

// [main-thread] Every page the plug-in's remote-controls extension gives (empty without one).
std::vector<RemoteControlsPage> remoteControlsPages(const PluginInstance& plugin,
                                                    const char* extensionId = CLAP_EXT_REMOTE_CONTROLS);

} // namespace murmex::host
