/*
 * Saves a plug-in's state together with its parameter values, then replays a host reopening that
 * project and records what the host would notice. While reopenProject runs, it hooks the host's
 * onCall, so that rescans are compared with the host's own copy of the values at the moment they
 * are made. The order of load, copy, callbacks and first block decides the result.
 */
#include "host/HostHabits.h"

#include "host/Streams.h"

#include <functional>
#include <map>

namespace murmex::host {

namespace {
// Event type numbers have meaning only within their event space, so both are checked before an
// event is counted.
int countParameterValues(const EventList& events)
{
    int count = 0;
    for (uint32_t i = 0; i < events.size(); ++i)
        if (events.get(i)->space_id == CLAP_CORE_EVENT_SPACE_ID && events.get(i)->type == CLAP_EVENT_PARAM_VALUE)
            ++count;
    return count;
}

// Calls fn with the description of each of the plug-in's parameters, in the plug-in's order.
void forEachParameter(const PluginInstance& plugin, const clap_plugin_params& params,
                      const std::function<void(const clap_param_info&)>& fn)
{
    for (uint32_t i = 0; i < params.count(plugin.plugin()); ++i) {
        clap_param_info info{};
        if (params.get_info(plugin.plugin(), i, &info))
            fn(info);
    }
}

// The host's own copy of the values, and the parameters its comparisons on values rescans found
// changed (the project is modified when there is any).
struct ValueCopy {
    std::map<clap_id, double> values;
    std::vector<clap_id> changed;

    void compareWith(const PluginInstance& plugin, const clap_plugin_params& params)
    {
        // The comparison is exact, with no tolerance. The copy takes the new value, so one change
        // is recorded once: with a copy of 0.5 and a current 0.7 the id is added, and a second
        // rescan at 0.7 adds nothing. An id can appear again if its value moves again.
        for (auto& [id, copy] : values) {
            double now = 0.0;
            if (!params.get_value(plugin.plugin(), id, &now) || now == copy)
                continue;
            changed.push_back(id);
            copy = now;
        }
    }
};
} // namespace

// Returns an empty project when either extension is absent or the save fails. A parameter whose
// value cannot be read is left out of the values.
SavedProject saveProject(const PluginInstance& plugin)
{
    SavedProject project;
    const auto* state = plugin.extension<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (state == nullptr || params == nullptr)
        return project;
    MemoryOutputStream out;
    if (!state->save(plugin.plugin(), out.stream()))
        return project;
    project.state.assign(out.bytes.begin(), out.bytes.end());
    forEachParameter(plugin, *params, [&](const clap_param_info& info) {
        double value = 0.0;
        if (params->get_value(plugin.plugin(), info.id, &value))
            project.values.emplace_back(info.id, value);
    });
    return project;
}

ReopenedProject reopenProject(PluginInstance& plugin, TestHost& host, const SavedProject& project,
                              const ReopenHabit& habit, uint32_t blockFrames)
{
    ReopenedProject seen;
    const auto* state = plugin.extension<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (state == nullptr || params == nullptr)
        return seen;
    // The rescan counter may already hold earlier calls, so the result is a difference. Flags
    // cannot be subtracted and are cleared instead.
    const int rescansBefore = host.paramsRescanCount.load();
    host.lastRescanFlags = 0;

    // While the instance is created the host's copy holds each parameter's default.
    ValueCopy copy;
    if (habit.restoresOwnValuesAfterLoad)
        forEachParameter(plugin, *params, [&](const clap_param_info& info) { copy.values[info.id] = info.default_value; });
    const auto previousOnCall = host.onCall;
    // The hook refers to locals of this function, so the previous one must be put back before
    // returning. It still forwards each call to that earlier hook.
    host.onCall = [&](const std::string& call) {
        if (previousOnCall)
            previousOnCall(call);
        const std::string rescan = "params.rescan ";
        // The flags follow the prefix as a decimal number: "params.rescan 5" yields 5, which
        // contains the values bit (1), so the comparison runs.
        if (habit.restoresOwnValuesAfterLoad && call.rfind(rescan, 0) == 0
            && (std::stoul(call.substr(rescan.size())) & CLAP_PARAM_RESCAN_VALUES) != 0)
            copy.compareWith(plugin, *params);
    };

    const int callbacksBefore = host.requestCallbackCount.load();
    MemoryInputStream in(std::vector<uint8_t>(project.state.begin(), project.state.end()));
    seen.loaded = state->load(plugin.plugin(), in.stream());
    if (habit.restoresOwnValuesAfterLoad) {
        // Timing matters here. With a default of 0 and a saved 0.7, a values rescan made inside
        // load compares 0.7 with 0 and marks the project modified; one put off to on_main_thread
        // finds 0.7 in both places and does not.
        for (const auto& [id, value] : project.values)
            copy.values[id] = value;
        // Such a host runs on_main_thread only when the plug-in asked for it.
        if (host.requestCallbackCount.load() != callbacksBefore)
            plugin.onMainThread();
    } else {
        plugin.onMainThread();
    }

    // If activation fails, the event count stays 0 but the load and rescan results are still
    // reported.
    if (plugin.activate(48000.0, 1, blockFrames)) {
        EventList processed;
        EventList noInput, flushed;
        host.onAudioThread([&] {
            if (plugin.startProcessing())
                plugin.process(blockFrames, nullptr, &processed);
            // While active, hosts flush on their audio thread.
            params->flush(plugin.plugin(), noInput.in(), flushed.out());
        });
        // Serves callbacks requested during activation or the block. The hook is still in place,
        // so rescans made here count too.
        plugin.onMainThread();
        seen.parameterValueEvents = countParameterValues(processed) + countParameterValues(flushed);
    }
    host.onCall = previousOnCall;
    seen.rescans = host.paramsRescanCount.load() - rescansBefore;
    seen.rescanFlags = host.lastRescanFlags.load();
    seen.markedModified = !copy.changed.empty();
    seen.changedParameters = copy.changed;
    return seen;
}

ReopenedProject reopenProject(PluginInstance& plugin, TestHost& host, const std::string& savedState, uint32_t blockFrames)
{
    return reopenProject(plugin, host, SavedProject{savedState, {}}, loadThenProcess(), blockFrames);
}

} // namespace murmex::host
