#pragma once
// One Murmex instance created in-process through the plug-in factory (the code behind clap_entry),
// driven through the CLAP C ABI with host/'s TestHost. The fuzz targets keep one for the whole run:
// creating an instance builds the framework, the processor and its factory bank, which costs far
// more than one fuzz input.
#include "clap/ClapEntry.h"
#include "host/BlockDriver.h"
#include "host/Events.h"
#include "host/TestHost.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace murmex::fuzz {

inline constexpr double kSampleRateHz = 48000.0;
inline constexpr uint32_t kMaxFrames = 512;

class InProcessPlugin {
public:
    InProcessPlugin()
    {
        const auto& factory = ClapAdapter::juce_clap_plugin_factory;
        plugin = factory.create_plugin(&factory, host.clapHost(), MURMEX_PLUGIN_ID);
        if (plugin == nullptr || !plugin->init(plugin))
            std::abort();
        params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        timer = static_cast<const clap_plugin_timer_support*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        if (params == nullptr || state == nullptr)
            std::abort();
        for (uint32_t i = 0; i < params->count(plugin); ++i) {
            clap_param_info info{};
            params->get_info(plugin, i, &info);
            paramInfos.push_back(info);
        }
    }

    ~InProcessPlugin()
    {
        if (processing)
            plugin->stop_processing(plugin);
        if (active)
            plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }

    InProcessPlugin(const InProcessPlugin&) = delete;
    InProcessPlugin& operator=(const InProcessPlugin&) = delete;

    void startAudio()
    {
        if (!active)
            active = plugin->activate(plugin, kSampleRateHz, 1, kMaxFrames);
        if (active && !processing)
            processing = plugin->start_processing(plugin);
    }

    // One block with separate input and output buffers (main input, side-chain, main output).
    clap_process_status process(uint32_t frames, const host::EventList& in, host::EventList& out,
                                const clap_event_transport* transport = nullptr)
    {
        return blocks.process(plugin, frames, in.in(), out.out(), transport);
    }

    // Delivers the framework's queued messages, as the host's 20 ms timer does.
    void pumpMessages()
    {
        if (timer != nullptr && !host.timerRegistrations.empty())
            timer->on_timer(plugin, host.timerRegistrations.front().id);
        plugin->on_main_thread(plugin);
        host.clearLogs();
    }

    host::TestHost host;
    const clap_plugin* plugin = nullptr;
    const clap_plugin_params* params = nullptr;
    const clap_plugin_state* state = nullptr;
    const clap_plugin_timer_support* timer = nullptr;
    std::vector<clap_param_info> paramInfos;
    host::BlockDriver blocks{kMaxFrames}; // its inputs, outputs and steady time
    bool active = false;
    bool processing = false;
};

// Reads the fuzz input front to back; past its end every read yields 0.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const noexcept { return pos_ >= size_; }
    size_t remaining() const noexcept { return empty() ? 0 : size_ - pos_; }
    uint8_t u8() noexcept { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() noexcept { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() noexcept { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace murmex::fuzz
