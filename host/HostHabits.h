#pragma once
// What real hosts were seen doing, kept as data the tests play back: which audio ports they pass,
// and what they do around a state load. Each habit names the host it was seen in.
#include "host/PluginInstance.h"

#include <string>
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

// What a host saw when it reopened a project: the load's answer, and what reached it afterwards.
struct ReopenedProject {
    bool loaded = false;
    int parameterValueEvents = 0; // CLAP_EVENT_PARAM_VALUE pushed by the first block and the flush after it
    int rescans = 0;              // params.rescan calls after the load
    uint32_t rescanFlags = 0;     // the last rescan's flags
};

// Reopening a project as Qtractor and the CLAP reference validator do: the instance is initialised,
// the saved state is loaded on the main thread, the host runs on_main_thread as its main loop would,
// activates and processes a block, then flushes parameters. The instance must be initialised and
// inactive; it is left active and processing.
ReopenedProject reopenProject(PluginInstance& plugin, TestHost& host, const std::string& savedState, uint32_t blockFrames = 256);

} // namespace murmex::host
