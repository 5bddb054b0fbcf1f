#include "engine/BandLimitedGenerator.h"

namespace murmex {

void BandLimitedGenerator::addCorrectionAt(float* ring, int ringIndex, float height, float t) noexcept
{
    // A guard against rates so low that one sample spans more than a cycle: the table ends
    // after one sample's worth of offset.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float p = t * float(kBlepPointsPerSample);
    const int base = int(p);
    const float frac = p - float(base);
    for (int i = 0; i < kTaps; ++i) {
        const float* entry = blepTable + base + kBlepPointsPerSample * i;
        const float v = entry[0] + (entry[1] - entry[0]) * frac;
        ring[(ringIndex + i) & (kTaps - 1)] += height * (1.0f - v);
    }
}

} // namespace murmex
