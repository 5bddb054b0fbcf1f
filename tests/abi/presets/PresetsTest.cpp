// What a CLAP 1.2 host's preset browser and controller mapping see: the factory programs crawled
// through the preset-discovery factory, presets loaded by load key or from a state file, the
// remote-control pages, and the state-context extension.
#include "AbiFixture.h"
#include "ProgramBank.h"
#include "host/HostHabits.h"
#include "host/Presets.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <unistd.h>

namespace murmex::abi {
namespace {

using host::PresetBrowserHabit;
using host::PresetCrawl;

// Drives the plug-in through its C interface as a host would, then compares what comes back with
// fixed tables or with a second instance. Discovery tests turn the provider's callbacks into a
// PresetCrawl and check that record; load tests send a location and key to an instance and read
// back parameter values, saved state, rendered sound and the callbacks TestHost noted. The program
// number ties these together: it indexes both tables below, and its decimal text is the load key.
// An instance must be initialised before it loads anything, and deferred main-thread work must run
// before the host's counters are read.
const std::vector<std::string> kFactoryNames = {
    "A Voice Robot 1", "B Voice Robot Harmonic", "C Noise Speech", "D Portamento Speech", "E Voice Robot 2",
    "F Noisy Speech",  "G default",              "H default",      "I default",           "J default"};
// The factory bank's volume of each program, to three decimals.
const double kFactoryVolumes[] = {0.504, 0.52, 0.464, 0.56, 0.416, 0.588, 0.5, 0.5, 0.5, 0.5};

// Rebuilds a parameter's CLAP id from its text id with a base-31 polynomial: "ab" gives 97 * 31 +
// 98 = 3105, and an empty id gives 0. The plug-in has to number its parameters the same way, or
// the lookups with at() in these tests throw.
clap_id hashOf(const std::string& id)
{
    // Unsigned, so long ids wrap modulo 2^32 with defined behaviour.
    uint32_t hash = 0;
    // Reading bytes as unsigned char keeps a value above 127 from being added as a negative
    // number.
    for (unsigned char c : id)
        hash = 31u * hash + c;
    return hash;
}

// A habit bundles the thread that indexes, the factory id and the preset-load id, so a test that
// loops over this list covers these choices together.
std::vector<PresetBrowserHabit> browserHabits() { return {host::indexesInBackground(), host::draftIdsOnMainThread()}; }

// Expects the crawl a host's browser should see: one provider, one plug-in location, ten programs.
void expectFactoryPrograms(const PresetCrawl& crawl)
{
    // A failed ASSERT leaves only this function and the calling test carries on, so callers still
    // check sizes themselves before they index into the crawl.
    ASSERT_TRUE(crawl.factoryFound);
    // The message after << is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(crawl.errors.empty()) << crawl.errors.front();
    ASSERT_EQ(crawl.providers.size(), 1u);
    EXPECT_EQ(crawl.providers[0].name, "Murmex factory programs");
    EXPECT_EQ(crawl.providers[0].vendor, "Quorvane");
    ASSERT_EQ(crawl.locations.size(), 1u);
    EXPECT_EQ(crawl.locations[0].kind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
    // Programs inside the plug-in have no path, and the provider must say so with a null location,
    // which loaders later pass back unchanged.
    EXPECT_FALSE(crawl.locations[0].hasLocation);
    EXPECT_EQ(crawl.locations[0].flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    EXPECT_TRUE(crawl.filetypes.empty());
    // Must be fatal: the loop indexes kFactoryNames by the crawl's size.
    ASSERT_EQ(crawl.presets.size(), kFactoryNames.size());
    for (size_t i = 0; i < crawl.presets.size(); ++i) {
        const auto& preset = crawl.presets[i];
        SCOPED_TRACE(preset.name);
        EXPECT_EQ(preset.name, kFactoryNames[i]);
        EXPECT_TRUE(preset.hasLoadKey);
        // Crawl order is program order, so the fourth preset, "D Portamento Speech", must carry
        // key "3".
        EXPECT_EQ(preset.loadKey, std::to_string(i));
        EXPECT_EQ(preset.pluginIds, (std::vector<std::pair<std::string, std::string>>{{"clap", MURMEX_PLUGIN_ID}}));
        EXPECT_TRUE(preset.flagsSet);
        EXPECT_EQ(preset.flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
    }
}

// Every parameter's value, by CLAP id.
std::map<clap_id, double> values(const PluginInstance& plugin)
{
    // A parameter whose info or value can't be read is left out, and two with the same id collapse
    // into one entry, so a check on the map's size catches both. Without the params extension the
    // map is empty.
    std::map<clap_id, double> result;
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    for (uint32_t i = 0; params != nullptr && i < params->count(plugin.plugin()); ++i) {
        clap_param_info info{};
        double value = 0.0;
        if (params->get_info(plugin.plugin(), i, &info) && params->get_value(plugin.plugin(), info.id, &value))
            result[info.id] = value;
    }
    return result;
}

// Plays three notes over a voice-like modulator (noise bursts) and returns the left and right
// outputs, block after block: the same input every time, so equal settings give equal samples.
std::vector<float> renderNotes(PluginInstance& plugin)
{
    // 40 blocks of 256 frames make 10240 frames per channel, about 0.21 seconds at 48 kHz, and
    // 20480 samples in the result.
    constexpr uint32_t kFrames = 256;
    constexpr int kBlocks = 40;
    std::vector<float> out;
    // Activation has to come before processing starts. On failure the result is empty, which two
    // broken instances would share, so the failure is recorded explicitly.
    if (!plugin.activate(48000.0, 1, kFrames) || !plugin.startProcessing()) {
        ADD_FAILURE() << "cannot start the plug-in";
        return out;
    }
    // Local and seeded with a constant, so each call replays the same sequence; declared outside
    // the loop so that the noise runs on from block to block.
    uint32_t noise = 12345;
    for (int block = 0; block < kBlocks; ++block) {
        EventList in;
        // The notes start in the first block and are never released, so they sound under both the
        // noise and the silent stretches.
        if (block == 0)
            for (int16_t key : {48, 55, 63})
                in.push(EventList::noteOn(0, 0, key, 0.9));
        plugin.process(0);
        // Sets each channel's length to kFrames, which the indexed writes below rely on.
        for (uint32_t c = 0; c < 2; ++c)
            plugin.input(0, c).assign(kFrames, 0.0f);
        for (uint32_t f = 0; f < kFrames; ++f) {
            // A linear congruential generator that relies on 32-bit wrap-around. It advances
            // during silent blocks too.
            noise = noise * 1664525u + 1013904223u;
            // Eight blocks on, eight off: blocks 0-7, 16-23 and 32-39 carry noise, 8-15 and 24-31
            // are silent.
            const float burst = (block / 8) % 2 == 0 ? 0.3f : 0.0f;
            // The upper 24 bits fit a float exactly and map to -1 up to just below 1. A shifted
            // value of 0 gives -0.3 and 2^23 gives 0 while a burst is on.
            const float sample = burst * (static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f);
            plugin.input(0, 0)[f] = sample;
            plugin.input(0, 1)[f] = sample;
        }
        EXPECT_EQ(plugin.process(kFrames, &in), CLAP_PROCESS_CONTINUE);
        // Appends 256 left samples, then 256 right ones, for each block. Comparing two results
        // with == therefore also compares block order and channel order.
        for (uint32_t c = 0; c < 2; ++c)
            out.insert(out.end(), plugin.output(0, c).begin(), plugin.output(0, c).begin() + kFrames);
    }
    // Undoes the start in reverse order, as CLAP requires, and leaves the instance inactive.
    plugin.stopProcessing();
    plugin.deactivate();
    return out;
}

// Sum of squares, used as a one-number fingerprint of a render. Silence and an empty vector both
// give 0.
double energy(const std::vector<float>& samples)
{
    // Summed in double so that small samples late in a render aren't lost against a large total.
    double sum = 0.0;
    for (float s : samples)
        sum += static_cast<double>(s) * s;
    return sum;
}

// What murmex-render --program N does: the state with curprogram set to N, loaded back.
bool selectProgramAsRendererDoes(const PluginInstance& plugin, int program)
{
    // Starts from the instance's own state, so everything except the program number is what the
    // instance already held.
    const std::string state = savedState(plugin);
    std::string xml;
    // The first call fills xml and the second edits it in place, so their order matters. If either
    // fails, the instance is left untouched.
    if (!render::unpackStateXml(std::vector<uint8_t>(state.begin(), state.end()), xml) || !render::setCurrentProgram(xml, program))
        return false;
    const auto packed = render::packStateXml(xml);
    return loadState(plugin, std::string(packed.begin(), packed.end()));
}

// Counts parameter value events only; gestures and other event types in the list add nothing.
int parameterValueEvents(const EventList& out)
{
    int count = 0;
    for (uint32_t i = 0; i < out.size(); ++i)
        count += out.get(i)->type == CLAP_EVENT_PARAM_VALUE ? 1 : 0;
    return count;
}

// A file in /tmp that lasts as long as the object, so the object must stay alive while its path is
// in use.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes)
    {
        // mkstemp replaces the six X characters in place, so this has to be a writable array, and
        // the path is copied only after the call.
        char name[] = "/tmp/murmex-preset-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
            // can't be used in a constructor.
            EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
            // Closed here so that the plug-in opens the file by its path, like one it was given by
            // a host.
            close(fd);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
};

//---- discovery -----------------------------------------------------------------------------------

TEST(PresetDiscovery, CrawlListsTheTenFactoryProgramsWithNamesFlagsAndLoadKeys)
{
    // No instance is created in this test: each test runs in a process of its own, so the crawl
    // meets the factory before any plug-in instance exists.
    for (const auto& habit : browserHabits()) {
        SCOPED_TRACE(habit.name);
        const auto crawl = host::crawlPresets(murmex(), habit);
        expectFactoryPrograms(crawl);
        // The provider's callbacks must all arrive on the one thread that asked for them.
        ASSERT_EQ(crawl.callbackThreads.size(), 1u);
        // Both sides are booleans: a worker-thread habit expects the ids to differ, a main-thread
        // habit expects them to match.
        EXPECT_EQ(crawl.callbackThreads[0] == std::this_thread::get_id(), !habit.indexesOnWorkerThread);
    }
}

// Factory lookup must be an exact string match. The rejected ids differ from a valid one by a
// missing or different version, letter case, a trailing space or missing text, so a prefix or
// case-blind comparison would fail here.
TEST(PresetDiscovery, OnlyThePresetDiscoveryIdsGiveTheFactory)
{
    const auto* entry = murmex().entry();
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID), nullptr);
    // The stable and the compatibility id must give the same factory object, not merely two that
    // behave alike.
    EXPECT_EQ(entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID), entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT));
    for (const char* id : {"clap.preset-discovery-factory", "clap.preset-discovery-factory/1", "clap.preset-discovery-factory/draft-1",
                           "CLAP.PRESET-DISCOVERY-FACTORY/2", "clap.preset-discovery-factory/2 ", "clap.preset-discovery-factory/", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(entry->get_factory(id), nullptr);
    }
    // The plug-in factory is still the plug-in factory.
    EXPECT_EQ(entry->get_factory(CLAP_PLUGIN_FACTORY_ID), murmex().factory());
}

// Walks one provider through its life: refused creations, a request before init, a request for an
// undeclared location, then a valid one. The counters in seen are never reset, so each expected
// count is a running total.
TEST(PresetDiscovery, ProviderRefusesWhatTheAbiForbids)
{
    const auto* factory = static_cast<const clap_preset_discovery_factory*>(murmex().entry()->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->count(factory), 1u);
    // With a count of 1 the only valid index is 0, so index 1 is the first one past the end.
    EXPECT_EQ(factory->get_descriptor(factory, 1), nullptr);
    const auto* descriptor = factory->get_descriptor(factory, 0);
    ASSERT_NE(descriptor, nullptr);

    // Reached through the void pointers in the indexer and the receiver, so it has to outlive the
    // provider.
    struct Seen {
        std::vector<std::string> errors;
        int presets = 0;
        int locations = 0;
    } seen;
    // Value-initialised, so the callbacks not set below are null. The provider must get through
    // init with declare_location alone.
    clap_preset_discovery_indexer indexer{};
    indexer.clap_version = CLAP_VERSION_INIT;
    indexer.name = "refusal test";
    indexer.indexer_data = &seen;
    // The lambdas here capture nothing, since only such lambdas convert to the C function pointers
    // of the ABI. That is why their state travels through the data pointer.
    indexer.declare_location = [](const clap_preset_discovery_indexer* i, const clap_preset_discovery_location*) {
        ++static_cast<Seen*>(i->indexer_data)->locations;
        return true;
    };
    clap_preset_discovery_metadata_receiver receiver{};
    receiver.receiver_data = &seen;
    receiver.on_error = [](const clap_preset_discovery_metadata_receiver* r, int32_t, const char* message) {
        static_cast<Seen*>(r->receiver_data)->errors.push_back(message);
    };
    // Returning true asks the provider to go on with the next preset.
    receiver.begin_preset = [](const clap_preset_discovery_metadata_receiver* r, const char*, const char*) {
        ++static_cast<Seen*>(r->receiver_data)->presets;
        return true;
    };

    // An unknown id, a null id and a null indexer are each refused with a null provider.
    EXPECT_EQ(factory->create(factory, &indexer, "com.example.other"), nullptr);
    EXPECT_EQ(factory->create(factory, &indexer, nullptr), nullptr);
    EXPECT_EQ(factory->create(factory, nullptr, descriptor->id), nullptr);

    const auto* provider = factory->create(factory, &indexer, descriptor->id);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(seen.locations, 0) << "the provider called the indexer from create";
    // Before init, and for a location it never declared, the provider reports and lists nothing.
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver));
    // Fatal, because the calls that follow only have meaning for an initialised provider.
    ASSERT_TRUE(provider->init(provider));
    EXPECT_EQ(seen.locations, 1);
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp", &receiver));
    EXPECT_EQ(seen.presets, 0);
    // One report for the call before init and one for the file location.
    EXPECT_EQ(seen.errors.size(), 2u);
    // A receiver with only the mandatory begin_preset still gets every program.
    EXPECT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver));
    EXPECT_EQ(seen.presets, 10);
    EXPECT_EQ(provider->get_extension(provider, "clap.anything"), nullptr);
    // The provider belongs to whoever created it and must not be touched after this call.
    provider->destroy(provider);
}

