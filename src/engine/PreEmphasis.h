#pragma once
// The modulator's pre-emphasis: the one-pole high-pass y[n] = R y[n-1] + (x[n] - x[n-1]), with a
// tiny constant added to the stored input to keep the state away from denormal numbers.
//
// It is evaluated four samples ahead, as the same filter to within rounding:
//   y[n] = R^4 y[n-4] + ((R^3 d[n-3] + R^2 d[n-2]) + (R d[n-1] + d[n])),  d[n] = x[n] - x[n-1].
// Four neighbouring outputs then depend only on the four before them, so a run of samples costs
// one multiply and one add of latency per four samples instead of per sample. The one-sample form
// and the run form do exactly the same arithmetic, so any split of a stream gives the same bits.

#include "engine/SimdPath.h"
#include "engine/VectorIntrinsics.h"

namespace murmex {

class PreEmphasis {
public:
    PreEmphasis(float coefficient, float antiDenormal) noexcept
        : r1(coefficient), r2(coefficient * coefficient), r3(r2 * coefficient), r4(r2 * r2), epsilon(antiDenormal)
    {
    }

    // [audio-thread] Back to rest: no past input, no past output.
    void reset() noexcept
    {
        for (int i = 0; i < 4; ++i) {
            history[i] = 0.0f;
            differences[i] = 0.0f;
        }
        storedInput = 0.0f;
    }

    // [audio-thread] One sample.
    float process(float x) noexcept
    {
        const float d = x - storedInput;
        storedInput = x + epsilon;
        const float y = r4 * history[0] + ((r3 * differences[1] + r2 * differences[2]) + (r1 * differences[3] + d));
        // spelled out: as a loop the compiler turns the shift into a call to memmove
        history[0] = history[1];
        history[1] = history[2];
        history[2] = history[3];
        history[3] = y;
        differences[0] = differences[1];
        differences[1] = differences[2];
        differences[2] = differences[3];
        differences[3] = d;
        return y;
    }

    // [audio-thread] count samples in place, exactly as count process() calls would do them.
    void processRun(float* samples, int count) noexcept;

    // [audio-thread] The run form four samples at a time, with the state in registers, for callers
    // that fuse the filter into a loop of their own: construct from the filter, step() through
    // the samples, then finish() to hand the state back. Any single samples follow as process().
    class Run {
    public:
        explicit Run(const PreEmphasis& filter) noexcept
            : c1(_mm_set1_ps(filter.r1)), c2(_mm_set1_ps(filter.r2)), c3(_mm_set1_ps(filter.r3)),
              c4(_mm_set1_ps(filter.r4)), eps(_mm_set1_ps(filter.epsilon)), y(_mm_load_ps(filter.history)),
              d(_mm_load_ps(filter.differences)), stored(_mm_set1_ps(filter.storedInput))
        {
        }

        // The next four outputs from the next four inputs.
        __m128 step(__m128 x) noexcept
        {
            const __m128 xe = _mm_add_ps(x, eps);
            const __m128 dNew = _mm_sub_ps(x, back1(stored, xe));
            const __m128 p = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c3, back3(d, dNew)), _mm_mul_ps(c2, back2(d, dNew))),
                                        _mm_add_ps(_mm_mul_ps(c1, back1(d, dNew)), dNew));
            y = _mm_add_ps(_mm_mul_ps(c4, y), p);
            d = dNew;
            stored = xe;
            return y;
        }

        // The next eight outputs from the next eight inputs, where the processor has AVX: the same
        // operations per sample as two step() calls (no fused multiply-adds), with the shifts
        // across the eight lanes done once for both halves.
        MURMEX_TARGET_AVX __m256 step8(__m256 x) noexcept
        {
            const __m256 xe = _mm256_add_ps(x, _mm256_set1_ps(_mm_cvtss_f32(eps)));
            const __m256 dNew = _mm256_sub_ps(x, back1x8(stored, xe));
            const __m256 p1 = back1x8(d, dNew), p2 = back2x8(d, dNew), p3 = back3x8(d, dNew);
            const __m256 p = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wide(c3), p3), _mm256_mul_ps(wide(c2), p2)),
                                           _mm256_add_ps(_mm256_mul_ps(wide(c1), p1), dNew));
            const __m128 yLow = _mm_add_ps(_mm_mul_ps(c4, y), _mm256_castps256_ps128(p));
            y = _mm_add_ps(_mm_mul_ps(c4, yLow), _mm256_extractf128_ps(p, 1));
            d = _mm256_extractf128_ps(dNew, 1);
            stored = _mm256_extractf128_ps(xe, 1);
            return _mm256_insertf128_ps(_mm256_castps128_ps256(yLow), y, 1);
        }

        void finish(PreEmphasis& filter) const noexcept
        {
            _mm_store_ps(filter.history, y);
            _mm_store_ps(filter.differences, d);
            filter.storedInput = _mm_cvtss_f32(_mm_shuffle_ps(stored, stored, _MM_SHUFFLE(3, 3, 3, 3)));
        }

    private:
        // [a3, b0, b1, b2], [a2, a3, b0, b1], [a1, a2, a3, b0]: the lanes one, two and three samples back
        static __m128 back1(__m128 a, __m128 b) noexcept
        {
            return _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)), b, _MM_SHUFFLE(2, 1, 2, 0));
        }
        static __m128 back2(__m128 a, __m128 b) noexcept { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2)); }
        static __m128 back3(__m128 a, __m128 b) noexcept
        {
            return _mm_shuffle_ps(a, _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
        }

        // The same shifts over eight lanes: per 128-bit half, a is [older four, lower half of b].
        MURMEX_TARGET_AVX static __m256 wide(__m128 v) noexcept { return _mm256_set_m128(v, v); }
        MURMEX_TARGET_AVX static __m256 olderHalves(__m128 a, __m256 b) noexcept
        {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(a), _mm256_castps256_ps128(b), 1);
        }
        MURMEX_TARGET_AVX static __m256 back1x8(__m128 a, __m256 b) noexcept
        {
            const __m256 older = olderHalves(a, b);
            return _mm256_shuffle_ps(_mm256_shuffle_ps(older, b, _MM_SHUFFLE(0, 0, 3, 3)), b, _MM_SHUFFLE(2, 1, 2, 0));
        }
        MURMEX_TARGET_AVX static __m256 back2x8(__m128 a, __m256 b) noexcept
        {
            return _mm256_shuffle_ps(olderHalves(a, b), b, _MM_SHUFFLE(1, 0, 3, 2));
        }
        MURMEX_TARGET_AVX static __m256 back3x8(__m128 a, __m256 b) noexcept
        {
            const __m256 older = olderHalves(a, b);
            return _mm256_shuffle_ps(older, _mm256_shuffle_ps(older, b, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
        }

        __m128 c1, c2, c3, c4, eps;
        __m128 y, d, stored; // the last four outputs and differences, the last four inputs plus epsilon
    };

    float coefficient() const noexcept { return r1; }

private:
    float r1, r2, r3, r4;
    float epsilon;
    // the last four outputs and input differences, oldest first, and the last input plus epsilon
    alignas(16) float history[4] = {};
    alignas(16) float differences[4] = {};
    float storedInput = 0.0f;
};

inline void PreEmphasis::processRun(float* samples, int count) noexcept
{
    int i = 0;
    if (count >= 4) {
        Run run(*this);
        for (; i + 4 <= count; i += 4) _mm_storeu_ps(samples + i, run.step(_mm_loadu_ps(samples + i)));
        run.finish(*this);
    }
    for (; i < count; ++i) samples[i] = process(samples[i]);
}

} // namespace murmex
