// Whole-plug-in scaling, through the CLAP ABI as a host sees it, in input mode (or, with --synth, the
// synthesiser on its heaviest setting) with 128-frame blocks:
//   1. one instance at 44.1, 48 and 96 kHz: CPU time per second of audio and the realtime factor
//      (best of several runs, since the machine is shared);
//   2. N instances (default 32) in one process, split over two threads: wall time and the
//      aggregate realtime factor;
//   3. resident memory per extra instance (from /proc/self/statm).
// Usage: murmex-scaling [--plugin PATH] [--instances N] [--seconds S] [--synth]
#include "host/Events.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "host/TestHost.h"

#include <clap/ext/params.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using murmex::host::EventList;
using murmex::host::PluginInstance;
using murmex::host::PluginLibrary;
using murmex::host::TestHost;

namespace {

constexpr uint32_t kBlockFrames = 128;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long sizePages = 0;
    long residentPages = 0;
    statm >> sizePages >> residentPages;
    return static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

clap_id paramIdByName(const PluginInstance& plugin, const char* name)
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

} // namespace

int main(int argc, char** argv)
{
    std::string path = MURMEX_DEFAULT_PLUGIN;
    int instances = 32;
    double seconds = 10.0;
    bool synth = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--synth") synth = true;
        else if (option == "--plugin" && hasValue) path = argv[++i];
        else if (option == "--instances" && hasValue) instances = std::max(1, std::atoi(argv[++i]));
        else if (option == "--seconds" && hasValue) seconds = std::max(0.1, std::atof(argv[++i]));
        else {
            std::fprintf(stderr, "usage: murmex-scaling [--plugin PATH] [--instances N] [--seconds S] [--synth]\n");
            return 2;
        }
    }

    PluginLibrary library;
    if (!library.load(path)) {
        std::fprintf(stderr, "murmex-scaling: cannot load %s\n", path.c_str());
        return 1;
    }

    std::printf("Murmex through CLAP, %s, %u-frame blocks, %.0f s of audio per run\n\n",
                synth ? "synth mode (program 0, six notes, harmonics 1, chorus on)" : "input mode", kBlockFrames, seconds);
    std::printf("| sample rate | CPU per second of audio | realtime factor |\n|---|---|---|\n");
    for (const double rate : { 44100.0, 48000.0, 96000.0 }) {
        Instance one(library, rate, synth);
        double best = 1e9;
        for (int r = 0; r < 3; ++r) best = std::min(best, one.run(seconds));
        std::printf("| %.1f kHz | %.2f ms | %.0fx |\n", rate / 1000.0, 1000.0 * best / seconds, seconds / best);
    }

    const double before = residentMiB();
    std::vector<std::unique_ptr<Instance>> many;
    for (int i = 0; i < instances; ++i) many.push_back(std::make_unique<Instance>(library, 44100.0, synth));
    const double after = residentMiB();

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Like a host's audio thread: each block, every instance this thread owns in turn.
            const auto blocks = static_cast<long>(seconds * 44100.0 / kBlockFrames);
            for (long b = 0; b < blocks; ++b)
                for (int i = t; i < instances; i += 2) {
                    auto& instance = *many[static_cast<std::size_t>(i)];
                    instance.fill();
                    instance.plugin->process(kBlockFrames);
                }
        });
    for (auto& thread : threads) thread.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double afterRun = residentMiB();

    std::printf("\n%d instances at 44.1 kHz on 2 threads: %.2f s wall for %.0f s of audio each; "
                "aggregate %.0fx realtime (%.1f instances' worth of realtime per core)\n",
                instances, wall, seconds, instances * seconds / wall, instances * seconds / wall / 2.0);
    std::printf("resident memory: %.1f MiB before, %.1f MiB with %d more activated instances, %.1f MiB after "
                "processing; %.2f MiB per extra instance\n",
                before, after, instances, afterRun, (afterRun - before) / instances);
    return 0;
}
