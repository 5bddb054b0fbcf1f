#include "engine/BandLimitedGenerator.h"

namespace murmex {

namespace {

// The step table regrouped for addCorrectionAt(): for each sub-sample offset, the 32 points one
// sample apart and the differences to their next points, contiguous, so that a correction's 32
// taps interpolate as vectors. The same floats as reading the step table directly.
struct TapTable {
    static constexpr int kOffsets = kBlepPointsPerSample + 1; // an offset of a whole sample is 64
    alignas(16) float value[kOffsets][BandLimitedGenerator::kTaps];
    alignas(16) float slope[kOffsets][BandLimitedGenerator::kTaps];

    TapTable() noexcept
    {
        for (int base = 0; base < kOffsets; ++base)
            for (int i = 0; i < BandLimitedGenerator::kTaps; ++i) {
                const float* entry = blepTable + base + kBlepPointsPerSample * i;
                value[base][i] = entry[0];
                slope[base][i] = entry[1] - entry[0];
            }
    }
};

const TapTable tapTable;

// ring[i] += height * (1 - (value[i] + slope[i] * frac)) for i < count: one contiguous stretch of
// the ring.
inline void addTaps(float* __restrict ring, const float* __restrict value, const float* __restrict slope, int count,
                    float height, float frac) noexcept
{
    for (int i = 0; i < count; ++i) ring[i] += height * (1.0f - (value[i] + slope[i] * frac));
}

} // namespace

void BandLimitedGenerator::addCorrectionAt(float* ring, int ringIndex, float height, float t) noexcept
{
    // A guard against rates so low that one sample spans more than a cycle: the table ends
    // after one sample's worth of offset.
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float p = t * float(kBlepPointsPerSample);
    const int base = int(p);
    const float frac = p - float(base);
    // Tap i lands in ring slot (ringIndex + i) mod 32: the taps up to the ring's end, then the rest
    // from its start.
    const int first = kTaps - ringIndex;
    addTaps(ring + ringIndex, tapTable.value[base], tapTable.slope[base], first, height, frac);
    addTaps(ring, tapTable.value[base] + first, tapTable.slope[base] + first, ringIndex, height, frac);
}

} // namespace murmex
