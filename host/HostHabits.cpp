#include "host/HostHabits.h"

#include "host/Streams.h"

namespace murmex::host {

namespace {
int countParameterValues(const EventList& events)
{
    int count = 0;
    for (uint32_t i = 0; i < events.size(); ++i)
        if (events.get(i)->space_id == CLAP_CORE_EVENT_SPACE_ID && events.get(i)->type == CLAP_EVENT_PARAM_VALUE)
            ++count;
    return count;
}
} // namespace

ReopenedProject reopenProject(PluginInstance& plugin, TestHost& host, const std::string& savedState, uint32_t blockFrames)
{
    ReopenedProject seen;
    const auto* state = plugin.extension<clap_plugin_state>(CLAP_EXT_STATE);
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (state == nullptr || params == nullptr)
        return seen;
    const int rescansBefore = host.paramsRescanCount.load();
    host.lastRescanFlags = 0;

    MemoryInputStream in(std::vector<uint8_t>(savedState.begin(), savedState.end()));
    seen.loaded = state->load(plugin.plugin(), in.stream());
    plugin.onMainThread();

    if (plugin.activate(48000.0, 1, blockFrames)) {
        EventList processed;
        EventList noInput, flushed;
        host.onAudioThread([&] {
            if (plugin.startProcessing())
                plugin.process(blockFrames, nullptr, &processed);
            // While active, hosts flush on their audio thread.
            params->flush(plugin.plugin(), noInput.in(), flushed.out());
        });
        plugin.onMainThread();
        seen.parameterValueEvents = countParameterValues(processed) + countParameterValues(flushed);
    }
    seen.rescans = host.paramsRescanCount.load() - rescansBefore;
    seen.rescanFlags = host.lastRescanFlags.load();
    return seen;
}

} // namespace murmex::host
