#pragma once
// What real hosts were seen doing, kept as data the tests play back: which audio ports they pass,
// and what they do around a state load. Each habit names the host it was seen in.
#include "host/PluginInstance.h"

#include <string>
#include <utility>
#include <vector>

namespace murmex::host {

struct PortHabit {
    const char* name;
    PluginInstance::Layout layout;
};

// Main input plus side-chain, both stereo, and one stereo output: every port the plug-in declares.
inline PortHabit allDeclaredPorts() { return {"main input and side-chain", {{2, 2}, {2}, false}}; }
// Qtractor 0.9.31 passes only the main input port, although the side-chain is declared.
inline PortHabit mainPortOnly() { return {"main input port only", {{2}, {2}, false}}; }
// Hosts that list the side-chain but leave it unconnected pass it without channels.
inline PortHabit sideChainWithoutChannels() { return {"side-chain port with no channels", {{2, 0}, {2}, false}}; }
// A host that passes the side-chain's silence marked constant (every sample equal to the first),
// as the ABI lets it do for channels it routes nothing to.
inline PortHabit sideChainMarkedConstant() { return {"side-chain marked constant", {{2, 2}, {2}, false, {0, ~uint64_t{0}}}}; }
// A mono track: one channel in, one out.
inline PortHabit monoMainPort() { return {"mono main port", {{1}, {1}, false}}; }
// Hosts that pass a port or channel more than declared (a third input, a second output).
inline PortHabit morePortsThanDeclared() { return {"more ports than declared", {{2, 2, 2}, {2, 2}, false}}; }

// How a host reopens a saved project, as data: what it does around state.load.
struct ReopenHabit {
    const char* name;
    // The host keeps its own copy of every parameter's value (the defaults while it creates the
    // instance), sets that copy from the project file after state.load has returned, and services
    // the callbacks asked for only then. On params.rescan with CLAP_PARAM_RESCAN_VALUES it compares
    // every value with its copy and marks the project modified on any difference.
    bool restoresOwnValuesAfterLoad;
};
// The CLAP reference validator: loads the state, runs on_main_thread, then activates and processes.
inline ReopenHabit loadThenProcess() { return {"loads the state, then processes", false}; }
// Qtractor 0.9.31: restores the state, then its own stored value of each parameter, then services
// callbacks; a rescan that reports a value unlike its copy marks the project modified ("[modified]"
// in the title, and quitting asks to save).
inline ReopenHabit loadThenOwnStoredValues() { return {"restores the state, then its own stored values, then services callbacks", true}; }

// How a CLAP 1.2 host's preset browser reaches the presets, as data: which ids it asks for, and
// on which thread it indexes (the ABI makes the factory thread-safe and encourages indexing away
// from the main thread; loading a preset is a main-thread call).
struct PresetBrowserHabit {
    const char* name;
    const char* factoryId;
    const char* presetLoadId;
    bool indexesOnWorkerThread;
};
// A host on the released 1.2 ABI that indexes in the background (Bitwig Studio 5 indexes presets
// only through the factory, outside the plug-in's instances).
inline PresetBrowserHabit indexesInBackground()
{
    return {"stable ids, indexing on a worker thread", CLAP_PRESET_DISCOVERY_FACTORY_ID, CLAP_EXT_PRESET_LOAD, true};
}
// A host built on the last 1.2 drafts, which asks by the compat ids and indexes on its main thread.
inline PresetBrowserHabit draftIdsOnMainThread()
{
    return {"draft ids, indexing on the main thread", CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT, CLAP_EXT_PRESET_LOAD_COMPAT,
            false};
}

// A project as a host saves it: the plug-in's state and the host's own copy of every value.
struct SavedProject {
    std::string state;
    std::vector<std::pair<clap_id, double>> values;
};
// [main-thread] Saves the instance's state and reads every parameter's value, as a host saving a project.
SavedProject saveProject(const PluginInstance& plugin);

// What a host saw when it reopened a project: the load's answer, and what reached it afterwards.
struct ReopenedProject {
    bool loaded = false;
    int parameterValueEvents = 0; // CLAP_EVENT_PARAM_VALUE pushed by the first block and the flush after it
    int rescans = 0;              // params.rescan calls after the load
    uint32_t rescanFlags = 0;     // the last rescan's flags
    bool markedModified = false;  // a values rescan showed a value unlike the host's copy (habits that compare)
    std::vector<clap_id> changedParameters; // the parameters that differed, in the order seen
};

// Reopens a project the way the habit says: the instance is initialised, the saved state is loaded
// on the main thread, the host runs on_main_thread as its main loop would, activates and processes
// a block, then flushes parameters. The instance must be initialised and inactive; it is left
// active and processing.
ReopenedProject reopenProject(PluginInstance& plugin, TestHost& host, const SavedProject& project,
                              const ReopenHabit& habit = loadThenProcess(), uint32_t blockFrames = 256);
// The same with the state alone (the host's copy of the values is not consulted).
ReopenedProject reopenProject(PluginInstance& plugin, TestHost& host, const std::string& savedState, uint32_t blockFrames = 256);

} // namespace murmex::host
