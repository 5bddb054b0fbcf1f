// Realtime factor of the engine alone (audio seconds processed per CPU second at 44.1 kHz),
// driven one sample frame at a time as the processor drives it.

#include "EngineBenchSetup.h"

#include <benchmark/benchmark.h>

namespace {

using namespace murmex_bench;

// Measures engine speed by feeding the shared material through a freshly set-up engine inside
// Google Benchmark's timed loop, either frame by frame or in blocks. Each registered function
// picks a setting and passes it to one of two runners, which set the floating-point mode, build
// the engine and then loop. Both runners process the same number of frames per iteration, so their
// times compare directly.
constexpr int kFramesPerIteration = 4096;

void runEngine(benchmark::State& state, Setting setting)
{
    enableFlushToZero();
    // Static, so the noise and sine table is built once and not again each time the library calls
    // the function with another iteration count.
    static const Material material;
    VocoderEngine engine;
    setUp(engine, setting);
    int position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerIteration; ++i) {
            // Copies, because the engine gets writable pointers and the material must stay
            // unchanged for the next pass.
            float a = material.left[size_t(position)];
            float b = material.right[size_t(position)];
            engine.process(&a, &b);
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            // The mask wraps only because kMaterialFrames is a power of two: 65535 + 1 becomes 0.
            position = (position + 1) & (kMaterialFrames - 1);
        }
    }
    // One iteration is 4096 / 44100, about 0.093 s of audio; kIsRate divides the total by the
    // elapsed CPU time.
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * kFramesPerIteration / kRate,
                                                    benchmark::Counter::kIsRate);
}

// The same in runs of 128 frames through processBlock, as the processor drives it at that block size.
void runEngineInBlocks(benchmark::State& state, Setting setting)
{
    // Must divide both kFramesPerIteration (32 blocks) and kMaterialFrames (512 blocks); otherwise
    // the frame count in the counter would be wrong and reads could pass the end of the material.
    constexpr int kBlockFrames = 128;
    enableFlushToZero();
    static const Material material;
    VocoderEngine engine;
    setUp(engine, setting);
    float left[kBlockFrames];
    float right[kBlockFrames];
    int position = 0;
    for (auto _ : state) {
        for (int i = 0; i < kFramesPerIteration; i += kBlockFrames) {
            for (int j = 0; j < kBlockFrames; ++j) {
                // No mask is needed per sample: the last block starts at 65408 and ends at 65535.
                left[j] = material.left[size_t(position + j)];
                right[j] = material.right[size_t(position + j)];
            }
            engine.processBlock(left, right, kBlockFrames);
            benchmark::DoNotOptimize(left);
            benchmark::DoNotOptimize(right);
            position = (position + kBlockFrames) & (kMaterialFrames - 1);
        }
    }
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * kFramesPerIteration / kRate,
                                                    benchmark::Counter::kIsRate);
}

void BM_InputMode(benchmark::State& state) { runEngine(state, Setting::InputMode); }
void BM_InputModeBlocks128(benchmark::State& state) { runEngineInBlocks(state, Setting::InputMode); }
void BM_Program0SixNotes(benchmark::State& state) { runEngine(state, Setting::ProgramZeroSixNotes); }
void BM_Program0SixNotesHarmonicsChorus(benchmark::State& state)
{
    runEngine(state, Setting::ProgramZeroSixNotesHarmonicsChorus);
}
void BM_Program0SixNotesBlocks128(benchmark::State& state) { runEngineInBlocks(state, Setting::ProgramZeroSixNotes); }
void BM_Program0SixNotesHarmonicsChorusBlocks128(benchmark::State& state)
{
    runEngineInBlocks(state, Setting::ProgramZeroSixNotesHarmonicsChorus);
}

} // namespace

// The unit affects only the printed time per 4096-frame iteration, not the realtime counter.
BENCHMARK(BM_InputMode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputModeBlocks128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program0SixNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program0SixNotesHarmonicsChorus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program0SixNotesBlocks128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Program0SixNotesHarmonicsChorusBlocks128)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
