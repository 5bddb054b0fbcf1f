/*
 * Plays the host side of preset discovery and turns what a plug-in library reports into plain
 * data. A crawl passes C callback tables to each provider, and every table leads back to one
 * Crawler on the stack, which gathers the results and notes calls made out of order. Provider id
 * and location kind are set before metadata is requested, because the callbacks stamp them on each
 * new preset. The remaining functions query a live plug-in instance for preset loading and
 * remote-control pages.
 */
#include "host/Presets.h"

#include <algorithm>
#include <cstring>

namespace murmex::host {

namespace {

// Turns null into an empty string; callers that must tell the two apart keep a separate flag.
std::string text(const char* value) { return value != nullptr ? value : ""; }

// The indexer and the metadata receiver of one crawl; both are driven from the crawling thread.
struct Crawler {
    PresetCrawl result;
    // This and locationKind are context for beginPreset, which is told neither; crawlPresets sets
    // both before it asks for metadata.
    std::string providerId;
    uint32_t locationKind = 0;
    // Zero means no limit; otherwise it counts presets over the whole crawl, not per location.
    size_t stopAfter = 0;
    // True once a preset has been begun for the current location, so the setters have something to
    // fill.
    bool inPreset = false;
    bool initDone = false;

    // Keeps each thread id once, in the order first seen, so a provider calling from a single
    // thread leaves one entry.
    void sawThread()
    {
        const auto id = std::this_thread::get_id();
        if (std::find(result.callbackThreads.begin(), result.callbackThreads.end(), id) == result.callbackThreads.end())
            result.callbackThreads.push_back(id);
    }
    // Gate for the per-preset callbacks: it notes the thread, then gives the newest preset, or
    // null plus an error naming the call. The pointer goes into result.presets and holds only
    // until the next preset is pushed.
    DiscoveredPreset* current(const char* call)
    {
        sawThread();
        if (!inPreset || result.presets.empty()) {
            result.errors.push_back(std::string(call) + " called before begin_preset");
            return nullptr;
        }
        return &result.presets.back();
    }
};

Crawler& crawlerOf(const clap_preset_discovery_indexer* indexer) { return *static_cast<Crawler*>(indexer->indexer_data); }
Crawler& crawlerOf(const clap_preset_discovery_metadata_receiver* receiver)
{
    return *static_cast<Crawler*>(receiver->receiver_data);
}

bool CLAP_ABI declareFiletype(const clap_preset_discovery_indexer* indexer, const clap_preset_discovery_filetype* filetype)
{
    auto& c = crawlerOf(indexer);
    c.sawThread();
    if (filetype == nullptr)
        return false;
    c.result.filetypes.push_back(text(filetype->file_extension));
    return true;
}

bool CLAP_ABI declareLocation(const clap_preset_discovery_indexer* indexer, const clap_preset_discovery_location* location)
{
    auto& c = crawlerOf(indexer);
    c.sawThread();
    if (location == nullptr)
        return false;
    // A location inside the plug-in has no path, so text here breaks the contract. The refused
    // location is not stored, and so is never crawled.
    if (location->kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location->location != nullptr) {
        c.result.errors.push_back("a plug-in location with a location text");
        return false;
    }
    // hasLocation keeps null distinct from an empty text, so the crawl can later pass null back to
    // get_metadata.
    c.result.locations.push_back(
        {location->flags, text(location->name), location->kind, location->location != nullptr, text(location->location)});
    return true;
}

// Accepts the soundpack without storing it; only the calling thread is noted.
bool CLAP_ABI declareSoundpack(const clap_preset_discovery_indexer* indexer, const clap_preset_discovery_soundpack*)
{
    crawlerOf(indexer).sawThread();
    return true;
}

const void* CLAP_ABI indexerExtension(const clap_preset_discovery_indexer*, const char*) { return nullptr; }

// Needs no open preset, as errors can come before the first begin_preset. The system error number
// is appended only when it is not 0.
void CLAP_ABI onError(const clap_preset_discovery_metadata_receiver* receiver, int32_t osError, const char* message)
{
    auto& c = crawlerOf(receiver);
    c.sawThread();
    c.result.errors.push_back(text(message) + (osError != 0 ? " (os error " + std::to_string(osError) + ")" : ""));
}

bool CLAP_ABI beginPreset(const clap_preset_discovery_metadata_receiver* receiver, const char* name, const char* loadKey)
{
    auto& c = crawlerOf(receiver);
    c.sawThread();
    // A provider that goes on after being told to stop gets an error instead of a preset. Clearing
    // inPreset makes its following setter calls report errors too, rather than overwrite the last
    // accepted preset.
    if (c.stopAfter > 0 && c.result.presets.size() >= c.stopAfter) {
        c.result.errors.push_back("begin_preset called after the receiver answered false");
        c.inPreset = false;
        return false;
    }
    DiscoveredPreset preset;
    preset.providerId = c.providerId;
    preset.locationKind = c.locationKind;
    preset.name = text(name);
    preset.hasLoadKey = loadKey != nullptr;
    preset.loadKey = text(loadKey);
    c.result.presets.push_back(preset);
    c.inPreset = true;
    // The answer is about the next preset, as this one is already stored. With stopAfter 2, the
    // first call returns true, the second stores its preset and returns false, and a third is
    // refused above.
    return c.stopAfter == 0 || c.result.presets.size() < c.stopAfter;
}

void CLAP_ABI addPluginId(const clap_preset_discovery_metadata_receiver* receiver, const clap_universal_plugin_id* id)
{
    // current() runs before the null check on id, so the thread and a wrong order are noted even
    // for a null id.
    if (auto* preset = crawlerOf(receiver).current("add_plugin_id"); preset != nullptr && id != nullptr)
        preset->pluginIds.emplace_back(text(id->abi), text(id->id));
}

void CLAP_ABI setSoundpackId(const clap_preset_discovery_metadata_receiver* receiver, const char*)
{
    // The id is dropped; the call is made only for its thread and order checks, as in the
    // timestamp and extra-info callbacks.
    crawlerOf(receiver).current("set_soundpack_id");
}

void CLAP_ABI setFlags(const clap_preset_discovery_metadata_receiver* receiver, uint32_t flags)
{
    if (auto* preset = crawlerOf(receiver).current("set_flags")) {
        // Tells flags explicitly set to 0 from flags never set.
        preset->flagsSet = true;
        preset->flags = flags;
    }
}

void CLAP_ABI addCreator(const clap_preset_discovery_metadata_receiver* receiver, const char* creator)
{
    if (auto* preset = crawlerOf(receiver).current("add_creator"))
        preset->creators.push_back(text(creator));
}

void CLAP_ABI setDescription(const clap_preset_discovery_metadata_receiver* receiver, const char* description)
{
    if (auto* preset = crawlerOf(receiver).current("set_description"))
        preset->description = text(description);
}

void CLAP_ABI setTimestamps(const clap_preset_discovery_metadata_receiver* receiver, clap_timestamp_t, clap_timestamp_t)
{
    crawlerOf(receiver).current("set_timestamps");
}

void CLAP_ABI addFeature(const clap_preset_discovery_metadata_receiver* receiver, const char* feature)
{
    if (auto* preset = crawlerOf(receiver).current("add_feature"))
        preset->features.push_back(text(feature));
}

void CLAP_ABI addExtraInfo(const clap_preset_discovery_metadata_receiver* receiver, const char*, const char*)
{
    crawlerOf(receiver).current("add_extra_info");
}

} // namespace

PresetCrawl crawlPresets(const PluginLibrary& library, const char* factoryId, size_t stopAfter)
{
    Crawler crawler;
    crawler.stopAfter = stopAfter;
    const clap_plugin_entry* entry = library.entry();
    // Goes through the entry rather than library.factory(), which asks for a different factory id.
    // A library that is not loaded has a null entry and yields an empty crawl with factoryFound
    // false.
    const auto* factory = entry != nullptr && entry->get_factory != nullptr
                              ? static_cast<const clap_preset_discovery_factory*>(entry->get_factory(factoryId))
                              : nullptr;
    if (factory == nullptr)
        return crawler.result;
    crawler.result.factoryFound = true;

    // The indexer must outlive every provider created with it; each one is destroyed inside the
    // loop below, before this local goes away.
    clap_preset_discovery_indexer indexer{};
    indexer.clap_version = CLAP_VERSION_INIT;
    indexer.name = "Murmex test host";
    indexer.vendor = "Quorvane";
    indexer.url = "";
    indexer.version = "1.0.0";
    indexer.indexer_data = &crawler;
    indexer.declare_filetype = declareFiletype;
    indexer.declare_location = declareLocation;
    indexer.declare_soundpack = declareSoundpack;
    indexer.get_extension = indexerExtension;

    clap_preset_discovery_metadata_receiver receiver{};
    receiver.receiver_data = &crawler;
    receiver.on_error = onError;
    receiver.begin_preset = beginPreset;
    receiver.add_plugin_id = addPluginId;
    receiver.set_soundpack_id = setSoundpackId;
    receiver.set_flags = setFlags;
    receiver.add_creator = addCreator;
    receiver.set_description = setDescription;
    receiver.set_timestamps = setTimestamps;
    receiver.add_feature = addFeature;
    receiver.add_extra_info = addExtraInfo;

    const uint32_t count = factory->count(factory);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* descriptor = factory->get_descriptor(factory, i);
        if (descriptor == nullptr || descriptor->id == nullptr) {
            crawler.result.errors.push_back("provider " + std::to_string(i) + " has no descriptor");
            continue;
        }
        // Listed before creation, so a provider that cannot be created or initialised still
        // appears in the result.
        crawler.result.providers.push_back({text(descriptor->id), text(descriptor->name), text(descriptor->vendor)});
        const auto* provider = factory->create(factory, &indexer, descriptor->id);
        if (provider == nullptr) {
            crawler.result.errors.push_back("provider " + text(descriptor->id) + " could not be created");
            continue;
        }
        // init declares this provider's locations at the end of the shared list. If earlier
        // providers left 3, this one's begin at index 3, and theirs are not asked for again.
        const size_t firstLocation = crawler.result.locations.size();
        if (!provider->init(provider)) {
            crawler.result.errors.push_back("provider " + text(descriptor->id) + " did not initialise");
        } else {
            crawler.providerId = descriptor->id;
            for (size_t l = firstLocation; l < crawler.result.locations.size(); ++l) {
                // A copy, not a reference: a declaration made during get_metadata could grow the
                // vector and move its elements while the location text is in use.
                const auto location = crawler.result.locations[l];
                crawler.locationKind = location.kind;
                // Each location starts with no open preset, so a setter called before begin_preset
                // cannot alter the previous location's last preset.
                crawler.inPreset = false;
                if (!provider->get_metadata(provider, location.kind, location.hasLocation ? location.location.c_str() : nullptr,
                                            &receiver))
                    crawler.result.errors.push_back("get_metadata failed for location " + location.name);
            }
        }
        // Runs after a failed init as well, since the provider was created either way.
        provider->destroy(provider);
    }
    return crawler.result;
}

