// Fixed-length run of one benchmark setting, for instruction counts under callgrind:
//   valgrind --tool=callgrind murmex_engine_profile <0|1|2> [seconds] [run frames]
// 0 = input mode, 1 = program 0 with six notes, 2 = the same with harmonics 1 and chorus on.
// Run frames: 1 drives process() frame by frame; more (128 by default) drives processBlock().

#include "EngineBenchSetup.h"

#include <cstdio>
#include <cstdlib>

using namespace murmex_bench;

int main(int argc, char** argv)
{
    const int setting = argc > 1 ? std::atoi(argv[1]) : 0;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    int runFrames = argc > 3 ? std::atoi(argv[3]) : kBlockRunFrames;
    if (runFrames < 1 || runFrames > kMaterialFrames || (kMaterialFrames % runFrames) != 0) runFrames = kBlockRunFrames;
    enableFlushToZero();
    const Material material;
    static VocoderEngine engine;
    setUp(engine, Setting(setting < 0 || setting > 2 ? 0 : setting));
    const long frames = long(seconds * double(kRate)) / runFrames * runFrames;
    std::vector<float> a(static_cast<size_t>(runFrames)), b(static_cast<size_t>(runFrames));
    double sum = 0.0;
    for (long n = 0; n < frames; n += runFrames) {
        runFramesThrough(engine, material, int(n & (kMaterialFrames - 1)), runFrames, a.data(), b.data());
        for (int j = 0; j < runFrames; ++j) sum += double(a[size_t(j)]) + double(b[size_t(j)]);
    }
    std::printf("%ld frames, checksum %.9g\n", frames, sum);
    return 0;
}