TEST(PresetDiscovery, ProviderStopsWhenTheReceiverHasSeenEnough)
{
    // The limit of 3 ends the crawl early. Stopping at the receiver's wish is not an error, so the
    // error list must stay empty and the last program listed is "C Noise Speech".
    const auto crawl = host::crawlPresets(murmex(), CLAP_PRESET_DISCOVERY_FACTORY_ID, 3);
    EXPECT_TRUE(crawl.errors.empty()) << crawl.errors.front();
    ASSERT_EQ(crawl.presets.size(), 3u);
    EXPECT_EQ(crawl.presets[2].name, kFactoryNames[2]);
}

//---- preset load ---------------------------------------------------------------------------------

struct LoadIds {
    // Label for the failure trace only.
    const char* name;
    const char* id;
};
// The same extension must answer under each of these ids. The load test below rotates through them
// by program number.
const LoadIds kPresetLoadIds[] = {
    {"stable id", CLAP_EXT_PRESET_LOAD}, {"draft id", CLAP_EXT_PRESET_LOAD_COMPAT}, {"unversioned id", CLAP_EXT_PRESET_LOAD_UNVERSIONED}};

// Compares two fresh instances for each program: one gets it by load key, the other by the route
// murmex-render uses. Values and samples must match exactly, which holds only if both routes leave
// the same internal state.
TEST(PresetLoad, EachPresetGivesTheValuesAndTheRenderOfTheSameProgramNumber)
{
    for (const auto& ids : kPresetLoadIds) {
        SCOPED_TRACE(ids.name);
        TestHost host;
        PluginInstance plugin(murmex(), host);
        ASSERT_TRUE(plugin.init());
        EXPECT_NE(host::presetLoadExtension(plugin, ids.id), nullptr);
    }
    std::vector<double> energies;
    for (int program = 0; program < 10; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        // Programs 0, 3, 6 and 9 use the stable id, 1, 4 and 7 the draft id, and 2, 5 and 8 the
        // unversioned one.
        const auto& ids = kPresetLoadIds[static_cast<size_t>(program) % 3];
        TestHost loadedHost;
        PluginInstance loaded(murmex(), loadedHost);
        ASSERT_TRUE(loaded.init());
        // Start from another program, so that the load has something to change.
        ASSERT_TRUE(host::loadPreset(loaded, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, program == 9 ? "8" : "9", ids.id));
        // The preparatory load reported itself too; dropping that entry leaves only the load under
        // test.
        loadedHost.presetsLoaded.clear();
        const int rescansBefore = loadedHost.paramsRescanCount;
        const std::string key = std::to_string(program);
        ASSERT_TRUE(host::loadPreset(loaded, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key.c_str(), ids.id));
        // Lets work that was deferred to the main thread run before the host's counters are read.
        loaded.onMainThread();

        // Heard as the editor's program menu is heard: one values rescan, no parameter events.
        EXPECT_EQ(loadedHost.paramsRescanCount - rescansBefore, 1);
        EXPECT_EQ(loadedHost.lastRescanFlags.load(), static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
        EventList in, out;
        // The instance is not active yet, so flush may be called here on the main thread. It would
        // bring out any parameter events still waiting.
        loaded.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(loaded.plugin(), in.in(), out.out());
        EXPECT_EQ(parameterValueEvents(out), 0);
        // Whether the project now counts as changed is the host's own rule, as for the editor's menu.
        EXPECT_EQ(loadedHost.stateMarkDirtyCount, 0);
        ASSERT_EQ(loadedHost.presetsLoaded.size(), 1u);
        EXPECT_EQ(loadedHost.presetsLoaded[0].locationKind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
        EXPECT_FALSE(loadedHost.presetsLoaded[0].hasLocation);
        EXPECT_EQ(loadedHost.presetsLoaded[0].loadKey, key);
        EXPECT_TRUE(loadedHost.presetLoadErrors.empty());

        TestHost renderedHost;
        PluginInstance rendered(murmex(), renderedHost);
        ASSERT_TRUE(rendered.init());
        ASSERT_TRUE(selectProgramAsRendererDoes(rendered, program));
        rendered.onMainThread();

        const auto loadedValues = values(loaded);
        // Guards the comparison below: two maps that both lack parameters would still be equal.
        EXPECT_EQ(loadedValues.size(), 34u);
        EXPECT_EQ(loadedValues, values(rendered));
        // Half a step of the third decimal, so a table entry of 0.464 accepts 0.4635 to 0.4645.
        EXPECT_NEAR(loadedValues.at(hashOf("volume")), kFactoryVolumes[program], 0.0005);
        const auto loadedSound = renderNotes(loaded);
        const auto renderedSound = renderNotes(rendered);
        EXPECT_EQ(loadedSound, renderedSound);
        energies.push_back(energy(loadedSound));
        // Without this, two silent renders would pass as equal.
        EXPECT_GT(energies.back(), 0.0);
    }
    // The programs sound different: a render that ignored the program would not.
    EXPECT_GT(std::set<double>(energies.begin(), energies.end()).size(), 4u);
}

TEST(PresetLoad, ABrowserLoadsEveryPresetItCrawledByItsLocationAndKey)
{
    // One instance takes all ten loads in turn, so each load must fully replace the one before it.
    for (const auto& habit : browserHabits()) {
        SCOPED_TRACE(habit.name);
        const auto crawl = host::crawlPresets(murmex(), habit);
        ASSERT_EQ(crawl.presets.size(), 10u);
        ASSERT_EQ(crawl.locations.size(), 1u);
        TestHost host;
        PluginInstance plugin(murmex(), host);
        ASSERT_TRUE(plugin.init());
        for (size_t i = 0; i < crawl.presets.size(); ++i) {
            const auto& preset = crawl.presets[i];
            SCOPED_TRACE(preset.name);
            const auto& location = crawl.locations[0];
            // A location declared without a path goes back as a null pointer, not as an empty
            // string; the two are different requests.
            ASSERT_TRUE(host::loadPreset(plugin, preset.locationKind, location.hasLocation ? location.location.c_str() : nullptr,
                                         preset.loadKey.c_str(), habit.presetLoadId));
            EXPECT_NEAR(values(plugin).at(hashOf("volume")), kFactoryVolumes[i], 0.0005);
        }
        // Each load reports itself once, counted over the whole loop.
        EXPECT_EQ(host.presetsLoaded.size(), 10u);
        EXPECT_TRUE(host.presetLoadErrors.empty());
    }
}

TEST(PresetLoad, AStateFileLoadsLikeTheProjectState)
{
    TestHost sourceHost;
    PluginInstance source(murmex(), sourceHost);
    ASSERT_TRUE(source.init());
    ASSERT_TRUE(host::loadPreset(source, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "3"));
    // An edit on top of the program, so that the file holds more than a factory program.
    EventList edit, none;
    // The flush applies this edit before the state is saved below, so the file holds program 3
    // with one band changed.
    edit.push(EventList::paramValue(0, hashOf("vocoderband05"), 0.125));
    source.extension<clap_plugin_params>(CLAP_EXT_PARAMS)->flush(source.plugin(), edit.in(), none.out());
    const TempFile file(savedState(source));

    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    // A state file holds a single preset, so it needs no load key.
    ASSERT_TRUE(host::loadPreset(plugin, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.path.c_str(), nullptr));
    plugin.onMainThread();
    EXPECT_TRUE(host.presetLoadErrors.empty());
    ASSERT_EQ(host.presetsLoaded.size(), 1u);
    // The host gets back exactly the location it passed and no key, so that it can match the
    // report to its own entry.
    EXPECT_EQ(host.presetsLoaded[0].location, file.path);
    EXPECT_FALSE(host.presetsLoaded[0].hasLoadKey);
    EXPECT_EQ(values(plugin), values(source));
    // 0.125 is a power of two and so exact in binary, which allows a check without tolerance even
    // if the value passes through a float.
    EXPECT_DOUBLE_EQ(values(plugin).at(hashOf("vocoderband05")), 0.125);
    // Saving again must give the same bytes, which also covers state that is not a parameter.
    EXPECT_EQ(savedState(plugin), savedState(source));
}

// Every case runs against the same instance, which already holds program 4. A failed load must
// leave it equal to a reference that never saw a bad request, and must be reported exactly once.
TEST(PresetLoad, ABadKeyOrFileIsReportedAndChangesNeitherValuesNorSound)
{
    // mkdtemp fills in the X characters in place, so the array must be writable. The name then
    // serves as the folder case.
    char directory[] = "/tmp/murmex-preset-dir-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const TempFile notAState("<zel curprogram=\"0\"> but not packed state");
    struct Case {
        const char* name;
        uint32_t kind;
        const char* location;
        const char* key;
        // The errno value expected in the report, or 0 where the failure doesn't come from the
        // operating system.
        int32_t osError;
    };
    const Case cases[] = {
        {"key past the last program", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "10", 0},
        {"negative key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "-1", 0},
        {"key with trailing text", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "3x", 0},
        {"key with a leading space", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, " 3", 0},
        {"a program's name as key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "C Noise Speech", 0},
        {"empty key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "", 0},
        {"null key", CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, nullptr, 0},
        {"missing file", CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/nonexistent/murmex/preset.state", nullptr, ENOENT},
        {"a folder", CLAP_PRESET_DISCOVERY_LOCATION_FILE, directory, nullptr, EISDIR},
        {"a file that is no state", CLAP_PRESET_DISCOVERY_LOCATION_FILE, notAState.path.c_str(), nullptr, 0},
        {"file location without a path", CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, nullptr, 0},
        {"unknown location kind", 7, nullptr, "3", 0},
    };

    TestHost referenceHost;
    PluginInstance reference(murmex(), referenceHost);
    ASSERT_TRUE(reference.init());
    ASSERT_TRUE(host::loadPreset(reference, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "4"));
    const auto referenceValues = values(reference);
    const auto referenceState = savedState(reference);

    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(host::loadPreset(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "4"));
    plugin.onMainThread();
    // Cleared once before the loop, not in each round, so a success reported by any of the cases
    // stays visible.
    host.presetsLoaded.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host.presetLoadErrors.clear();
        const int rescansBefore = host.paramsRescanCount;
        EXPECT_FALSE(host::loadPreset(plugin, c.kind, c.location, c.key));
        plugin.onMainThread();
        // Fatal because the next line takes the first entry.
        ASSERT_EQ(host.presetLoadErrors.size(), 1u);
        const auto& report = host.presetLoadErrors[0];
        EXPECT_EQ(report.locationKind, c.kind);
        // Null and empty must stay apart: the empty key is reported as present with no text, the
        // null key as absent.
        EXPECT_EQ(report.hasLocation, c.location != nullptr);
        EXPECT_EQ(report.location, c.location != nullptr ? c.location : "");
        EXPECT_EQ(report.hasLoadKey, c.key != nullptr);
        EXPECT_EQ(report.loadKey, c.key != nullptr ? c.key : "");
        EXPECT_EQ(report.osError, c.osError);
        EXPECT_FALSE(report.message.empty());
        EXPECT_TRUE(host.presetsLoaded.empty());
        // A rescan request would tell the host that values changed, so a refused load must not
        // send one.
        EXPECT_EQ(host.paramsRescanCount, rescansBefore);
        EXPECT_EQ(values(plugin), referenceValues);
    }
    EXPECT_EQ(host.presetLoadErrors.size(), 1u);
    EXPECT_EQ(savedState(plugin), referenceState);
    // Comes after the state comparison, so that processing can't influence it.
    EXPECT_EQ(renderNotes(plugin), renderNotes(reference));
    // A wrong key or file is bad input, not a breach of the interface, so it must not be logged as
    // host misbehaviour.
    for (const auto& entry : host.logs())
        EXPECT_NE(entry.severity, CLAP_LOG_HOST_MISBEHAVING) << entry.message;
    rmdir(directory);
}

TEST(PresetLoad, WithoutTheHostsPresetLoadTheErrorGoesToItsLog)
{
    // Withheld hides the host's extension, while Incomplete offers it without the callback for
    // successful loads. The error must take exactly one route, on_error or the log.
    for (const Offer offer : {Offer::Withheld, Offer::Incomplete}) {
        TestHost::Config config;
        // Has to be set before the host is constructed from the configuration.
        config.presetLoad = offer;
        TestHost host(config);
        PluginInstance plugin(murmex(), host);
        ASSERT_TRUE(plugin.init());
        EXPECT_FALSE(host::loadPreset(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "12"));
        const auto logs = host.logs();
        // An incomplete extension still has on_error; a withheld one leaves the log.
        EXPECT_EQ(host.presetLoadErrors.size(), offer == Offer::Incomplete ? 1u : 0u);
        // The text must quote the rejected key, so a user can tell from the log which preset
        // failed.
        const bool logged = std::any_of(logs.begin(), logs.end(), [](const host::LogEntry& e) {
            return e.severity == CLAP_LOG_ERROR && e.message.find("'12'") != std::string::npos;
        });
        EXPECT_EQ(logged, offer == Offer::Withheld);
        // Loading still works without the host's extension, and says nothing.
        EXPECT_TRUE(host::loadPreset(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "2"));
        EXPECT_TRUE(host.presetsLoaded.empty());
    }
}

//---- remote controls -----------------------------------------------------------------------------

TEST(RemoteControls, PagesOfEightInAMusiciansOrderWithoutThePlaceholders)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto pages = host::remoteControlsPages(plugin);
    // Fatal, since the page number indexes the table of expected pages below.
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages, host::remoteControlsPages(plugin, CLAP_EXT_REMOTE_CONTROLS_COMPAT));

    // Turns parameter names into a page's fixed array of eight ids. Slots not named keep the
    // invalid id: "Bands 9-11" gives three ids and five empty knobs. A list must not have more
    // than eight names.
    const auto idsOf = [](std::vector<std::string> names) {
        std::array<clap_id, CLAP_REMOTE_CONTROLS_COUNT> ids{};
        ids.fill(CLAP_INVALID_ID);
        for (size_t i = 0; i < names.size(); ++i)
            if (!names[i].empty())
                ids[i] = hashOf(names[i]);
        return ids;
    };
    struct Expected {
        const char* section;
        const char* name;
        // Position matters: the three empty names on the Synth page put "panic" on the last knob.
        std::vector<std::string> parameters; // "" is an empty knob
    };
    const Expected expected[] = {
        {"Main", "Main", {"volume", "inputmode", "sidechain", "harmonics", "chorus", "esserintensity", "enveloperelease", "portamento"}},
        {"Bands", "Bands 1-8", {"vocoderband00", "vocoderband01", "vocoderband02", "vocoderband03", "vocoderband04", "vocoderband05",
                                 "vocoderband06", "vocoderband07"}},
        {"Bands", "Bands 9-11", {"vocoderband08", "vocoderband09", "vocoderband10"}},
        {"Oscillators", "Oscillators", {"sawvolume", "sawtune", "sawfinetune", "pulsevolume", "pulsetune", "pulsefinetune", "suboscvolume",
                                         "noisevolume"}},
        {"Synth", "Synth", {"osctranspose", "tune", "oscsync", "polymode", "", "", "", "panic"}},
    };
    std::set<clap_id> pageIds, onPages;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(expected[p].name);
        EXPECT_EQ(pages[p].section, expected[p].section);
        EXPECT_EQ(pages[p].name, expected[p].name);
        EXPECT_EQ(pages[p].paramIds, idsOf(expected[p].parameters));
        EXPECT_FALSE(pages[p].isForPreset);
        // insert reports false when the id is already in the set, which is how duplicates are
        // found here and for the parameters below.
        EXPECT_TRUE(pageIds.insert(pages[p].id).second) << "page id used twice";
        for (clap_id id : pages[p].paramIds) {
            // Empty knobs all share the invalid id and would otherwise count as duplicates.
            if (id != CLAP_INVALID_ID) {
                EXPECT_TRUE(onPages.insert(id).second) << "parameter on two knobs";
            }
        }
    }
    // Every parameter but the two placeholders is on a page.
    std::set<clap_id> all;
    // Takes the ids from the plug-in itself, so a parameter added later without a knob fails the
    // comparison. Now 34 parameters less two placeholders match the 32 knobs in use.
    for (const auto& [id, value] : values(plugin))
        all.insert(id);
    all.erase(hashOf("unknown"));
    all.erase(hashOf("subOscOctave"));
    EXPECT_EQ(onPages, all);
}

TEST(RemoteControls, AHostAskingForAPageThatIsNotThereIsTold)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto* ext = plugin.extension<clap_plugin_remote_controls>(CLAP_EXT_REMOTE_CONTROLS);
    ASSERT_NE(ext, nullptr);
    clap_remote_controls_page page{};
    // The page count is the first index out of range: with pages 0 to 4 the call asks for 5, the
    // number expected in the log text.
    EXPECT_FALSE(ext->get(plugin.plugin(), ext->count(plugin.plugin()), &page));
    EXPECT_TRUE(host.hasLog("clap_plugin_remote_controls.get() called with an out of bounds page index: 5", CLAP_LOG_HOST_MISBEHAVING));
    // Index 0 is valid, so only the null pointer can cause this refusal.
    EXPECT_FALSE(ext->get(plugin.plugin(), 0, nullptr));
    EXPECT_TRUE(host.hasLog("clap_plugin_remote_controls.get() called with a null page", CLAP_LOG_HOST_MISBEHAVING));
}

