#pragma once
// One activated Murmex instance driven through the CLAP ABI as the scaling benchmarks drive it:
// 128-frame blocks, its own host, regenerated input, in input mode or on the synthesiser's
// heaviest setting. Shared by murmex-scaling and murmex-ab.
#include "host/Events.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "host/TestHost.h"

#include <clap/ext/params.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace murmex::bench {

using murmex::host::EventList;
using murmex::host::PluginInstance;
using murmex::host::PluginLibrary;
using murmex::host::TestHost;

constexpr uint32_t kBlockFrames = 128;

inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

inline clap_id paramIdByName(const PluginInstance& plugin, const char* name)
{
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (params == nullptr) return CLAP_INVALID_ID;
    const uint32_t count = params->count(plugin.plugin());
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info info{};
        if (params->get_info(plugin.plugin(), i, &info) && std::strcmp(info.name, name) == 0) return info.id;
    }
    return CLAP_INVALID_ID;
}

// One activated instance with its own host, regenerated input for each block. Input mode: a carrier
// (three saws) on the left and a noisy modulator on the right. Synth mode: the factory program 0 an
// instance starts with, six notes held, harmonics 1 and chorus on, the modulator on both inputs.
struct Instance {
    std::unique_ptr<TestHost> host = std::make_unique<TestHost>();
    std::unique_ptr<PluginInstance> plugin;
    double sampleRate = 44100.0;
    bool synth = false;
    double phase[3] = { 0.0, 0.0, 0.0 };
    uint32_t noise = 12345u;

    Instance(const PluginLibrary& library, double rate, bool synthMode) : sampleRate(rate), synth(synthMode)
    {
        plugin = std::make_unique<PluginInstance>(library, *host);
        if (!plugin->valid() || !plugin->init() || !plugin->activate(rate, 1, kBlockFrames) || !plugin->startProcessing()) {
            std::fprintf(stderr, "murmex-scaling: the plug-in did not start\n");
            std::exit(1);
        }
        // nothing is routed to the side-chain: the host marks its silent channels constant
        PluginInstance::Layout layout;
        layout.inputConstantMasks = { 0, ~uint64_t{0} };
        plugin->setLayout(layout);
        EventList in;
        if (synth) {
            in.push(EventList::paramValue(0, paramIdByName(*plugin, "harmonics"), 1.0));
            in.push(EventList::paramValue(0, paramIdByName(*plugin, "chorus"), 1.0));
            for (const int16_t key : { 48, 52, 55, 59, 62, 66 }) in.push(EventList::noteOn(0, 0, key, 0.8));
        } else {
            in.push(EventList::paramValue(0, paramIdByName(*plugin, "inputmode"), 1.0));
        }
        fill();
        plugin->process(kBlockFrames, &in);
    }

    void fill()
    {
        static constexpr double kHz[3] = { 130.81, 196.0, 311.13 };
        auto& carrier = plugin->input(0, 0);
        auto& modulator = plugin->input(0, 1);
        carrier.resize(kBlockFrames);
        modulator.resize(kBlockFrames);
        for (uint32_t j = 0; j < kBlockFrames; ++j) {
            float c = 0.0f;
            for (int k = 0; k < 3; ++k) {
                phase[k] += kHz[k] / sampleRate;
                if (phase[k] >= 1.0) phase[k] -= 1.0;
                c += static_cast<float>(0.2 * (2.0 * phase[k] - 1.0));
            }
            noise = noise * 1664525u + 1013904223u;
            const float n = static_cast<float>(noise >> 8) / 16777216.0f - 0.5f;
            modulator[j] = 0.5f * n * static_cast<float>(0.5 + 0.5 * std::sin(phase[0] * 6.283185307179586));
            carrier[j] = synth ? modulator[j] : c;
        }
    }

    // Processes seconds of audio; returns the CPU seconds spent in the plug-in's process calls. The
    // input is made beforehand and only copied into the ports per block, as a host hands over its
    // buffers, and the clock is read once per run: a thread-CPU clock read per block costs a system
    // call, of the order of the processing of a whole block at these speeds.
    double run(double seconds)
    {
        const auto blocks = static_cast<long>(seconds * sampleRate / kBlockFrames);
        std::vector<float> left, right;
        left.reserve(static_cast<size_t>(blocks) * kBlockFrames);
        right.reserve(static_cast<size_t>(blocks) * kBlockFrames);
        for (long b = 0; b < blocks; ++b) {
            fill();
            left.insert(left.end(), plugin->input(0, 0).begin(), plugin->input(0, 0).end());
            right.insert(right.end(), plugin->input(0, 1).begin(), plugin->input(0, 1).end());
        }
        auto& inLeft = plugin->input(0, 0);
        auto& inRight = plugin->input(0, 1);
        const double start = threadCpuSeconds();
        for (long b = 0; b < blocks; ++b) {
            const size_t at = static_cast<size_t>(b) * kBlockFrames;
            std::copy(left.begin() + static_cast<long>(at), left.begin() + static_cast<long>(at + kBlockFrames), inLeft.begin());
            std::copy(right.begin() + static_cast<long>(at), right.begin() + static_cast<long>(at + kBlockFrames), inRight.begin());
            plugin->process(kBlockFrames);
        }
        return threadCpuSeconds() - start;
    }
};

} // namespace murmex::bench
