// Whole-plug-in scaling, through the CLAP ABI as a host sees it, in input mode (or, with --synth, the
// synthesiser on its heaviest setting) with 128-frame blocks:
//   1. one instance at 44.1, 48 and 96 kHz: CPU time per second of audio and the realtime factor
//      (best of several runs, since the machine is shared);
//   2. N instances (default 32) in one process, split over two threads: wall time and the
//      aggregate realtime factor;
//   3. resident memory per extra instance (from /proc/self/statm).
// Usage: murmex-scaling [--plugin PATH] [--instances N] [--seconds S] [--synth]
#include "ScalingInstance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using murmex::bench::Instance;
using murmex::bench::kBlockFrames;
using murmex::host::PluginLibrary;

namespace {

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long sizePages = 0;
    long residentPages = 0;
    statm >> sizePages >> residentPages;
    return static_cast<double>(residentPages) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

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
