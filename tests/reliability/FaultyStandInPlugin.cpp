// A CLAP plug-in that makes, on purpose and inside process(), the faults the audio-thread counters
// are there to catch, each in the situation where a plug-in typically makes it:
// - every thread's first block touches a thread-local of this dynamically loaded library, which the
//   C library allocates on that thread's first use;
// - the first block after an activation at a rate other than the one it was prepared for prepares
//   again there: it takes a mutex and sleeps a microsecond (waiting for a worker, say);
// - a MIDI program change takes the mutex (a notification to listeners);
// - the first block after a state load throws and catches an exception (a parse);
// - a block with more MIDI messages than it reserved room for grows its list of them.
// Otherwise it copies its main input to its output. Only the tests load it.
#include "clap_ext_missing.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <time.h>
#include <vector>

namespace {

constexpr double kPreparedRateAtCreation = 44100.0;
constexpr size_t kReservedMidiBytes = 256;

// The library's own thread-local, in the general-dynamic model that code in a shared object gets.
// It is larger than the static TLS space the C library keeps spare for libraries opened later (on
// aarch64 a small one is placed there and never allocated), so its first use on a thread
// allocates on every architecture.
struct ThreadBlocks {
    int count = 0;
    char spare[16384] = {};
};
thread_local ThreadBlocks blocksOnThisThread;

struct StandIn {
    clap_plugin plugin{};
    double activatedRate = 0.0;
    double preparedRate = kPreparedRateAtCreation;
    bool stateJustLoaded = false;
    int lastThreadBlockCount = 0;
    std::mutex settingsLock;
    std::vector<uint8_t> blockMidi; // the block's MIDI bytes

    StandIn() { blockMidi.reserve(kReservedMidiBytes); }

    static StandIn& of(const clap_plugin* p) { return *static_cast<StandIn*>(p->plugin_data); }
};

const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};
const clap_plugin_descriptor kDescriptor = {CLAP_VERSION_INIT, "com.quorvane.murmex.faulty-stand-in", "Faulty stand-in", "Quorvane", "",
                                            "", "", "1.0.0", "Makes the audio-thread faults the tests must catch", kFeatures};

bool CLAP_ABI init(const clap_plugin*) { return true; }
void CLAP_ABI destroy(const clap_plugin* p) { delete &StandIn::of(p); }
bool CLAP_ABI activate(const clap_plugin* p, double sampleRate, uint32_t, uint32_t)
{
    StandIn::of(p).activatedRate = sampleRate;
    return true;
}
void CLAP_ABI deactivate(const clap_plugin*) {}
bool CLAP_ABI startProcessing(const clap_plugin*) { return true; }
void CLAP_ABI stopProcessing(const clap_plugin*) {}
void CLAP_ABI reset(const clap_plugin*) {}
void CLAP_ABI onMainThread(const clap_plugin*) {}

clap_process_status CLAP_ABI process(const clap_plugin* p, const clap_process* process)
{
    auto& self = StandIn::of(p);
    self.lastThreadBlockCount = ++blocksOnThisThread.count;

    if (self.activatedRate != self.preparedRate) {
        const std::lock_guard<std::mutex> lock(self.settingsLock);
        const timespec workerWait{0, 1000};
        nanosleep(&workerWait, nullptr);
        self.preparedRate = self.activatedRate;
    }
    const uint32_t count = process->in_events != nullptr ? process->in_events->size(process->in_events) : 0;
    self.blockMidi.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const auto* header = process->in_events->get(process->in_events, i);
        if (header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_MIDI)
            continue;
        const auto* midi = reinterpret_cast<const clap_event_midi*>(header);
        self.blockMidi.insert(self.blockMidi.end(), midi->data, midi->data + 3);
        if ((midi->data[0] & 0xf0) == 0xc0) {
            const std::lock_guard<std::mutex> lock(self.settingsLock);
        }
    }
    if (self.stateJustLoaded) {
        self.stateJustLoaded = false;
        try {
            throw self.lastThreadBlockCount;
        } catch (int) {
        }
    }

    if (process->audio_inputs_count > 0 && process->audio_outputs_count > 0) {
        const auto& in = process->audio_inputs[0];
        const auto& out = process->audio_outputs[0];
        for (uint32_t c = 0; c < std::min(in.channel_count, out.channel_count); ++c)
            std::memcpy(out.data32[c], in.data32[c], sizeof(float) * process->frames_count);
    }
    return CLAP_PROCESS_CONTINUE;
}

uint32_t CLAP_ABI portsCount(const clap_plugin*, bool isInput) { return isInput ? 2 : 1; }
bool CLAP_ABI portsGet(const clap_plugin*, uint32_t index, bool isInput, clap_audio_port_info* info)
{
    if (index >= (isInput ? 2u : 1u))
        return false;
    *info = clap_audio_port_info{};
    info->id = isInput ? 10 + index : 1;
    std::strcpy(info->name, index == 0 ? "Main" : "Sidechain");
    info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports kAudioPorts = {portsCount, portsGet};

bool CLAP_ABI stateSave(const clap_plugin*, const clap_ostream* stream)
{
    const char byte = 1;
    return stream->write(stream, &byte, 1) == 1;
}
bool CLAP_ABI stateLoad(const clap_plugin* p, const clap_istream* stream)
{
    char byte = 0;
    while (stream->read(stream, &byte, 1) == 1) {
    }
    StandIn::of(p).stateJustLoaded = true;
    return true;
}
const clap_plugin_state kState = {stateSave, stateLoad};

const void* CLAP_ABI getExtension(const clap_plugin*, const char* id)
{
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0)
        return &kState;
    return nullptr;
}

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory*) { return 1; }
const clap_plugin_descriptor* CLAP_ABI factoryDescriptor(const clap_plugin_factory*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin* CLAP_ABI factoryCreate(const clap_plugin_factory*, const clap_host*, const char* id)
{
    if (id == nullptr || std::strcmp(id, kDescriptor.id) != 0)
        return nullptr;
    auto* self = new StandIn;
    self->plugin = {&kDescriptor, self, init, destroy, activate, deactivate, startProcessing, stopProcessing, reset, process,
                    getExtension, onMainThread};
    return &self->plugin;
}
const clap_plugin_factory kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit() {}
const void* CLAP_ABI entryFactory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }

} // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryFactory};