PresetCrawl crawlPresets(const PluginLibrary& library, const PresetBrowserHabit& habit)
{
    if (!habit.indexesOnWorkerThread)
        return crawlPresets(library, habit.factoryId);
    PresetCrawl crawl;
    // The lambda writes to crawl by reference, so the join has to come before it is read.
    // callbackThreads then holds the worker's id for calls the provider makes directly.
    std::thread worker([&] { crawl = crawlPresets(library, habit.factoryId); });
    worker.join();
    return crawl;
}

const clap_plugin_preset_load* presetLoadExtension(const PluginInstance& plugin, const char* extensionId)
{
    return plugin.extension<clap_plugin_preset_load>(extensionId);
}

// The location and load key go through unchanged, null included, so a caller replaying a crawl
// must turn the has flags back into null pointers.
bool loadPreset(const PluginInstance& plugin, uint32_t locationKind, const char* location, const char* loadKey,
                const char* extensionId)
{
    const auto* ext = presetLoadExtension(plugin, extensionId);
    if (ext == nullptr || ext->from_location == nullptr)
        return false;
    return ext->from_location(plugin.plugin(), locationKind, location, loadKey);
}

std::vector<RemoteControlsPage> remoteControlsPages(const PluginInstance& plugin, const char* extensionId)
{
    std::vector<RemoteControlsPage> pages;
    const auto* ext = plugin.extension<clap_plugin_remote_controls>(extensionId);
    if (ext == nullptr || ext->count == nullptr || ext->get == nullptr)
        return pages;
    const uint32_t count = ext->count(plugin.plugin());
    for (uint32_t i = 0; i < count; ++i) {
        clap_remote_controls_page page{};
        // A page the plug-in refuses is left out, so the result can be shorter than count and a
        // position in it need not equal the page index.
        if (!ext->get(plugin.plugin(), i, &page))
            continue;
        RemoteControlsPage copy;
        // The names are fixed-size arrays; strnlen stops at the array's end even if the plug-in
        // filled it without a terminator.
        copy.section.assign(page.section_name, strnlen(page.section_name, sizeof(page.section_name)));
        copy.id = page.page_id;
        copy.name.assign(page.page_name, strnlen(page.page_name, sizeof(page.page_name)));
        std::copy(std::begin(page.param_ids), std::end(page.param_ids), copy.paramIds.begin());
        copy.isForPreset = page.is_for_preset;
        pages.push_back(copy);
    }
    return pages;
}

} // namespace murmex::host
