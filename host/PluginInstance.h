#pragma once
// One plug-in instance driven through the C ABI: life-cycle helpers, extension look-up, and
// blocks of float audio with host-owned buffers (separate or in place).
#include "host/Events.h"
#include "host/PluginLibrary.h"
#include "host/TestHost.h"

#include <string>
#include <vector>

namespace murmex::host {

class PluginInstance {
public:
    struct Layout {
        std::vector<uint32_t> inputChannels{2, 2}; // one entry per input port
        std::vector<uint32_t> outputChannels{2};   // one entry per output port
        bool inPlace = false; // output port 0 shares input port 0's channel buffers
        // per input port, the channels the host marks constant (every sample equal to the first);
        // ports past the end mark none
        std::vector<uint64_t> inputConstantMasks{};
    };

    // Creates the plug-in with the given id (the factory's first descriptor's id when empty).
    PluginInstance(const PluginLibrary& library, TestHost& host, const std::string& pluginId = {});
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool valid() const noexcept { return plugin_ != nullptr; }
    const clap_plugin* plugin() const noexcept { return plugin_; }

    template <typename T>
    const T* extension(const char* id) const
    {
        if (plugin_ == nullptr || plugin_->get_extension == nullptr)
            return nullptr;
        return static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }

    bool init();
    bool activate(double sampleRate = 48000.0, uint32_t minFrames = 1, uint32_t maxFrames = 1024);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void onMainThread();
    // Destroys the plug-in (again harmless); the destructor does it too.
    void destroy();

    void setLayout(const Layout& layout);
    const Layout& layout() const noexcept { return layout_; }
    // Host buffers, sized by the last process call (or by reserve).
    std::vector<float>& input(uint32_t port, uint32_t channel) { return inputs_.at(port).at(channel); }
    std::vector<float>& output(uint32_t port, uint32_t channel);

    // Runs one block on the calling thread; buffers grow to frames.
    clap_process_status process(uint32_t frames, const EventList* in = nullptr, EventList* out = nullptr,
                                const clap_event_transport* transport = nullptr);

    int64_t steadyTime = 0;

private:
    void prepareBuffers(uint32_t frames);

    const clap_plugin* plugin_ = nullptr;
    TestHost& host_;
    Layout layout_;
    std::vector<std::vector<std::vector<float>>> inputs_;
    std::vector<std::vector<std::vector<float>>> outputs_;
    std::vector<std::vector<float*>> inputPointers_;
    std::vector<std::vector<float*>> outputPointers_;
    std::vector<clap_audio_buffer> inputBuffers_;
    std::vector<clap_audio_buffer> outputBuffers_;
    // every channel the tables point at, and where its samples were then
    struct DescribedChannel {
        std::vector<float>* samples;
        float* data;
    };
    std::vector<DescribedChannel> described_;
    bool portsDescribed_ = false; // the tables above describe layout_'s ports
};

} // namespace murmex::host
