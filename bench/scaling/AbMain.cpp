// Two builds of the plug-in side by side in one process, through the CLAP ABI, for a comparison that
// a shared, noisy machine cannot spoil as easily as two separate runs: the builds take turns on
// short runs of the same material (1 s of audio each, in 128-frame blocks; the order swaps every
// round), so a busy spell of the machine falls on both alike, and the result is the median of the
// per-round ratios of their CPU times.
// Usage: murmex-ab --plugin A.clap --plugin B.clap [--synth] [--rate HZ] [--rounds N] [--seconds S]
#include "ScalingInstance.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using murmex::bench::Instance;
using murmex::host::PluginLibrary;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    bool synth = false;
    double rate = 44100.0;
    int rounds = 40;
    double seconds = 1.0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--synth") synth = true;
        else if (option == "--plugin" && hasValue) paths.push_back(argv[++i]);
        else if (option == "--rate" && hasValue) rate = std::max(8000.0, std::atof(argv[++i]));
        else if (option == "--rounds" && hasValue) rounds = std::max(1, std::atoi(argv[++i]));
        else if (option == "--seconds" && hasValue) seconds = std::max(0.1, std::atof(argv[++i]));
        else {
            paths.clear();
            break;
        }
    }
    if (paths.size() != 2) {
        std::fprintf(stderr, "usage: murmex-ab --plugin A.clap --plugin B.clap [--synth] [--rate HZ] [--rounds N] [--seconds S]\n");
        return 2;
    }

    // Each build's own copy of the framework and engine: the libraries are opened side by side.
    PluginLibrary libraries[2];
    std::unique_ptr<Instance> instances[2];
    for (int k = 0; k < 2; ++k) {
        if (!libraries[k].load(paths[size_t(k)])) {
            std::fprintf(stderr, "murmex-ab: cannot load %s: %s\n", paths[size_t(k)].c_str(), libraries[k].error().c_str());
            return 1;
        }
        instances[k] = std::make_unique<Instance>(libraries[k], rate, synth);
    }
    for (auto& instance : instances) instance->run(seconds); // warm up both before anything counts

    std::vector<double> times[2], ratios;
    for (int r = 0; r < rounds; ++r) {
        double t[2];
        for (int turn = 0; turn < 2; ++turn) {
            const int k = (r + turn) % 2;
            t[k] = instances[k]->run(seconds);
        }
        times[0].push_back(t[0]);
        times[1].push_back(t[1]);
        ratios.push_back(t[1] / t[0]);
    }

    std::printf("Murmex through CLAP, %s, %.1f kHz, 128-frame blocks: %d rounds of %.1f s of audio each, "
                "taking turns\n\n",
                synth ? "synth mode (program 0, six notes, harmonics 1, chorus on)" : "input mode", rate / 1000.0, rounds,
                seconds);
    std::printf("| build | realtime factor, median round | best round |\n|---|---|---|\n");
    for (int k = 0; k < 2; ++k)
        std::printf("| %c: %s | %.0fx | %.0fx |\n", 'A' + k, paths[size_t(k)].c_str(), seconds / median(times[k]),
                    seconds / *std::min_element(times[k].begin(), times[k].end()));
    const double ratio = median(ratios);
    std::printf("\nB's CPU time over A's, median of the rounds: %.3f (B %s by %.1f %%)\n", ratio,
                ratio <= 1.0 ? "faster" : "slower", 100.0 * std::abs(1.0 / ratio - 1.0));
    return 0;
}
