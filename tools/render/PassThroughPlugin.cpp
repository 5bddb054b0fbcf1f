// A reference CLAP plug-in: its stereo input leaves its stereo output unchanged, delayed by the
// latency it reports. The delay (parameter "latency", whole frames) is fixed at activation.
#include "clap_ext_missing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr const char* kLatencyId = "latency";
// Bounds each delay line to 65536 floats, 256 KiB per channel.
constexpr double kMaxLatencyFrames = 65536.0;

// The same 31·h + c hash of the ID that Murmex uses for its parameter ids.
constexpr clap_id hashId(const char* text)
{
    // Unsigned arithmetic wraps on overflow, so a long text still hashes predictably. For "ab" the
    // hash goes 0, 97, then 31 * 97 + 98 = 3105.
    clap_id hash = 0;
    for (; *text != '\0'; ++text)
        hash = 31u * hash + static_cast<unsigned char>(*text);
    return hash;
}
constexpr clap_id kLatencyParamId = hashId(kLatencyId);

// The null entry ends the list; a host reads on until it meets it.
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_UTILITY, nullptr};

const clap_plugin_descriptor kDescriptor = {
    CLAP_VERSION_INIT, "com.quorvane.murmex.passthrough", "Murmex pass-through", "Quorvane", "", "", "", "1.0.0",
    "Copies its input to its output, delayed by the latency it reports", kFeatures};

// One plug-in instance. The clap_plugin handed to the host lives inside it and its plugin_data
// points back here, so a callback finds its state through of().
struct PassThrough {
    clap_plugin plugin{};
    double latencyParam = 0.0;     // [main-thread] the parameter's value
    uint32_t latencyFrames = 0;    // fixed while active
    // Ring buffers, one per channel, each latencyFrames long once activated.
    std::vector<float> delayLine[2];
    // Shared by both channels: the slot with the oldest sample, which is the next to be read and
    // overwritten.
    size_t writeIndex = 0;

    static PassThrough& of(const clap_plugin* p) { return *static_cast<PassThrough*>(p->plugin_data); }
};

void applyParamEvents(PassThrough& self, const clap_input_events* in)
{
    if (in == nullptr)
        return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) {
        const clap_event_header* header = in->get(in, i);
        // The cast below holds only for a parameter value event of the core space, so both fields
        // are checked first.
        if (header->space_id != CLAP_CORE_EVENT_SPACE_ID || header->type != CLAP_EVENT_PARAM_VALUE)
            continue;
        const auto* event = reinterpret_cast<const clap_event_param_value*>(header);
        // 100.6 is stored as 101 and -5 as 0, which keeps the later conversion to uint32_t in
        // range.
        if (event->param_id == kLatencyParamId)
            self.latencyParam = std::clamp(std::round(event->value), 0.0, kMaxLatencyFrames);
    }
}

bool CLAP_ABI init(const clap_plugin*) { return true; }
void CLAP_ABI destroy(const clap_plugin* p) { delete &PassThrough::of(p); }

bool CLAP_ABI activate(const clap_plugin* p, double, uint32_t, uint32_t)
{
    auto& self = PassThrough::of(p);
    // Copied once here so that the buffer length, the reported latency and the processing agree
    // until the next activation, whatever paramsFlush stores meanwhile.
    self.latencyFrames = static_cast<uint32_t>(self.latencyParam);
    for (auto& line : self.delayLine)
        line.assign(self.latencyFrames, 0.0f);
    self.writeIndex = 0;
    return true;
}
void CLAP_ABI deactivate(const clap_plugin*) {}
bool CLAP_ABI startProcessing(const clap_plugin*) { return true; }
void CLAP_ABI stopProcessing(const clap_plugin*) {}
void CLAP_ABI reset(const clap_plugin* p)
{
    // writeIndex can stay where it is: with every slot zero, the delay is the same from any
    // starting slot.
    auto& self = PassThrough::of(p);
    for (auto& line : self.delayLine)
        std::fill(line.begin(), line.end(), 0.0f);
}

clap_process_status CLAP_ABI process(const clap_plugin* p, const clap_process* process)
{
    auto& self = PassThrough::of(p);
    if (process->audio_inputs_count < 1 || process->audio_outputs_count < 1)
        return CLAP_PROCESS_ERROR;
    const clap_audio_buffer& in = process->audio_inputs[0];
    const clap_audio_buffer& out = process->audio_outputs[0];
    const uint32_t channels = std::min({in.channel_count, out.channel_count, 2u});
    const uint32_t frames = process->frames_count;
    for (uint32_t c = 0; c < channels; ++c) {
        const float* source = in.data32[c];
        float* target = out.data32[c];
        // Without a delay the line is empty and indexing it would be out of bounds, so the samples
        // are copied directly. memcpy must not get overlapping buffers, hence the test for
        // in-place processing.
        if (self.latencyFrames == 0) {
            if (target != source)
                std::memcpy(target, source, frames * sizeof(float));
            continue;
        }
        auto& line = self.delayLine[c];
        size_t index = self.writeIndex;
        for (uint32_t f = 0; f < frames; ++f) {
            // The old slot and source[f] are both read before target[f] is written, so source and
            // target may be the same buffer. With a latency of 3 and a cleared line, a block of 5
            // yields three zeros and then the first two input samples.
            const float delayed = line[index];
            line[index] = source[f];
            target[f] = delayed;
            if (++index == line.size())
                index = 0;
        }
    }
    // Moved on once per block, after both channels have used the same start. With a latency of 3,
    // 5 frames from slot 0 leave it at 5 % 3 = 2. The test avoids a division by zero.
    if (self.latencyFrames > 0)
        self.writeIndex = (self.writeIndex + frames) % self.latencyFrames;
    return CLAP_PROCESS_CONTINUE;
}

