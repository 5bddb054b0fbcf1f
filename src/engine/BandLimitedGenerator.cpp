#include "engine/BandLimitedGenerator.h"

#include "engine/SimdPath.h"
#include "engine/VectorIntrinsics.h"

namespace murmex {

namespace {

// The step table regrouped for the corrections: for each sub-sample offset, the 32 points one sample
// apart and the differences to their next points, contiguous, so that a correction's taps
// interpolate as vectors. The first tap lands in the slot the next read clears before it reads, so
// it never sounds: it is replaced by a settled 1 with slope 0, an exact zero, which lets the lanes
// take the 32 taps as a rotated ring. The same floats as reading the step table directly.
struct TapTable {
    static constexpr int kOffsets = kBlepPointsPerSample + 1; // an offset of a whole sample is 64
    alignas(32) float value[kOffsets][BandLimitedGenerator::kTaps];
    alignas(32) float slope[kOffsets][BandLimitedGenerator::kTaps];

    TapTable() noexcept
    {
        for (int base = 0; base < kOffsets; ++base) {
            value[base][0] = 1.0f;
            slope[base][0] = 0.0f;
            for (int i = 1; i < BandLimitedGenerator::kTaps; ++i) {
                const float* entry = blepTable + base + kBlepPointsPerSample * i;
                value[base][i] = entry[0];
                slope[base][i] = entry[1] - entry[0];
            }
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

void BandLimitedGenerator::correctionTapsTwice(float height, float t, float* taps) noexcept
{
    float frac;
    const int base = tapRow(t, frac);
    const float* value = tapTable.value[base];
    const float* slope = tapTable.slope[base];
    const __m128 heightVector = _mm_set1_ps(height), fracVector = _mm_set1_ps(frac), one = _mm_set1_ps(1.0f);
    for (int k = 0; k < kTaps; k += 4) {
        const __m128 interpolated = _mm_add_ps(_mm_load_ps(value + k), _mm_mul_ps(_mm_load_ps(slope + k), fracVector));
        const __m128 tap = _mm_mul_ps(heightVector, _mm_sub_ps(one, interpolated));
        _mm_store_ps(taps + k, tap);
        _mm_store_ps(taps + kTaps + k, tap);
    }
}

MURMEX_TARGET_AVX void BandLimitedGenerator::correctionTapsTwiceAvx(float height, float t, float* taps) noexcept
{
    float frac;
    const int base = tapRow(t, frac);
    const float* value = tapTable.value[base];
    const float* slope = tapTable.slope[base];
    const __m256 heightVector = _mm256_set1_ps(height), fracVector = _mm256_set1_ps(frac), one = _mm256_set1_ps(1.0f);
    for (int k = 0; k < kTaps; k += 8) {
        const __m256 interpolated =
            _mm256_add_ps(_mm256_load_ps(value + k), _mm256_mul_ps(_mm256_load_ps(slope + k), fracVector));
        const __m256 tap = _mm256_mul_ps(heightVector, _mm256_sub_ps(one, interpolated));
        _mm256_store_ps(taps + k, tap);
        _mm256_store_ps(taps + kTaps + k, tap);
    }
}

int BandLimitedGenerator::exportPending(float* slots, int stride, int firstSlot) const noexcept
{
    const int pending = motion.pendingSamples;
    if (pending == 0) return 0;
    // A read clears the slot it leaves and returns the next one: the k-th read from now returns
    // ring slot ringIndex + 1 + k; beyond the pending reads the ring is already clear. The slots
    // from firstSlot to the end of the caller's ring, then from its start.
    const int start = firstSlot & (kTaps - 1);
    const int first = kTaps - start < kTaps - 1 ? kTaps - start : kTaps - 1;
    const int from = motion.ringIndex + 1;
    float* slot = slots + start * stride;
    for (int k = 0; k < first; ++k, slot += stride)
        *slot = k < pending ? ring[std::size_t((from + k) & (kTaps - 1))] : 0.0f;
    slot = slots;
    for (int k = first; k < kTaps - 1; ++k, slot += stride)
        *slot = k < pending ? ring[std::size_t((from + k) & (kTaps - 1))] : 0.0f;
    return pending;
}

void BandLimitedGenerator::importPending(const float* slots, int stride, int firstSlot, int pendingReads) noexcept
{
    motion.ringIndex = 0;
    motion.pendingSamples = pendingReads;
    ring.fill(0.0f);
    // Only the pending reads' slots can hold anything: the slots from firstSlot to the end of the
    // caller's ring, then from its start.
    const int count = pendingReads < kTaps - 1 ? pendingReads : kTaps - 1;
    const int start = firstSlot & (kTaps - 1);
    const int first = kTaps - start < count ? kTaps - start : count;
    const float* slot = slots + start * stride;
    for (int k = 0; k < first; ++k, slot += stride) ring[std::size_t(k + 1)] = *slot;
    slot = slots;
    for (int k = first; k < count; ++k, slot += stride) ring[std::size_t(k + 1)] = *slot;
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
