// State bytes through the CLAP state extension: load whatever the host hands over (in any read
// pattern, with read errors), then the instance must still save, reload its own save to the same
// bytes, and process finite audio.
#include "InProcessPlugin.h"
#include "host/Streams.h"

#include <cmath>

using murmex::fuzz::InProcessPlugin;

namespace {

InProcessPlugin& plugin()
{
    // Reachable for the whole run, never destroyed: the framework's own statics outlive it otherwise.
    static InProcessPlugin* instance = [] {
        auto* created = new InProcessPlugin();
        created->startAudio();
        return created;
    }();
    return *instance;
}

std::vector<uint8_t> save(InProcessPlugin& p)
{
    murmex::host::MemoryOutputStream out;
    if (!p.state->save(p.plugin, out.stream()))
        std::abort();
    return out.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& p = plugin();
    if (size < 2)
        return 0;
    // The first two bytes choose how the host's stream behaves; the rest is the state.
    const uint8_t readPattern = data[0];
    const uint8_t failAfter = data[1];
    murmex::host::MemoryInputStream in(std::vector<uint8_t>(data + 2, data + size));
    in.maxBytesPerCall = readPattern == 0 ? UINT64_MAX : readPattern;
    if (failAfter >= 0xf0) {
        in.mode = murmex::host::StreamMode::FailAfter;
        in.failAfterCalls = failAfter & 0x0f;
    }
    // A read error still hands what was read to the processor. A load that loads nothing says so
    // and leaves the instance as it was.
    const auto before = save(p);
    if (!p.state->load(p.plugin, in.stream()) && save(p) != before)
        std::abort();

    const auto saved = save(p);
    if (saved.empty())
        std::abort();
    murmex::host::MemoryInputStream again(saved);
    if (!p.state->load(p.plugin, again.stream()))
        std::abort();
    if (save(p) != saved)
        std::abort();

    murmex::host::EventList events;
    murmex::host::EventList out;
    events.push(murmex::host::EventList::noteOn(0, 0, 60, 1.0));
    for (uint32_t i = 0; i < murmex::fuzz::kMaxFrames; ++i) {
        p.blocks.inputs[0][i] = p.blocks.inputs[1][i] = std::sin(0.05f * static_cast<float>(i));
        p.blocks.inputs[2][i] = p.blocks.inputs[3][i] = 0.5f;
    }
    if (p.process(murmex::fuzz::kMaxFrames, events, out) != CLAP_PROCESS_CONTINUE)
        std::abort();
    for (const auto& channel : p.blocks.outputs)
        for (float sample : channel)
            if (!std::isfinite(sample))
                std::abort();
    events.clear();
    events.push(murmex::host::EventList::noteOff(0, 0, 60, 0.0));
    p.process(1, events, out);
    p.pumpMessages();
    return 0;
}