void CLAP_ABI onMainThread(const clap_plugin*) {}

// ---- extensions ------------------------------------------------------------------------------

uint32_t CLAP_ABI portsCount(const clap_plugin*, bool) { return 1; }
bool CLAP_ABI portsGet(const clap_plugin*, uint32_t index, bool isInput, clap_audio_port_info* info)
{
    if (index != 0)
        return false;
    info->id = isInput ? 0 : 1;
    std::snprintf(info->name, sizeof(info->name), "%s", isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // Gives the id of the opposite port, 1 for the input and 0 for the output, so a host may use
    // one buffer for both.
    info->in_place_pair = isInput ? 1 : 0;
    return true;
}
const clap_plugin_audio_ports kAudioPorts = {portsCount, portsGet};

// Reports the activated delay, not the parameter, so a new value shows only after the next
// activation.
uint32_t CLAP_ABI latencyGet(const clap_plugin* p) { return PassThrough::of(p).latencyFrames; }
const clap_plugin_latency kLatency = {latencyGet};

uint32_t CLAP_ABI paramsCount(const clap_plugin*) { return 1; }
bool CLAP_ABI paramsInfo(const clap_plugin*, uint32_t index, clap_param_info* info)
{
    if (index != 0)
        return false;
    *info = clap_param_info{};
    info->id = kLatencyParamId;
    info->flags = CLAP_PARAM_IS_STEPPED;
    std::snprintf(info->name, sizeof(info->name), "%s", kLatencyId);
    info->min_value = 0.0;
    info->max_value = kMaxLatencyFrames;
    info->default_value = 0.0;
    return true;
}
bool CLAP_ABI paramsValue(const clap_plugin* p, clap_id id, double* value)
{
    if (id != kLatencyParamId)
        return false;
    *value = PassThrough::of(p).latencyParam;
    return true;
}
bool CLAP_ABI paramsValueToText(const clap_plugin*, clap_id id, double value, char* display, uint32_t size)
{
    if (id != kLatencyParamId || display == nullptr || size == 0)
        return false;
    std::snprintf(display, size, "%.0f frames", value);
    return true;
}
bool CLAP_ABI paramsTextToValue(const clap_plugin*, clap_id id, const char* display, double* value)
{
    // strtod stops at the first character that is not part of a number, so the "480 frames"
    // written by paramsValueToText reads back as 480.
    if (id != kLatencyParamId || display == nullptr)
        return false;
    *value = std::strtod(display, nullptr);
    return true;
}
void CLAP_ABI paramsFlush(const clap_plugin* p, const clap_input_events* in, const clap_output_events*)
{
    applyParamEvents(PassThrough::of(p), in);
}
const clap_plugin_params kParams = {paramsCount, paramsInfo, paramsValue, paramsValueToText, paramsTextToValue, paramsFlush};

const void* CLAP_ABI getExtension(const clap_plugin*, const char* id)
{
    // The tables returned are constants of the library, so the pointers stay valid while it is
    // loaded.
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0)
        return &kLatency;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &kParams;
    return nullptr;
}

// ---- factory and entry -----------------------------------------------------------------------

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory*) { return 1; }
const clap_plugin_descriptor* CLAP_ABI factoryDescriptor(const clap_plugin_factory*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}
const clap_plugin* CLAP_ABI factoryCreate(const clap_plugin_factory*, const clap_host*, const char* id)
{
    if (id == nullptr || std::strcmp(id, kDescriptor.id) != 0)
        return nullptr;
    // A failed allocation returns null instead of throwing through the C interface. The object
    // lives until the host calls destroy, which deletes it.
    auto* self = new (std::nothrow) PassThrough;
    if (self == nullptr)
        return nullptr;
    self->plugin = {&kDescriptor, self, init, destroy, activate, deactivate, startProcessing, stopProcessing,
                    reset, process, getExtension, onMainThread};
    return &self->plugin;
}
const clap_plugin_factory kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit() {}
const void* CLAP_ABI entryGetFactory(const char* id)
{
    return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

} // namespace

// Has C linkage and sits outside the unnamed namespace because a host looks this symbol up by
// name.
extern "C" CLAP_EXPORT const clap_plugin_entry clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit, entryGetFactory};