//---- state context -------------------------------------------------------------------------------

TEST(StateContext, PresetProjectAndDuplicateAllCarryTheStateBytes)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(host::loadPreset(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "5"));
    // Bytes from the plain state extension serve as the reference for each context type.
    const std::string state = savedState(plugin);
    const auto* context = plugin.extension<clap_plugin_state_context>(CLAP_EXT_STATE_CONTEXT);
    ASSERT_NE(context, nullptr);
    for (uint32_t type : {CLAP_STATE_CONTEXT_FOR_PRESET, CLAP_STATE_CONTEXT_FOR_DUPLICATE, CLAP_STATE_CONTEXT_FOR_PROJECT}) {
        SCOPED_TRACE(type);
        MemoryOutputStream out;
        ASSERT_TRUE(context->save(plugin.plugin(), out.stream(), type));
        EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), state);

        // A fresh instance starts without program 5, so equality afterwards can only come from the
        // load.
        TestHost otherHost;
        PluginInstance other(murmex(), otherHost);
        ASSERT_TRUE(other.init());
        const auto* otherContext = other.extension<clap_plugin_state_context>(CLAP_EXT_STATE_CONTEXT);
        MemoryInputStream in(out.bytes);
        ASSERT_TRUE(otherContext->load(other.plugin(), in.stream(), type));
        EXPECT_EQ(savedState(other), state);
        EXPECT_EQ(values(other), values(plugin));
    }
    // The valid types run from 1 to 3, so 0 and 4 are their nearest neighbours on either side.
    for (uint32_t type : {0u, 4u}) {
        MemoryOutputStream out;
        EXPECT_FALSE(context->save(plugin.plugin(), out.stream(), type));
        // The type must be checked before anything is written, or the host would be left with part
        // of a state.
        EXPECT_TRUE(out.bytes.empty());
        MemoryInputStream in(std::vector<uint8_t>(state.begin(), state.end()));
        EXPECT_FALSE(context->load(plugin.plugin(), in.stream(), type));
    }
    EXPECT_TRUE(host.hasLog("clap_plugin_state_context.save() called with an unknown context type 4", CLAP_LOG_HOST_MISBEHAVING));
    EXPECT_TRUE(host.hasLog("clap_plugin_state_context.load() called with an unknown context type 0", CLAP_LOG_HOST_MISBEHAVING));
}

