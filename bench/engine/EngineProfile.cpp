// Fixed-length run of one benchmark setting, for instruction counts under callgrind:
//   valgrind --tool=callgrind murmex_engine_profile <0|1|2> [seconds]
// 0 = input mode, 1 = program 0 with six notes, 2 = the same with harmonics 1 and chorus on.

#include "EngineBenchSetup.h"

#include <cstdio>
#include <cstdlib>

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
    double sum = 0.0;
    for (long n = 0; n < frames; ++n) {
        float a = material.left[size_t(n & (kMaterialFrames - 1))];
        float b = material.right[size_t(n & (kMaterialFrames - 1))];
        engine.process(&a, &b);
        sum += double(a) + double(b);
    }
    std::printf("%ld frames, checksum %.9g\n", frames, sum);
    return 0;
}
