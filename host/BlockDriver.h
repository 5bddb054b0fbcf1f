#pragma once
// Blocks through the C ABI with buffers and event lists that are all allocated before the block:
// nothing is allocated while the plug-in processes (the real-time-safety counters rely on it, and the
// fuzz targets and the soak call it millions of times). Main input, side-chain and main output, two
// channels each, separate buffers.
#include "host/Events.h"

#include <array>
#include <cstdint>
#include <vector>

namespace murmex::host {

// An output event list that never allocates: it keeps the count and drops the events.
class DiscardingOutputEvents {
public:
    DiscardingOutputEvents() { list_.ctx = this, list_.try_push = tryPush; }
    const clap_output_events* out() const noexcept { return &list_; }
    uint64_t pushed = 0;

private:
    static bool CLAP_ABI tryPush(const clap_output_events* list, const clap_event_header*)
    {
        ++static_cast<DiscardingOutputEvents*>(list->ctx)->pushed;
        return true;
    }
    clap_output_events list_{};
};

class BlockDriver {
public:
    explicit BlockDriver(uint32_t maxFrames)
    {
        for (auto& channel : inputs)
            channel.assign(maxFrames, 0.0f);
        for (auto& channel : outputs)
            channel.assign(maxFrames, 0.0f);
        mainIn_ = {inputs[0].data(), inputs[1].data()};
        sideIn_ = {inputs[2].data(), inputs[3].data()};
        mainOut_ = {outputs[0].data(), outputs[1].data()};
        audioIn_[0].data32 = mainIn_.data();
        audioIn_[0].channel_count = 2;
        audioIn_[1].data32 = sideIn_.data();
        audioIn_[1].channel_count = 2;
        audioOut_[0].data32 = mainOut_.data();
        audioOut_[0].channel_count = 2;
    }

    // Output events go to outEvents.
    clap_process_status process(const clap_plugin* plugin, uint32_t frames, const EventList& in) noexcept
    {
        return process(plugin, frames, in.in(), outEvents.out(), nullptr);
    }

    clap_process_status process(const clap_plugin* plugin, uint32_t frames, const clap_input_events* in,
                                const clap_output_events* out, const clap_event_transport* transport) noexcept
    {
        clap_process p{};
        p.steady_time = steadyTime;
        p.frames_count = frames;
        p.audio_inputs = audioIn_;
        p.audio_inputs_count = 2;
        p.audio_outputs = audioOut_;
        p.audio_outputs_count = 1;
        p.transport = transport;
        p.in_events = in;
        p.out_events = out;
        steadyTime += frames;
        return plugin->process(plugin, &p);
    }

    std::array<std::vector<float>, 4> inputs;  // main L/R, side-chain L/R
    std::array<std::vector<float>, 2> outputs; // main L/R
    DiscardingOutputEvents outEvents;
    int64_t steadyTime = 0;

private:
    std::array<float*, 2> mainIn_{};
    std::array<float*, 2> sideIn_{};
    std::array<float*, 2> mainOut_{};
    clap_audio_buffer audioIn_[2]{};
    clap_audio_buffer audioOut_[1]{};
};

} // namespace murmex::host
