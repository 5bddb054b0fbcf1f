// Realtime factor of the engine alone (audio seconds processed per CPU second at 44.1 kHz). The
// argument is the run length: 1 drives process() one sample frame at a time; longer runs go through
// processBlock(), as the processor drives the engine between note events.

#include "EngineBenchSetup.h"

#include <benchmark/benchmark.h>

namespace {

using namespace murmex_bench;

constexpr int kFramesPerIteration = 4096;

void runEngine(benchmark::State& state, Setting setting)
{
    enableFlushToZero();
    static const Material material;
    VocoderEngine engine;
    setUp(engine, setting);
    const int runFrames = int(state.range(0));
    std::vector<float> a(static_cast<size_t>(runFrames)), b(static_cast<size_t>(runFrames));
    int position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerIteration; i += runFrames) {
            runFramesThrough(engine, material, position, runFrames, a.data(), b.data());
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            position = (position + runFrames) & (kMaterialFrames - 1);
        }
    }
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * kFramesPerIteration / kRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_InputMode(benchmark::State& state) { runEngine(state, Setting::InputMode); }
void BM_Program0SixNotes(benchmark::State& state) { runEngine(state, Setting::ProgramZeroSixNotes); }
void BM_Program0SixNotesHarmonicsChorus(benchmark::State& state)
{
    runEngine(state, Setting::ProgramZeroSixNotesHarmonicsChorus);
}

} // namespace

BENCHMARK(BM_InputMode)->Arg(1)->Arg(kBlockRunFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program0SixNotes)->Arg(1)->Arg(kBlockRunFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program0SixNotesHarmonicsChorus)->Arg(1)->Arg(kBlockRunFrames)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
