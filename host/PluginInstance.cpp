/*
 * Owns one plug-in created from a library's factory and drives it through the CLAP ABI with
 * channel buffers it also owns. The layout sets the ports; process() sizes and describes them when
 * needed, then hands the plug-in one block. After construction the calls follow CLAP's order:
 * init, activate, startProcessing, then process.
 */
#include "host/PluginInstance.h"

namespace murmex::host {

PluginInstance::PluginInstance(const PluginLibrary& library, TestHost& host, const std::string& pluginId) : host_(host)
{
    const auto* factory = library.factory();
    if (factory == nullptr)
        return;
    std::string id = pluginId;
    if (id.empty() && factory->get_plugin_count(factory) > 0)
        id = factory->get_plugin_descriptor(factory, 0)->id;
    // The plug-in may call this host until it is destroyed, so the host must outlive the instance.
    plugin_ = factory->create_plugin(factory, host.clapHost(), id.c_str());
    setLayout(Layout{});
}

PluginInstance::~PluginInstance() { destroy(); }

bool PluginInstance::init() { return plugin_ != nullptr && plugin_->init(plugin_); }

// From here on the calls use plugin_ unchecked; only init() and destroy() accept a null one.
bool PluginInstance::activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    return plugin_->activate(plugin_, sampleRate, minFrames, maxFrames);
}

void PluginInstance::deactivate() { plugin_->deactivate(plugin_); }

bool PluginInstance::startProcessing() { return plugin_->start_processing(plugin_); }

void PluginInstance::stopProcessing() { plugin_->stop_processing(plugin_); }

void PluginInstance::onMainThread() { plugin_->on_main_thread(plugin_); }

void PluginInstance::destroy()
{
    if (plugin_ != nullptr)
        plugin_->destroy(plugin_);
    // Clearing the pointer makes a second call do nothing, so the destructor can follow an
    // explicit destroy().
    plugin_ = nullptr;
}

void PluginInstance::setLayout(const Layout& layout)
{
    layout_ = layout;
    // This must be cleared whenever the channels are replaced, because described_ still points at
    // the old ones and prepareBuffers would otherwise read through them. The new channels stay
    // empty until the next block sizes them.
    portsDescribed_ = false; // the next block describes the new ports
    inputs_.assign(layout.inputChannels.size(), {});
    for (size_t p = 0; p < inputs_.size(); ++p)
        inputs_[p].assign(layout.inputChannels[p], {});
    outputs_.assign(layout.outputChannels.size(), {});
    for (size_t p = 0; p < outputs_.size(); ++p)
        outputs_[p].assign(layout.outputChannels[p], {});
}

std::vector<float>& PluginInstance::output(uint32_t port, uint32_t channel)
{
    // In place, output port 0 shares the input's samples as far as the input has channels. With
    // one input channel and two outputs, channel 0 is shared and channel 1 has its own buffer.
    if (layout_.inPlace && port == 0 && !inputs_.empty() && channel < inputs_[0].size())
        return inputs_[0][channel];
    return outputs_.at(port).at(channel);
}

// Sizes the channels to frames and points the ports at them. The pointer tables are rebuilt only
// when a channel is too short or moved, or the layout changed, as a host keeps its port
// descriptions from block to block instead of building them in its audio callback.
void PluginInstance::prepareBuffers(uint32_t frames)
{
    if (portsDescribed_) {
        bool current = true;
        // A longer channel still fits, so a 64-frame block after a 256-frame one reuses the
        // tables. The address is compared too, since a caller may have resized or reassigned a
        // channel and moved its samples.
        for (const auto& channel : described_)
            current = current && channel.samples->size() >= frames && channel.samples->data() == channel.data;
        if (current)
            return;
    }

    described_.clear();
    inputPointers_.assign(inputs_.size(), {});
    inputBuffers_.assign(inputs_.size(), clap_audio_buffer{});
    for (size_t p = 0; p < inputs_.size(); ++p) {
        for (auto& channel : inputs_[p]) {
            if (channel.size() < frames)
                channel.resize(frames, 0.0f);
            inputPointers_[p].push_back(channel.data());
            described_.push_back({&channel, channel.data()});
        }
        // Taken only after all channels are added, because push_back can move the pointer table.
        // Ports beyond the end of the mask list keep a mask of 0.
        inputBuffers_[p].data32 = inputPointers_[p].data();
        inputBuffers_[p].channel_count = static_cast<uint32_t>(inputPointers_[p].size());
        if (p < layout_.inputConstantMasks.size())
            inputBuffers_[p].constant_mask = layout_.inputConstantMasks[p];
    }
    outputPointers_.assign(outputs_.size(), {});
    outputBuffers_.assign(outputs_.size(), clap_audio_buffer{});
    for (size_t p = 0; p < outputs_.size(); ++p) {
        for (uint32_t c = 0; c < outputs_[p].size(); ++c) {
            // In-place channels were already sized by the input loop, so the resize below cannot
            // move samples whose address the input table holds.
            auto& channel = output(static_cast<uint32_t>(p), c);
            if (channel.size() < frames)
                channel.resize(frames, 0.0f);
            outputPointers_[p].push_back(channel.data());
            described_.push_back({&channel, channel.data()});
        }
        outputBuffers_[p].data32 = outputPointers_[p].data();
        outputBuffers_[p].channel_count = static_cast<uint32_t>(outputPointers_[p].size());
    }
    portsDescribed_ = true;
}

clap_process_status PluginInstance::process(uint32_t frames, const EventList* in, EventList* out,
                                            const clap_event_transport* transport)
{
    // Shared by all instances and only ever read, as nothing is pushed to it.
    static EventList emptyIn;
    // Catches output events when the caller gives no list; they are dropped on return.
    EventList localOut;
    prepareBuffers(frames);
    clap_process p{};
    p.steady_time = steadyTime;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = inputBuffers_.data();
    p.audio_outputs = outputBuffers_.data();
    p.audio_inputs_count = static_cast<uint32_t>(inputBuffers_.size());
    p.audio_outputs_count = static_cast<uint32_t>(outputBuffers_.size());
    p.in_events = in != nullptr ? in->in() : emptyIn.in();
    p.out_events = out != nullptr ? out->out() : localOut.out();
    const auto status = plugin_->process(plugin_, &p);
    // Advances after the call, so the plug-in sees the time of the block's first frame: 0, 128,
    // 256 for 128-frame blocks starting from 0.
    steadyTime += frames;
    return status;
}

} // namespace murmex::host