//---- threads -------------------------------------------------------------------------------------

// Indexers on several threads at once, each with a provider of its own (the factory is
// thread-safe; a provider is used by one thread at a time), while the main thread loads presets
// into an instance: what ThreadSanitizer watches.
TEST(PresetDiscoveryThreads, IndexersOnWorkerThreadsWhileTheMainThreadLoadsPresets)
{
    constexpr int kIndexers = 4;
    // Sized before the threads start and never resized, so each worker writes its own element
    // without a lock.
    std::vector<PresetCrawl> crawls(kIndexers);
    std::vector<std::thread> indexers;
    TestHost::Config config;
    // Lets the plug-in ask the host which thread it is on.
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    for (int i = 0; i < kIndexers; ++i)
        indexers.emplace_back([&crawls, i] {
            // Each round overwrites the last, so twelve crawls run in all but only the final one
            // of each worker is checked.
            for (int round = 0; round < 3; ++round)
                crawls[static_cast<size_t>(i)] = host::crawlPresets(murmex(), host::indexesInBackground().factoryId);
        });
    // EXPECT inside this loop keeps a failure from leaving the test early; destroying threads that
    // are not joined would end the process.
    for (int program = 0; program < 10; ++program)
        EXPECT_TRUE(host::loadPreset(plugin, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, std::to_string(program).c_str()));
    // Joining makes the workers' results visible here, so the crawls may be read only after this
    // loop.
    for (auto& indexer : indexers)
        indexer.join();
    for (const auto& crawl : crawls) {
        expectFactoryPrograms(crawl);
        ASSERT_EQ(crawl.callbackThreads.size(), 1u);
        EXPECT_NE(crawl.callbackThreads[0], std::this_thread::get_id());
    }
    EXPECT_TRUE(host.presetLoadErrors.empty());
    EXPECT_EQ(host.presetsLoaded.size(), 10u);
    for (const auto& entry : host.logs())
        EXPECT_NE(entry.severity, CLAP_LOG_HOST_MISBEHAVING) << entry.message;
}

} // namespace
} // namespace murmex::abi
