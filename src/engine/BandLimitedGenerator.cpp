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

// A guard against rates so low that one sample spans more than a cycle: the table ends after one
// sample's worth of offset. Gives the table row and the interpolation fraction for t.
inline int tapRow(float t, float& frac) noexcept
{
    if (!(t >= 0.0f)) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float p = t * float(kBlepPointsPerSample);
    const int base = int(p);
    frac = p - float(base);
    return base;
}

} // namespace

void BandLimitedGenerator::correctionTaps(float height, float t, float* taps) noexcept
{
    float frac;
    const int base = tapRow(t, frac);
    const float* __restrict value = tapTable.value[base] + 1;
    const float* __restrict slope = tapTable.slope[base] + 1;
    for (int k = 0; k < kTaps - 1; ++k) taps[k] = height * (1.0f - (value[k] + slope[k] * frac));
}

int BandLimitedGenerator::exportPending(float* slots, int stride, int firstSlot) const noexcept
{
    if (motion.pendingSamples == 0) return 0;
    // A read clears the slot it leaves and returns the next one: the k-th read from now returns
    // ring slot ringIndex + 1 + k; beyond the pending reads the ring is already clear.
    for (int k = 0; k < kTaps - 1; ++k)
        slots[((firstSlot + k) & (kTaps - 1)) * stride] =
            k < motion.pendingSamples ? ring[std::size_t((motion.ringIndex + 1 + k) & (kTaps - 1))] : 0.0f;
    return motion.pendingSamples;
}

void BandLimitedGenerator::importPending(const float* slots, int stride, int firstSlot, int pendingReads) noexcept
{
    motion.ringIndex = 0;
    motion.pendingSamples = pendingReads;
    if (pendingReads == 0) {
        ring.fill(0.0f);
        return;
    }
    ring[0] = 0.0f;
    for (int k = 0; k < kTaps - 1; ++k) ring[std::size_t(k + 1)] = slots[((firstSlot + k) & (kTaps - 1)) * stride];
}

void BandLimitedGenerator::addCorrectionAt(float* ring, int ringIndex, float height, float t) noexcept
{
    float frac;
    const int base = tapRow(t, frac);
    // Tap i lands in ring slot (ringIndex + i) mod 32: the taps up to the ring's end, then the rest
    // from its start.
    const int first = kTaps - ringIndex;
    addTaps(ring + ringIndex, tapTable.value[base], tapTable.slope[base], first, height, frac);
    addTaps(ring, tapTable.value[base] + first, tapTable.slope[base] + first, ringIndex, height, frac);
}

} // namespace murmex
