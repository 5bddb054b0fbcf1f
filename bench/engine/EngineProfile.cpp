// Fixed-length run of one benchmark setting, for instruction counts under callgrind:
//   valgrind --tool=callgrind murmex_engine_profile <0|1|2> [seconds] [block]
// 0 = input mode, 1 = program 0 with six notes, 2 = the same with harmonics 1 and chorus on.
// Without a block size the engine runs one frame per call, as the benchmark drives it; with one,
// in runs of that many frames through processBlock, as the processor drives it.

#include "EngineBenchSetup.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace murmex_bench;

int main(int argc, char** argv)
{
    const int setting = argc > 1 ? std::atoi(argv[1]) : 0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    enableFlushToZero();
    const Material material;
    static VocoderEngine engine;
    setUp(engine, Setting(setting < 0 || setting > 2 ? 0 : setting));
    const long frames = long(seconds * double(kRate));
    const int block = argc > 3 ? std::atoi(argv[3]) : 0;
    double sum = 0.0;
    if (block > 0 && block <= kMaterialFrames) {
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        for (long n = 0; n + block <= frames; n += block) {
            for (int j = 0; j < block; ++j) {
                left[size_t(j)] = material.left[size_t((n + j) & (kMaterialFrames - 1))];
                right[size_t(j)] = material.right[size_t((n + j) & (kMaterialFrames - 1))];
            }
            engine.processBlock(left.data(), right.data(), block);
            for (int j = 0; j < block; ++j) sum += double(left[size_t(j)]) + double(right[size_t(j)]);
        }
        std::printf("%ld frames in blocks of %d, checksum %.9g\n", frames, block, sum);
        return 0;
    }
    for (long n = 0; n < frames; ++n) {
        float a = material.left[size_t(n & (kMaterialFrames - 1))];
        float b = material.right[size_t(n & (kMaterialFrames - 1))];
        engine.process(&a, &b);
        sum += double(a) + double(b);
    }
    std::printf("%ld frames, checksum %.9g\n", frames, sum);
    return 0;
}
