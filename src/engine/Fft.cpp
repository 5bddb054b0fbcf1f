/*
 * Computes complex Fourier transforms of power-of-two length, and on top of them a windowed
 * forward transform of packed real samples and a windowed overlap-adding inverse. The constructor
 * lays out twiddles, rotation factors and work arrays in one aligned block; each transform then
 * runs radix-4 stages that read one pair of arrays and write another, so the output comes out in
 * natural order with no separate reordering pass. For 256 points the stage sequence is written out
 * with fixed sizes, and other orders walk the stage list. The scratch arrays belong to the object
 * and are overwritten by each transform, so two calls on one object must not overlap in time. The
 * reference transforms at the end share none of this and work in place by bit reversal.
 */
#include "engine/Fft.h"

#include "engine/VectorIntrinsics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace murmex {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// The stage kernels take their sizes as arguments and are always inlined: the 256-point transform
// the vocoder runs every hop calls them with constants, so the loops lose their index arithmetic.
#define ALWAYS_INLINE inline __attribute__((always_inline))

// Turns v0 v1 v2 v3 into v3 v2 v1 v0, so that bins loaded in ascending order can be paired with
// bins that run the other way.
inline __m128 reversed(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// (ar + j ai) * (wr + j wi), or by the conjugate of w for the inverse direction.
template <bool Inverse>
inline void complexMultiply(__m128 ar, __m128 ai, __m128 wr, __m128 wi, __m128& outR, __m128& outI) noexcept
{
    // The inputs arrive by value, so a caller may pass the same variables as input and output:
    // writing outR does not disturb the ar that the next line still needs. The stages rely on this
    // when they twiddle y1 to y3 in place.
    if (Inverse) {
        outR = _mm_add_ps(_mm_mul_ps(ar, wr), _mm_mul_ps(ai, wi));
        outI = _mm_sub_ps(_mm_mul_ps(ai, wr), _mm_mul_ps(ar, wi));
    } else {
        outR = _mm_sub_ps(_mm_mul_ps(ar, wr), _mm_mul_ps(ai, wi));
        outI = _mm_add_ps(_mm_mul_ps(ar, wi), _mm_mul_ps(ai, wr));
    }
}

// One radix-4 butterfly on four vectors of points; results before the twiddles.
// y0 = (a+c)+(b+d); y1 = (a-c) -/+ j(b-d); y2 = (a+c)-(b+d); y3 = (a-c) +/- j(b-d)
template <bool Inverse>
inline void butterfly4(__m128 ar, __m128 ai, __m128 br, __m128 bi, __m128 cr, __m128 ci, __m128 dr, __m128 di,
                       __m128& y0r, __m128& y0i, __m128& y1r, __m128& y1i, __m128& y2r, __m128& y2i,
                       __m128& y3r, __m128& y3i) noexcept
{
    // The four sums and differences are each used twice, which leaves 16 real additions and no
    // multiplication. Multiplying by j or -j is a swap of real and imaginary part with one sign
    // change: for b-d = 0 + 1j the forward direction adds -j * j = 1 to the real part of y1.
    const __m128 apcR = _mm_add_ps(ar, cr), apcI = _mm_add_ps(ai, ci);
    const __m128 amcR = _mm_sub_ps(ar, cr), amcI = _mm_sub_ps(ai, ci);
    const __m128 bpdR = _mm_add_ps(br, dr), bpdI = _mm_add_ps(bi, di);
    const __m128 bmdR = _mm_sub_ps(br, dr), bmdI = _mm_sub_ps(bi, di);
    y0r = _mm_add_ps(apcR, bpdR);
    y0i = _mm_add_ps(apcI, bpdI);
    y2r = _mm_sub_ps(apcR, bpdR);
    y2i = _mm_sub_ps(apcI, bpdI);
    if (Inverse) {
        // (a-c) + j(b-d) and (a-c) - j(b-d)
        y1r = _mm_sub_ps(amcR, bmdI);
        y1i = _mm_add_ps(amcI, bmdR);
        y3r = _mm_add_ps(amcR, bmdI);
        y3i = _mm_sub_ps(amcI, bmdR);
    } else {
        // (a-c) - j(b-d) and (a-c) + j(b-d)
        y1r = _mm_add_ps(amcR, bmdI);
        y1i = _mm_sub_ps(amcI, bmdR);
        y3r = _mm_sub_ps(amcR, bmdI);
        y3i = _mm_add_ps(amcI, bmdR);
    }
}

// The same products as the four-wide version, but the fused operations round once where a separate
// multiply and add round twice. The last bits of the two paths can therefore differ, so compare
// them with a tolerance. Inputs by value again allow the outputs to be the same variables.
template <bool Inverse>
MURMEX_TARGET_AVX2 inline void complexMultiply8(__m256 ar, __m256 ai, __m256 wr, __m256 wi, __m256& outR,
                                                __m256& outI) noexcept
{
    if (Inverse) {
        outR = _mm256_fmadd_ps(ar, wr, _mm256_mul_ps(ai, wi));
        outI = _mm256_fmsub_ps(ai, wr, _mm256_mul_ps(ar, wi));
    } else {
        outR = _mm256_fmsub_ps(ar, wr, _mm256_mul_ps(ai, wi));
        outI = _mm256_fmadd_ps(ar, wi, _mm256_mul_ps(ai, wr));
    }
}

// The radix-4 butterfly on eight independent points per vector. No element crosses to another
// position, so it works for whatever order the points have in the vectors, provided that all four
// inputs and the twiddles applied afterwards use the same order.
template <bool Inverse>
MURMEX_TARGET_AVX2 inline void butterfly8(__m256 ar, __m256 ai, __m256 br, __m256 bi, __m256 cr, __m256 ci, __m256 dr,
                                          __m256 di, __m256& y0r, __m256& y0i, __m256& y1r, __m256& y1i,
                                          __m256& y2r, __m256& y2i, __m256& y3r, __m256& y3i) noexcept
{
    const __m256 apcR = _mm256_add_ps(ar, cr), apcI = _mm256_add_ps(ai, ci);
    const __m256 amcR = _mm256_sub_ps(ar, cr), amcI = _mm256_sub_ps(ai, ci);
    const __m256 bpdR = _mm256_add_ps(br, dr), bpdI = _mm256_add_ps(bi, di);
    const __m256 bmdR = _mm256_sub_ps(br, dr), bmdI = _mm256_sub_ps(bi, di);
    y0r = _mm256_add_ps(apcR, bpdR);
    y0i = _mm256_add_ps(apcI, bpdI);
    y2r = _mm256_sub_ps(apcR, bpdR);
    y2i = _mm256_sub_ps(apcI, bpdI);
    if (Inverse) {
        y1r = _mm256_sub_ps(amcR, bmdI);
        y1i = _mm256_add_ps(amcI, bmdR);
        y3r = _mm256_add_ps(amcR, bmdI);
        y3i = _mm256_sub_ps(amcI, bmdR);
    } else {
        y1r = _mm256_add_ps(amcR, bmdI);
        y1i = _mm256_sub_ps(amcI, bmdR);
        y3r = _mm256_sub_ps(amcR, bmdI);
        y3i = _mm256_add_ps(amcI, bmdR);
    }
}

// Four vectors of eight become, per 128-bit lane, the 4x4 transpose: lane 0 of row j holds element j
// of the four inputs' low lanes, lane 1 the same for the high lanes.
MURMEX_TARGET_AVX2 inline void transposeLanes4(__m256& r0, __m256& r1, __m256& r2, __m256& r3) noexcept
{
    // The unpacks interleave rows in pairs, giving t0 = r0[0] r1[0] r0[1] r1[1] and t2 = r2[0]
    // r3[0] r2[1] r3[1] in the low lane. Joining their first halves gives r0[0] r1[0] r2[0] r3[0],
    // which is row 0 of the transpose. These instructions do not cross the 128-bit lanes, so
    // callers put the lanes in order when storing.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}


// The first stage's sources: complex points from separate arrays, or windowed real samples packed
// as complex points (even samples real, odd samples imaginary) that arrive in four quarters at
// separate addresses, quarter k holding the samples of points k m .. k m + m - 1.
struct ComplexLoad {
    // Points p to p + 3 of quarter k sit at p + k m, as the four inputs of one butterfly are m
    // points apart. The load is unaligned because the arrays may come directly from the caller.
    const float* xr;
    const float* xi;
    int m;
    ALWAYS_INLINE void operator()(int p, int k, __m128& re, __m128& im) const noexcept
    {
        re = _mm_loadu_ps(xr + p + k * m);
        im = _mm_loadu_ps(xi + p + k * m);
    }
};

struct PackedRealLoad {
    const float* const* quarters;
    const float* window;
    int m;
    ALWAYS_INLINE void operator()(int p, int k, __m128& re, __m128& im) const noexcept
    {
        // The samples of each quarter start at their own address, but the window is one continuous
        // array, so only the window index includes k. With m = 64, point p = 4 of quarter 1 reads
        // samples from quarters[1] + 8 and weights from window + 136.
        const float* x = quarters[k] + 2 * p;
        const float* w = window + 2 * (p + k * m);
        const __m128 lo = _mm_mul_ps(_mm_loadu_ps(x), _mm_loadu_ps(w));
        const __m128 hi = _mm_mul_ps(_mm_loadu_ps(x + 4), _mm_loadu_ps(w + 4));
        // Separates eight interleaved samples into four complex points: lo = s0 s1 s2 s3 and hi =
        // s4 s5 s6 s7 give re = s0 s2 s4 s6 and im = s1 s3 s5 s7.
        re = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
};

// Eight points per call, so the calling stage must step p by eight and m must be a multiple of
// eight; otherwise a load would run over into the next quarter.
struct ComplexLoad8 {
    const float* xr;
    const float* xi;
    int m;
    MURMEX_TARGET_AVX2 ALWAYS_INLINE void operator()(int p, int k, __m256& re, __m256& im) const noexcept
    {
        re = _mm256_loadu_ps(xr + p + k * m);
        im = _mm256_loadu_ps(xi + p + k * m);
    }
};

// Takes 16 real samples per call and returns their eight points in a permuted order. It must be
// paired with PermutedLanes = true and the permuted twiddle table; with the plain table, points
// would be multiplied by their neighbours' twiddles.
struct PackedRealLoad8 {
    const float* const* quarters;
    const float* window;
    int m;
    MURMEX_TARGET_AVX2 ALWAYS_INLINE void operator()(int p, int k, __m256& re, __m256& im) const noexcept
    {
        const float* x = quarters[k] + 2 * p;
        const float* w = window + 2 * (p + k * m);
        const __m256 lo = _mm256_mul_ps(_mm256_loadu_ps(x), _mm256_loadu_ps(w));
        const __m256 hi = _mm256_mul_ps(_mm256_loadu_ps(x + 8), _mm256_loadu_ps(w + 8));
        // per lane [lo0 lo2 hi0 hi2 | lo4 lo6 hi4 hi6]: points p + 0, 1, 4, 5 | 2, 3, 6, 7, the order
        // the first stage's permuted twiddles and stores expect
        re = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    }
};

// Z[j] = (X[j] + conj X[N-j]) + j e^(j pi j / N) (X[j] - conj X[N-j]) from a one-sided spectrum
// X of bins 0..N: the inverse of Z interleaves the even and odd samples of X's real signal.
// With UpperHalfSilent every bin from N/2 on is +0: in the first stage's lower half (j < N/2) that
// is X[N-j], in its upper half X[j], and neither is read. The sums and differences with the +0
// that are not identities are still formed (+0 added turns a -0 into +0), so Z has the same bits.
template <bool UpperHalfSilent = false>
struct HermitianLoad {
    // The spectrum arrays must hold n + 1 bins, since point j = 0 is combined with bin n. No
    // factor of one half appears because bin j + n of the full 2n-bin spectrum is conj X[n-j]: the
    // sum folds two bins of the unscaled real inverse into one.
    const float* xr;
    const float* xi;
    const float* rotationCos;
    const float* rotationSin;
    int m;
    int n;
    ALWAYS_INLINE void operator()(int p, int k, __m128& re, __m128& im) const noexcept
    {
        // The first stage asks for quarter k of the points, so k = 0 and 1 are the lower half of
        // the spectrum and k = 2 and 3 the upper half. This lets the silent case be decided per
        // call from a constant k, without testing each bin.
        const int j = p + k * m;
        const __m128 zero = _mm_setzero_ps();
        __m128 er, ei, dr, di;
        if (UpperHalfSilent && k < 2) { // j < N/2: the first stage's m is N/4
            const __m128 ar = _mm_loadu_ps(xr + j), ai = _mm_loadu_ps(xi + j);
            er = _mm_add_ps(ar, zero);
            ei = ai;
            dr = ar;
            di = _mm_add_ps(ai, zero);
        } else {
            // The mirrored bins run downwards, so the load starts at the lowest one and is
            // reversed. With n = 256 and j = 4 it reads bins 249 to 252 and turns them into 252,
            // 251, 250, 249, the partners of bins 4 to 7. In the silent case the highest bin read
            // is n/2, as the partner of j = n/2.
            const __m128 ar = UpperHalfSilent ? zero : _mm_loadu_ps(xr + j);
            const __m128 ai = UpperHalfSilent ? zero : _mm_loadu_ps(xi + j);
            const __m128 cr = reversed(_mm_loadu_ps(xr + n - j - 3));
            const __m128 ci = reversed(_mm_loadu_ps(xi + n - j - 3));
            er = _mm_add_ps(ar, cr);
            ei = _mm_sub_ps(ai, ci);
            dr = _mm_sub_ps(ar, cr);
            di = _mm_add_ps(ai, ci);
        }
        // Rotates the difference by e^(j pi j / n), giving orr + j oi. The remaining factor j maps
        // that to -oi + j orr, which is why oi is subtracted from the real part and orr is added
        // to the imaginary part.
        const __m128 tc = _mm_loadu_ps(rotationCos + j), ts = _mm_loadu_ps(rotationSin + j);
        const __m128 orr = _mm_sub_ps(_mm_mul_ps(dr, tc), _mm_mul_ps(di, ts));
        const __m128 oi = _mm_add_ps(_mm_mul_ps(dr, ts), _mm_mul_ps(di, tc));
        re = _mm_sub_ps(er, oi);
        im = _mm_add_ps(ei, orr);
    }
};

// The eight-wide form of the same combination. The mirrored load starts at n - j - 7 and the index
// vector reverses it across both lanes, so points stay in ascending order; it therefore goes with
// the plain twiddles, not the permuted ones.
template <bool UpperHalfSilent = false>
struct HermitianLoad8 {
    const float* xr;
    const float* xi;
    const float* rotationCos;
    const float* rotationSin;
    int m;
    int n;
    MURMEX_TARGET_AVX2 ALWAYS_INLINE void operator()(int p, int k, __m256& re, __m256& im) const noexcept
    {
        const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
        const int j = p + k * m;
        const __m256 zero = _mm256_setzero_ps();
        __m256 er, ei, dr, di;
        if (UpperHalfSilent && k < 2) { // j < N/2: the first stage's m is N/4
            const __m256 ar = _mm256_loadu_ps(xr + j), ai = _mm256_loadu_ps(xi + j);
            er = _mm256_add_ps(ar, zero);
            ei = ai;
            dr = ar;
            di = _mm256_add_ps(ai, zero);
        } else {
            const __m256 ar = UpperHalfSilent ? zero : _mm256_loadu_ps(xr + j);
            const __m256 ai = UpperHalfSilent ? zero : _mm256_loadu_ps(xi + j);
            const __m256 cr = _mm256_permutevar8x32_ps(_mm256_loadu_ps(xr + n - j - 7), reverse);
            const __m256 ci = _mm256_permutevar8x32_ps(_mm256_loadu_ps(xi + n - j - 7), reverse);
            er = _mm256_add_ps(ar, cr);
            ei = _mm256_sub_ps(ai, ci);
            dr = _mm256_sub_ps(ar, cr);
            di = _mm256_add_ps(ai, ci);
        }
        const __m256 tc = _mm256_loadu_ps(rotationCos + j), ts = _mm256_loadu_ps(rotationSin + j);
        const __m256 orr = _mm256_fmsub_ps(dr, tc, _mm256_mul_ps(di, ts));
        const __m256 oi = _mm256_fmadd_ps(dr, ts, _mm256_mul_ps(di, tc));
        re = _mm256_sub_ps(er, oi);
        im = _mm256_add_ps(ei, orr);
    }
};

// The last stage's sink for the real inverse: points q + k N/4 are samples 2 q + k N/2 onwards of
// the real signal (real part even, imaginary part odd); quarter k of the signal is windowed and
// added to quarter k of add, into quarter k of out.
struct OverlapAddStore {
    // The window is continuous over all four quarters, while add and out have one address per
    // quarter. add[k] and out[k] may be the same buffer, since each sum reads its slots before
    // writing them. out[k] must not be the add buffer of a later quarter, because the window
    // product would then be added to a sum already written.
    const float* window;
    const float* const* add;
    float* const* out;
    int quarterSamples;
    ALWAYS_INLINE void operator()(int q, int k, __m128 re, __m128 im) const noexcept
    {
        // Point q carries samples 2q and 2q + 1 of its quarter. With quarterSamples = 128, q = 4
        // and k = 1 this writes out[1] + 8 to out[1] + 15, weighted by window + 136 onwards; the
        // unpacks put real and imaginary parts back into sample order.
        const int i = 2 * q;
        const float* w = window + k * quarterSamples + i;
        _mm_storeu_ps(out[k] + i, _mm_add_ps(_mm_loadu_ps(add[k] + i), _mm_mul_ps(_mm_loadu_ps(w), _mm_unpacklo_ps(re, im))));
        _mm_storeu_ps(out[k] + i + 4,
                      _mm_add_ps(_mm_loadu_ps(add[k] + i + 4), _mm_mul_ps(_mm_loadu_ps(w + 4), _mm_unpackhi_ps(re, im))));
    }
};

struct OverlapAddStore8 {
    const float* window;
    const float* const* add;
    float* const* out;
    int quarterSamples;
    MURMEX_TARGET_AVX2 ALWAYS_INLINE void operator()(int q, int k, __m256 re, __m256 im) const noexcept
    {
        const int i = 2 * q;
        const float* w = window + k * quarterSamples + i;
        // per lane [r0 i0 r1 i1 | r4 i4 r5 i5] and [r2 i2 r3 i3 | r6 i6 r7 i7]
        const __m256 lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
        // Selector 0x20 joins the two low lanes into samples 0 to 7 and 0x31 the two high lanes
        // into samples 8 to 15, which undoes the lane split of the unpacks.
        _mm256_storeu_ps(out[k] + i, _mm256_fmadd_ps(_mm256_loadu_ps(w), _mm256_permute2f128_ps(lo, hi, 0x20),
                                                     _mm256_loadu_ps(add[k] + i)));
        _mm256_storeu_ps(out[k] + i + 8, _mm256_fmadd_ps(_mm256_loadu_ps(w + 8), _mm256_permute2f128_ps(lo, hi, 0x31),
                                                         _mm256_loadu_ps(add[k] + i + 8)));
    }
};

// First stage (stride 1): vectors run over the butterfly index p; the four outputs of four
// neighbouring butterflies are contiguous after a 4x4 transpose. load(p, k, re, im) gives the
// points p + k m onwards: from the input arrays, or packed from windowed real samples.
template <bool Inverse, typename Load>
ALWAYS_INLINE void radix4FirstStage(int m, const float* w1r, Load load, float* yr, float* yi) noexcept
{
    // One stage's table is six arrays of m floats in a row: cosine then sine of the first, second
    // and third twiddle. The constructor fills them in this order, so the two layouts must change
    // together.
    const float* w1i = w1r + m;
    const float* w2r = w1i + m;
    const float* w2i = w2r + m;
    const float* w3r = w2i + m;
    const float* w3i = w3r + m;
    // Four butterflies per pass, so m must be a multiple of four. Butterfly 0 shares its vector
    // with 1, 2 and 3, so its unit twiddles are multiplied like the rest and not skipped.
    for (int p = 0; p < m; p += 4) {
        __m128 ar, ai, br, bi, cr, ci, dr, di;
        load(p, 0, ar, ai);
        load(p, 1, br, bi);
        load(p, 2, cr, ci);
        load(p, 3, dr, di);
        __m128 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        butterfly4<Inverse>(ar, ai, br, bi, cr, ci, dr, di, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
        complexMultiply<Inverse>(y1r, y1i, _mm_loadu_ps(w1r + p), _mm_loadu_ps(w1i + p), y1r, y1i);
        complexMultiply<Inverse>(y2r, y2i, _mm_loadu_ps(w2r + p), _mm_loadu_ps(w2i + p), y2r, y2i);
        complexMultiply<Inverse>(y3r, y3i, _mm_loadu_ps(w3r + p), _mm_loadu_ps(w3i + p), y3r, y3i);
        _MM_TRANSPOSE4_PS(y0r, y1r, y2r, y3r);
        _MM_TRANSPOSE4_PS(y0i, y1i, y2i, y3i);
        // Butterfly p writes its outputs to 4p + k. Before the transpose a vector held one output
        // k of four butterflies; now it holds the four outputs of one. For p = 5 and k = 2 the
        // value lands at 4 * 4 + 4 + 2 = 22, which is 4 * 5 + 2.
        float* outR = yr + 4 * p;
        float* outI = yi + 4 * p;
        _mm_storeu_ps(outR, y0r);
        _mm_storeu_ps(outR + 4, y1r);
        _mm_storeu_ps(outR + 8, y2r);
        _mm_storeu_ps(outR + 12, y3r);
        _mm_storeu_ps(outI, y0i);
        _mm_storeu_ps(outI + 4, y1i);
        _mm_storeu_ps(outI + 8, y2i);
        _mm_storeu_ps(outI + 12, y3i);
    }
}

// Later stages (stride >= 4): vectors run over the interleaved sub-sequences q, one twiddle per p.
template <bool Inverse>
ALWAYS_INLINE void radix4Stage(int m, int s, const float* tw, const float* xr, const float* xi, float* yr, float* yi) noexcept
{
    // Input k of butterfly p is at q + s (p + k m) and output k goes to q + s (4p + k). With m =
    // 16, s = 4, p = 3, q = 0 and k = 2, it reads point 140 and writes point 56. Source and
    // destination must be different arrays, since outputs land on points not yet read.
    for (int p = 0; p < m; ++p) {
        const __m128 w1r = _mm_set1_ps(tw[p]), w1i = _mm_set1_ps(tw[m + p]);
        const __m128 w2r = _mm_set1_ps(tw[2 * m + p]), w2i = _mm_set1_ps(tw[3 * m + p]);
        const __m128 w3r = _mm_set1_ps(tw[4 * m + p]), w3i = _mm_set1_ps(tw[5 * m + p]);
        const float* aR = xr + s * p;
        const float* aI = xi + s * p;
        const int ms = m * s;
        float* outR = yr + s * 4 * p;
        float* outI = yi + s * 4 * p;
        for (int q = 0; q < s; q += 4) {
            __m128 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
            butterfly4<Inverse>(_mm_loadu_ps(aR + q), _mm_loadu_ps(aI + q), _mm_loadu_ps(aR + q + ms),
                                _mm_loadu_ps(aI + q + ms), _mm_loadu_ps(aR + q + 2 * ms),
                                _mm_loadu_ps(aI + q + 2 * ms), _mm_loadu_ps(aR + q + 3 * ms),
                                _mm_loadu_ps(aI + q + 3 * ms), y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
            // Butterfly 0 has angle 0 and unit twiddles, so the products are left out. In the last
            // stage of an even order m is 1, and the whole stage runs without multiplications.
            if (p != 0) {
                complexMultiply<Inverse>(y1r, y1i, w1r, w1i, y1r, y1i);
                complexMultiply<Inverse>(y2r, y2i, w2r, w2i, y2r, y2i);
                complexMultiply<Inverse>(y3r, y3i, w3r, w3i, y3r, y3i);
            }
            _mm_storeu_ps(outR + q, y0r);
            _mm_storeu_ps(outI + q, y0i);
            _mm_storeu_ps(outR + q + s, y1r);
            _mm_storeu_ps(outI + q + s, y1i);
            _mm_storeu_ps(outR + q + 2 * s, y2r);
            _mm_storeu_ps(outI + q + 2 * s, y2i);
            _mm_storeu_ps(outR + q + 3 * s, y3r);
            _mm_storeu_ps(outI + q + 3 * s, y3i);
        }
    }
}

// The 8-wide kernels. The first stage needs at least eight butterflies; the stride-4 stage takes
// two butterflies p, p + 1 per vector (one per 128-bit lane); wider strides run over q as before.
// With PermutedLanes the vectors hold the points p + 0, 1, 4, 5, 2, 3, 6, 7 (as packed real
// samples arrive without a lane-crossing shuffle), the twiddles come in the same order, and the
// stores put each point's four outputs back in place.
template <bool Inverse, bool PermutedLanes = false, typename Load>
MURMEX_TARGET_AVX2 ALWAYS_INLINE void radix4FirstStageAvx2(int m, const float* w1r, Load load, float* yr, float* yi) noexcept
{
    const float* w1i = w1r + m;
    const float* w2r = w1i + m;
    const float* w2i = w2r + m;
    const float* w3r = w2i + m;
    const float* w3i = w3r + m;
    // Eight butterflies per pass, so callers check that m is a multiple of eight. The twiddles are
    // loaded in whatever order the table has, which must match the order that load returns.
    for (int p = 0; p < m; p += 8) {
        __m256 ar, ai, br, bi, cr, ci, dr, di;
        load(p, 0, ar, ai);
        load(p, 1, br, bi);
        load(p, 2, cr, ci);
        load(p, 3, dr, di);
        __m256 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        butterfly8<Inverse>(ar, ai, br, bi, cr, ci, dr, di, y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
        complexMultiply8<Inverse>(y1r, y1i, _mm256_loadu_ps(w1r + p), _mm256_loadu_ps(w1i + p), y1r, y1i);
        complexMultiply8<Inverse>(y2r, y2i, _mm256_loadu_ps(w2r + p), _mm256_loadu_ps(w2i + p), y2r, y2i);
        complexMultiply8<Inverse>(y3r, y3i, _mm256_loadu_ps(w3r + p), _mm256_loadu_ps(w3i + p), y3r, y3i);
        transposeLanes4(y0r, y1r, y2r, y3r);
        transposeLanes4(y0i, y1i, y2i, y3i);
        float* outR = yr + 4 * p;
        float* outI = yi + 4 * p;
        if (PermutedLanes) {
            // row j holds point j's outputs in its low half, point j + 2's in its high half (rows 0, 1)
            // and points 4, 5 | 6, 7 (rows 2, 3)
            _mm256_storeu_ps(outR, _mm256_permute2f128_ps(y0r, y1r, 0x20));
            _mm256_storeu_ps(outR + 8, _mm256_permute2f128_ps(y0r, y1r, 0x31));
            _mm256_storeu_ps(outR + 16, _mm256_permute2f128_ps(y2r, y3r, 0x20));
            _mm256_storeu_ps(outR + 24, _mm256_permute2f128_ps(y2r, y3r, 0x31));
            _mm256_storeu_ps(outI, _mm256_permute2f128_ps(y0i, y1i, 0x20));
            _mm256_storeu_ps(outI + 8, _mm256_permute2f128_ps(y0i, y1i, 0x31));
            _mm256_storeu_ps(outI + 16, _mm256_permute2f128_ps(y2i, y3i, 0x20));
            _mm256_storeu_ps(outI + 24, _mm256_permute2f128_ps(y2i, y3i, 0x31));
        } else {
            // In plain order, row j holds butterfly p + j in its low lane and p + j + 4 in its
            // high lane. The low lanes of rows 0 to 3 therefore go out first, then the high lanes.
            // This is a different pairing from the permuted case, so the two blocks of stores are
            // not interchangeable.
            _mm256_storeu_ps(outR, _mm256_permute2f128_ps(y0r, y1r, 0x20));
            _mm256_storeu_ps(outR + 8, _mm256_permute2f128_ps(y2r, y3r, 0x20));
            _mm256_storeu_ps(outR + 16, _mm256_permute2f128_ps(y0r, y1r, 0x31));
            _mm256_storeu_ps(outR + 24, _mm256_permute2f128_ps(y2r, y3r, 0x31));
            _mm256_storeu_ps(outI, _mm256_permute2f128_ps(y0i, y1i, 0x20));
            _mm256_storeu_ps(outI + 8, _mm256_permute2f128_ps(y2i, y3i, 0x20));
            _mm256_storeu_ps(outI + 16, _mm256_permute2f128_ps(y0i, y1i, 0x31));
            _mm256_storeu_ps(outI + 24, _mm256_permute2f128_ps(y2i, y3i, 0x31));
        }
    }
}

template <bool Inverse>
MURMEX_TARGET_AVX2 ALWAYS_INLINE void radix4PairStageAvx2(int m, const float* tw, const float* xr, const float* xi, float* yr, float* yi) noexcept
{
    // The stride is fixed at four here, so the quarters lie 4m points apart. One vector holds the
    // four sub-sequences of butterfly p in its low lane and those of p + 1 in its high lane, which
    // fills eight lanes although the stride has only four.
    const int ms = 4 * m;
    // Each pair uses 48 table floats: six twiddle parts, each repeated four times for p and four
    // times for p + 1. m must be even, or the last pass would take a butterfly that does not
    // exist.
    for (int p = 0; p < m; p += 2, tw += 48) {
        const float* aR = xr + 4 * p;
        const float* aI = xi + 4 * p;
        __m256 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        butterfly8<Inverse>(_mm256_loadu_ps(aR), _mm256_loadu_ps(aI), _mm256_loadu_ps(aR + ms), _mm256_loadu_ps(aI + ms),
                            _mm256_loadu_ps(aR + 2 * ms), _mm256_loadu_ps(aI + 2 * ms), _mm256_loadu_ps(aR + 3 * ms),
                            _mm256_loadu_ps(aI + 3 * ms), y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
        // These loads require 32-byte alignment and fault without it. The constructor supplies it
        // by starting the pair table on a 64-byte boundary. The unit twiddles of butterfly 0 are
        // multiplied too, since it shares its vector with butterfly 1.
        complexMultiply8<Inverse>(y1r, y1i, _mm256_load_ps(tw), _mm256_load_ps(tw + 8), y1r, y1i);
        complexMultiply8<Inverse>(y2r, y2i, _mm256_load_ps(tw + 16), _mm256_load_ps(tw + 24), y2r, y2i);
        complexMultiply8<Inverse>(y3r, y3i, _mm256_load_ps(tw + 32), _mm256_load_ps(tw + 40), y3r, y3i);
        // butterfly p writes 16 p + 4 k + q (k = 0..3), butterfly p + 1 the 16 points after it
        float* outR = yr + 16 * p;
        float* outI = yi + 16 * p;
        // No transpose is needed, as each lane already holds four neighbouring sub-sequences of
        // one output. For p = 2 the low lanes fill points 32 to 47 and the high lanes, from
        // butterfly 3, points 48 to 63.
        _mm256_storeu_ps(outR, _mm256_permute2f128_ps(y0r, y1r, 0x20));
        _mm256_storeu_ps(outR + 8, _mm256_permute2f128_ps(y2r, y3r, 0x20));
        _mm256_storeu_ps(outR + 16, _mm256_permute2f128_ps(y0r, y1r, 0x31));
        _mm256_storeu_ps(outR + 24, _mm256_permute2f128_ps(y2r, y3r, 0x31));
        _mm256_storeu_ps(outI, _mm256_permute2f128_ps(y0i, y1i, 0x20));
        _mm256_storeu_ps(outI + 8, _mm256_permute2f128_ps(y2i, y3i, 0x20));
        _mm256_storeu_ps(outI + 16, _mm256_permute2f128_ps(y0i, y1i, 0x31));
        _mm256_storeu_ps(outI + 24, _mm256_permute2f128_ps(y2i, y3i, 0x31));
    }
}

template <bool Inverse>
MURMEX_TARGET_AVX2 ALWAYS_INLINE void radix4StageAvx2(int m, int s, const float* tw, const float* xr, const float* xi, float* yr, float* yi) noexcept
{
    for (int p = 0; p < m; ++p) {
        const __m256 w1r = _mm256_set1_ps(tw[p]), w1i = _mm256_set1_ps(tw[m + p]);
        const __m256 w2r = _mm256_set1_ps(tw[2 * m + p]), w2i = _mm256_set1_ps(tw[3 * m + p]);
        const __m256 w3r = _mm256_set1_ps(tw[4 * m + p]), w3i = _mm256_set1_ps(tw[5 * m + p]);
        const float* aR = xr + s * p;
        const float* aI = xi + s * p;
        const int ms = m * s;
        float* outR = yr + s * 4 * p;
        float* outI = yi + s * 4 * p;
        // The stride must be a multiple of eight. Strides are powers of four, so this holds from
        // 16 upwards; strides 1 and 4 have their own kernels.
        for (int q = 0; q < s; q += 8) {
            __m256 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
            butterfly8<Inverse>(_mm256_loadu_ps(aR + q), _mm256_loadu_ps(aI + q), _mm256_loadu_ps(aR + q + ms),
                                _mm256_loadu_ps(aI + q + ms), _mm256_loadu_ps(aR + q + 2 * ms),
                                _mm256_loadu_ps(aI + q + 2 * ms), _mm256_loadu_ps(aR + q + 3 * ms),
                                _mm256_loadu_ps(aI + q + 3 * ms), y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
            if (p != 0) {
                complexMultiply8<Inverse>(y1r, y1i, w1r, w1i, y1r, y1i);
                complexMultiply8<Inverse>(y2r, y2i, w2r, w2i, y2r, y2i);
                complexMultiply8<Inverse>(y3r, y3i, w3r, w3i, y3r, y3i);
            }
            _mm256_storeu_ps(outR + q, y0r);
            _mm256_storeu_ps(outI + q, y0i);
            _mm256_storeu_ps(outR + q + s, y1r);
            _mm256_storeu_ps(outI + q + s, y1i);
            _mm256_storeu_ps(outR + q + 2 * s, y2r);
            _mm256_storeu_ps(outI + q + 2 * s, y2i);
            _mm256_storeu_ps(outR + q + 3 * s, y3r);
            _mm256_storeu_ps(outI + q + 3 * s, y3i);
        }
    }
}

// Last stage (quarter 1: a plain radix-4 butterfly, no twiddles) with its outputs handed to
// store(q, k, re, im) for the points q + k s, k in ascending order.
template <bool Inverse, typename Store>
ALWAYS_INLINE void radix4LastStage(int s, const float* xr, const float* xi, Store store) noexcept
{
    // The four inputs of a butterfly are s points apart and the outputs belong at the same four
    // places, but they go to the sink and never to xr or xi. That saves a pass over memory when
    // the result is about to be windowed and added.
    for (int q = 0; q < s; q += 4) {
        __m128 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        butterfly4<Inverse>(_mm_loadu_ps(xr + q), _mm_loadu_ps(xi + q), _mm_loadu_ps(xr + q + s),
                            _mm_loadu_ps(xi + q + s), _mm_loadu_ps(xr + q + 2 * s), _mm_loadu_ps(xi + q + 2 * s),
                            _mm_loadu_ps(xr + q + 3 * s), _mm_loadu_ps(xi + q + 3 * s), y0r, y0i, y1r, y1i, y2r,
                            y2i, y3r, y3i);
        store(q, 0, y0r, y0i);
        store(q, 1, y1r, y1i);
        store(q, 2, y2r, y2i);
        store(q, 3, y3r, y3i);
    }
}

// The sink gets eight points per call in ascending order, so it must be the eight-wide store. s
// must be a multiple of eight.
template <bool Inverse, typename Store>
MURMEX_TARGET_AVX2 ALWAYS_INLINE void radix4LastStageAvx2(int s, const float* xr, const float* xi, Store store) noexcept
{
    for (int q = 0; q < s; q += 8) {
        __m256 y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        butterfly8<Inverse>(_mm256_loadu_ps(xr + q), _mm256_loadu_ps(xi + q), _mm256_loadu_ps(xr + q + s),
                            _mm256_loadu_ps(xi + q + s), _mm256_loadu_ps(xr + q + 2 * s),
                            _mm256_loadu_ps(xi + q + 2 * s), _mm256_loadu_ps(xr + q + 3 * s),
                            _mm256_loadu_ps(xi + q + 3 * s), y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i);
        store(q, 0, y0r, y0i);
        store(q, 1, y1r, y1i);
        store(q, 2, y2r, y2i);
        store(q, 3, y3r, y3i);
    }
}

} // namespace

// An order outside the supported range is clamped without an error, so the length in use can
// differ from the one requested. The tables are built here once and the transforms only read them.
Fft::Fft(int order, SimdPath path)
    : transformOrder(std::clamp(order, kMinOrder, kMaxOrder)), pointCount(1 << transformOrder)
{
    setSimdPath(path);
    std::vector<float> table;
    int n = pointCount;
    int stride = 1;
    int offset = 0;
    // Each radix-4 stage divides the sub-transform length by four and multiplies the stride by
    // four. Order 8 gives quarters 64, 16, 4, 1 at strides 1, 4, 16, 64. Order 7 gives 32, 8, 2
    // and leaves n = 2, for which the run functions add a radix-2 pass.
    while (n >= 4) {
        const int quarter = n / 4;
        stages.push_back({ quarter, stride, offset });
        for (int k = 1; k <= 3; ++k) {
            for (int p = 0; p < quarter; ++p) {
                // Twiddle k of butterfly p is e^(-2 pi j k p / n), the forward direction; the
                // inverse uses its conjugate and needs no second table. Angles are computed in
                // double and rounded once, so no error builds up along the table.
                const double angle = -kTwoPi * double(k) * double(p) / double(n);
                table.push_back(float(std::cos(angle)));
            }
            for (int p = 0; p < quarter; ++p) {
                const double angle = -kTwoPi * double(k) * double(p) / double(n);
                table.push_back(float(std::sin(angle)));
            }
        }
        // Six arrays of quarter floats per stage, so for order 8 the offsets are 0, 384, 480 and
        // 504. The 256-point functions write these offsets out as constants and depend on this
        // layout.
        offset += 6 * quarter;
        n = quarter;
        stride *= 4;
    }
    // The first stage's twiddles with each block of eight in the lane order 0, 1, 4, 5, 2, 3, 6, 7.
    std::vector<float> permutedTable;
    // Built just where the first stage is long enough for the eight-wide kernel; otherwise the
    // table stays empty. In the second block of eight, slot 10 takes the twiddle of point 8 + 4 =
    // 12.
    if (stages[0].quarter % 8 == 0) {
        const int m = stages[0].quarter;
        constexpr int kLaneOrder[8] = { 0, 1, 4, 5, 2, 3, 6, 7 };
        for (int array = 0; array < 6; ++array)
            for (int p = 0; p < m; ++p)
                permutedTable.push_back(table[size_t(array * m + p / 8 * 8 + kLaneOrder[p % 8])]);
    }
    // The stride-4 stage's twiddles regrouped for the pair kernel. lane / 4 is 0 for the first
    // four lanes and 1 for the last four, so each group of eight is four copies for butterfly p
    // and four for p + 1. A quarter of 1 has no pair and adds nothing.
    std::vector<float> pairTable;
    for (const Stage& st : stages) {
        if (st.stride != 4) continue;
        const int m = st.quarter;
        for (int p = 0; p + 1 < m; p += 2)
            for (int array = 0; array < 6; ++array)
                for (int lane = 0; lane < 8; ++lane)
                    pairTable.push_back(table[size_t(st.tableOffset + array * m + p + lane / 4)]);
    }
    constexpr size_t kLineFloats = 16;
    // Rounding each table to 16 floats keeps the next one on a 64-byte boundary. For order 8 the
    // stage table of 510 floats takes 512, and the pair and permuted tables take 384 each.
    const auto roundUp = [](size_t n) { return (n + kLineFloats - 1) / kLineFloats * kLineFloats; };
    const size_t tableFloats = roundUp(table.size());
    const size_t pairFloats = roundUp(pairTable.size());
    const size_t permutedFloats = roundUp(permutedTable.size());
    // Beyond the tables this reserves six arrays of pointCount floats, of which scratch and
    // rotation take four, and 16 floats of slack for the alignment shift. For order 8 that is 512
    // + 384 + 384 + 1536 + 16 = 2832 floats.
    storage.assign(tableFloats + pairFloats + permutedFloats + 6 * size_t(pointCount) + kLineFloats, 0.0f);
    const auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    // Moves the start up to the next 64-byte boundary. An address 16 bytes past one is moved by 48
    // bytes, or 12 floats; an aligned address is not moved, thanks to the outer remainder. The
    // pointers set below lead into storage, so it must not be resized afterwards.
    float* base = storage.data() + ((64 - address % 64) % 64) / sizeof(float);
    std::copy(table.begin(), table.end(), base);
    twiddles = base;
    pairTwiddles = base + tableFloats;
    std::copy(pairTable.begin(), pairTable.end(), pairTwiddles);
    permutedTwiddles = pairTwiddles + pairFloats;
    std::copy(permutedTable.begin(), permutedTable.end(), permutedTwiddles);
    scratchRe = permutedTwiddles + permutedFloats;
    scratchIm = scratchRe + pointCount;
    rotationCos = scratchIm + pointCount;
    rotationSin = rotationCos + pointCount;
    // Holds e^(j pi k / N) for the real inverse, half the angle step of an N-point transform
    // because the real signal has 2N samples. For N = 256, entry 128 is a quarter turn: cosine 0,
    // sine 1.
    for (int k = 0; k < pointCount; ++k) {
        const double angle = kTwoPi * double(k) / double(2 * pointCount);
        rotationCos[k] = float(std::cos(angle));
        rotationSin[k] = float(std::sin(angle));
    }
}

// The one forward path here that scales: the result is divided by the number of points, so inverse
// gives back the input up to rounding. forwardPackedReal leaves this factor out, and its callers
// must allow for it.
void Fft::forward(float* re, float* im) noexcept
{
    run<false>(re, im);
    const __m128 scale = _mm_set1_ps(1.0f / float(pointCount));
    for (int i = 0; i < pointCount; i += 4) {
        _mm_storeu_ps(re + i, _mm_mul_ps(_mm_loadu_ps(re + i), scale));
        _mm_storeu_ps(im + i, _mm_mul_ps(_mm_loadu_ps(im + i), scale));
    }
}

// Applies no scaling, which matches the division in forward. After an unscaled forward transform
// the result would be pointCount times too large.
void Fft::inverse(float* re, float* im) noexcept { run<true>(re, im); }

template <bool Inverse>
void Fft::run(float* re, float* im) noexcept
{
    // Order 8 goes to the fixed-size sequence on either path; the results have the same meaning as
    // those of the general loop, just with sizes known at compile time.
    if (simd == SimdPath::avx2) {
        if (transformOrder == 8)
            run256Avx2<Inverse>(re, im);
        else
            runAvx2<Inverse>(re, im);
        return;
    }
    if (transformOrder == 8) {
        run256<Inverse>(re, im);
        return;
    }
    // The x pointers name the current data and the y pointers the next destination. They are
    // swapped after each stage, since a stage cannot work in place.
    float* xr = re;
    float* xi = im;
    float* yr = scratchRe;
    float* yi = scratchIm;
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage& st = stages[i];
        if (st.stride == 1)
            radix4FirstStage<Inverse>(st.quarter, twiddles + st.tableOffset, ComplexLoad { xr, xi, st.quarter }, yr, yi);
        else
            radix4Stage<Inverse>(st.quarter, st.stride, twiddles + st.tableOffset, xr, xi, yr, yi);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    // An odd order leaves sub-sequences of two points: one radix-2 pass, safe in place.
    if ((transformOrder & 1) != 0) {
        const int s = pointCount / 2;
        for (int q = 0; q < s; q += 4) {
            const __m128 ar = _mm_loadu_ps(xr + q), ai = _mm_loadu_ps(xi + q);
            const __m128 br = _mm_loadu_ps(xr + q + s), bi = _mm_loadu_ps(xi + q + s);
            _mm_storeu_ps(xr + q, _mm_add_ps(ar, br));
            _mm_storeu_ps(xi + q, _mm_add_ps(ai, bi));
            _mm_storeu_ps(xr + q + s, _mm_sub_ps(ar, br));
            _mm_storeu_ps(xi + q + s, _mm_sub_ps(ai, bi));
        }
    }
    // An odd number of stages ends in the scratch. Order 6 has three stages (quarters 16, 4, 1)
    // and needs this copy; order 8 would have four and end in the caller's arrays.
    if (xr != re) {
        std::copy(xr, xr + pointCount, re);
        std::copy(xi, xi + pointCount, im);
    }
}

// 256 points, the vocoder's size: four stages of quarters 64, 16, 4, 1 and strides 1, 4, 16, 64,
// through the scratch and back into place.
template <bool Inverse>
void Fft::run256(float* re, float* im) noexcept
{
    // The caller's arrays are read completely into the scratch before the remaining stages write
    // to them, so input and output can be the same memory.
    radix4FirstStage<Inverse>(64, twiddles, ComplexLoad { re, im, 64 }, scratchRe, scratchIm);
    run256Rest<Inverse>(re, im);
}

// Stages two to four, shared by the complex and the packed real transform. The first stage must
// already have left its output in the scratch. The data then goes scratch, re/im, scratch, re/im,
// so the result ends in the caller's arrays without a copy.
template <bool Inverse>
void Fft::run256Rest(float* re, float* im) noexcept
{
    radix4Stage<Inverse>(16, 4, twiddles + 6 * 64, scratchRe, scratchIm, re, im);
    radix4Stage<Inverse>(4, 16, twiddles + 6 * (64 + 16), re, im, scratchRe, scratchIm);
    radix4Stage<Inverse>(1, 64, twiddles + 6 * (64 + 16 + 4), scratchRe, scratchIm, re, im);
}

template <bool Inverse>
void Fft::run256Avx2(float* re, float* im) noexcept
{
    radix4FirstStageAvx2<Inverse>(64, twiddles, ComplexLoad8 { re, im, 64 }, scratchRe, scratchIm);
    run256RestAvx2<Inverse>(re, im);
}

// Same path between buffers as the four-wide version. The second stage has stride 4 and uses the
// pair table; the last two have strides 16 and 64 and use the plain table with one broadcast
// twiddle per butterfly.
template <bool Inverse>
void Fft::run256RestAvx2(float* re, float* im) noexcept
{
    radix4PairStageAvx2<Inverse>(16, pairTwiddles, scratchRe, scratchIm, re, im);
    radix4StageAvx2<Inverse>(4, 16, twiddles + 6 * (64 + 16), re, im, scratchRe, scratchIm);
    radix4StageAvx2<Inverse>(1, 64, twiddles + 6 * (64 + 16 + 4), scratchRe, scratchIm, re, im);
}

// Treats 2N windowed real samples as N complex points and transforms those. The result is the
// unscaled spectrum of the packed points; it is not yet separated into the bins of the real
// signal, which is left to the caller. Each quarter supplies N/2 samples.
void Fft::forwardPackedReal(const float* const quarters[4], const float* window, float* re, float* im) noexcept
{
    if (transformOrder == 8) {
        // the packing runs inside the first stage: the packed points never pass through memory
        if (simd == SimdPath::avx2)
            forwardPackedReal256Avx2(quarters, window, re, im);
        else {
            radix4FirstStage<false>(64, twiddles, PackedRealLoad { quarters, window, 64 }, scratchRe, scratchIm);
            run256Rest<false>(re, im);
        }
        return;
    }
    // Other orders pack into re and im first and then transform in place. The quarters are still
    // being read while re and im are written, so they must not overlap. For N = 128, sample 3 of
    // quarter 1 goes to im[33] with window[67].
    const int quarterPoints = pointCount / 4;
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < quarterPoints; ++r) {
            const int point = k * quarterPoints + r;
            re[point] = quarters[k][2 * r] * window[2 * point];
            im[point] = quarters[k][2 * r + 1] * window[2 * point + 1];
        }
    run<false>(re, im);
}

// Turns a one-sided spectrum of N + 1 bins into 2N real samples, windows them and adds them to
// add, quarter by quarter into out. The spectrum is not modified. upperHalfSilent is a promise by
// the caller that the bins from N/2 up are +0; if it is set wrongly, their content is dropped on
// the 256-point path.
void Fft::inverseRealWindowedAdd(const float* spectrumRe, const float* spectrumIm, const float* window,
                                 const float* const add[4], float* const out[4], bool upperHalfSilent) noexcept
{
    const int n = pointCount;
    if (transformOrder == 8) {
        // the spectrum's combination runs inside the first stage and the overlap-add inside the last
        if (simd == SimdPath::avx2) {
            if (upperHalfSilent)
                inverseRealWindowedAdd256Avx2<true>(spectrumRe, spectrumIm, window, add, out);
            else
                inverseRealWindowedAdd256Avx2<false>(spectrumRe, spectrumIm, window, add, out);
        } else {
            // The flag is turned into a template argument here, so the loader has no run-time test
            // in its loop. Both loaders feed the same first stage, and what follows does not
            // depend on the choice.
            const auto firstStage = [&](auto load) { radix4FirstStage<true>(64, twiddles, load, scratchRe, scratchIm); };
            if (upperHalfSilent)
                firstStage(HermitianLoad<true> { spectrumRe, spectrumIm, rotationCos, rotationSin, 64, n });
            else
                firstStage(HermitianLoad<false> { spectrumRe, spectrumIm, rotationCos, rotationSin, 64, n });
            radix4Stage<true>(16, 4, twiddles + 6 * 64, scratchRe, scratchIm, inverseRe(), inverseIm());
            radix4Stage<true>(4, 16, twiddles + 6 * (64 + 16), inverseRe(), inverseIm(), scratchRe, scratchIm);
            radix4LastStage<true>(64, scratchRe, scratchIm, OverlapAddStore { window, add, out, n / 2 });
        }
        return;
    }
    // The general path does not use upperHalfSilent and reads every bin; the flag saves work but
    // is not needed for the result. The combined points go to separate work arrays because run
    // needs the scratch for its stages.
    float* zr = inverseRe();
    float* zi = inverseIm();
    for (int j = 0; j < n; ++j) {
        const float ar = spectrumRe[j], ai = spectrumIm[j];
        const float cr = spectrumRe[n - j], ci = spectrumIm[n - j];
        const float dr = ar - cr, di = ai + ci;
        const float orr = dr * rotationCos[j] - di * rotationSin[j];
        const float oi = dr * rotationSin[j] + di * rotationCos[j];
        zr[j] = (ar + cr) - oi;
        zi[j] = (ai - ci) + orr;
    }
    run<true>(zr, zi);
    // Quarter k starts at sample k N/2, always an even index, so even samples come from real parts
    // and odd ones from imaginary parts: sample 5 is zi[2].
    const int quarterSamples = n / 2;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < quarterSamples; ++i) {
            const int sample = k * quarterSamples + i;
            const float x = (sample & 1) != 0 ? zi[sample / 2] : zr[sample / 2];
            out[k][i] = add[k][i] + window[sample] * x;
        }
}

// Four passes with the intermediate data going scratch, inverse arrays, scratch, and then straight
// through the window into out. The sizes 64, 256 and 128 are N/4, N and N/2 for N = 256, so this
// must not be called for another order.
template <bool UpperHalfSilent>
void Fft::inverseRealWindowedAdd256Avx2(const float* spectrumRe, const float* spectrumIm, const float* window,
                                        const float* const add[4], float* const out[4]) noexcept
{
    radix4FirstStageAvx2<true>(64, twiddles,
                               HermitianLoad8<UpperHalfSilent> { spectrumRe, spectrumIm, rotationCos, rotationSin, 64, 256 },
                               scratchRe, scratchIm);
    radix4PairStageAvx2<true>(16, pairTwiddles, scratchRe, scratchIm, inverseRe(), inverseIm());
    radix4StageAvx2<true>(4, 16, twiddles + 6 * (64 + 16), inverseRe(), inverseIm(), scratchRe, scratchIm);
    radix4LastStageAvx2<true>(64, scratchRe, scratchIm, OverlapAddStore8 { window, add, out, 128 });
}

void Fft::forwardPackedReal256Avx2(const float* const quarters[4], const float* window, float* re, float* im) noexcept
{
    // The packed loader, the PermutedLanes argument and the permuted table belong together. The
    // stores of this stage restore natural order, so the remaining stages are the same as for
    // complex input.
    radix4FirstStageAvx2<false, true>(64, permutedTwiddles, PackedRealLoad8 { quarters, window, 64 }, scratchRe, scratchIm);
    run256RestAvx2<false>(re, im);
}

// Any other order, 8 wide where the stage allows it.
template <bool Inverse>
void Fft::runAvx2(float* re, float* im) noexcept
{
    float* xr = re;
    float* xi = im;
    float* yr = scratchRe;
    float* yi = scratchIm;
    for (size_t i = 0; i < stages.size(); ++i) {
        const Stage& st = stages[i];
        const float* tw = twiddles + st.tableOffset;
        // The first stage falls back to four lanes when it has fewer than eight butterflies, and
        // the stride-4 stage when it has a single one. With 16 points both happen: the quarters
        // are 4 and 1. Later strides are at least 16, so the eight-wide kernel fits them.
        if (st.stride == 1) {
            if (st.quarter % 8 == 0)
                radix4FirstStageAvx2<Inverse>(st.quarter, tw, ComplexLoad8 { xr, xi, st.quarter }, yr, yi);
            else
                radix4FirstStage<Inverse>(st.quarter, tw, ComplexLoad { xr, xi, st.quarter }, yr, yi);
        } else if (st.stride == 4) {
            if (st.quarter % 2 == 0)
                radix4PairStageAvx2<Inverse>(st.quarter, pairTwiddles, xr, xi, yr, yi);
            else
                radix4Stage<Inverse>(st.quarter, st.stride, tw, xr, xi, yr, yi);
        } else {
            radix4StageAvx2<Inverse>(st.quarter, st.stride, tw, xr, xi, yr, yi);
        }
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    // Combines the two halves by sum and difference with no twiddles, since the sub-transforms
    // left over have just two points. Both halves are loaded before either is stored, so it can
    // work in place.
    if ((transformOrder & 1) != 0) {
        const int s = pointCount / 2; // at least 8 for the smallest order
        for (int q = 0; q < s; q += 8) {
            const __m256 ar = _mm256_loadu_ps(xr + q), ai = _mm256_loadu_ps(xi + q);
            const __m256 br = _mm256_loadu_ps(xr + q + s), bi = _mm256_loadu_ps(xi + q + s);
            _mm256_storeu_ps(xr + q, _mm256_add_ps(ar, br));
            _mm256_storeu_ps(xi + q, _mm256_add_ps(ai, bi));
            _mm256_storeu_ps(xr + q + s, _mm256_sub_ps(ar, br));
            _mm256_storeu_ps(xi + q + s, _mm256_sub_ps(ai, bi));
        }
    }
    if (xr != re) {
        std::copy(xr, xr + pointCount, re);
        std::copy(xi, xi + pointCount, im);
    }
}

namespace {

// The reference transforms' first step, in either precision.
template <typename Sample>
void bitReversePermute(Sample* re, Sample* im, int n) noexcept
{
    // j follows i with its bits reversed, and i < j swaps each pair once. The loop stops before n
    // - 1, which maps to itself; advancing j from there would bring k to 0 and the inner loop
    // would not end.
    for (int i = 0, j = 0; i < n - 1; ++i) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        // Adds one to j from the top bit down, carrying to the right. For n = 8, j runs 0, 4, 2,
        // 6, 1, 5, 3, 7: from j = 4 the top bit is cleared and the next one set, giving 2.
        int k = n >> 1;
        while (k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }
}

} // namespace

// Radix-2 transform in single precision whose twiddles come from recurrences, so rounding error
// grows along a stage. Direction 1 is the forward transform with the 1/n scale; other values give
// the unscaled inverse. The order is not clamped here.
void Fft::referenceTransform(float* re, float* im, int order, int direction) noexcept
{
    const int n = 1 << order;
    bitReversePermute(re, im, n);
    // butterflies; the twiddle step of each stage comes from the previous one by the half angle
    float c1 = -1.0f;
    // The first stage's twiddle step is half a turn, -1 + 0j. Halving the angle gives 0 and a sine
    // of magnitude 1 for the second stage, then 0.7071 for both parts in the third.
    float c2 = 0.0f;
    int l2 = 1;
    for (int stage = 0; stage < order; ++stage) {
        const int l1 = l2;
        l2 <<= 1;
        float u1 = 1.0f;
        float u2 = 0.0f;
        for (int j = 0; j < l1; ++j) {
            for (int i = j; i < n; i += l2) {
                const int i1 = i + l1;
                const float t1 = u1 * re[i1] - u2 * im[i1];
                const float t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] += t1;
                im[i] += t2;
            }
            // Advances the twiddle u by one step c. The new real part waits in z because the
            // imaginary part still needs the old u1.
            const float z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        // The sine must be computed first, as both half-angle formulas use the old cosine. The
        // root is never negative, so the forward direction sets the sign separately.
        c2 = std::sqrt((1.0f - c1) / 2.0f);
        if (direction == 1) c2 = -c2;
        c1 = std::sqrt((1.0f + c1) / 2.0f);
    }
    if (direction == 1) {
        const float scale = 1.0f / float(n);
        for (int i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

// The double version takes cosine and sine directly for each twiddle, so errors do not accumulate
// from step to step. direction is a factor in the angle here and must be 1 or -1; another value
// would change the angle itself, not just its sign.
void Fft::referenceTransform(double* re, double* im, int order, int direction) noexcept
{
    const int n = 1 << order;
    bitReversePermute(re, im, n);
    for (int half = 1; half < n; half <<= 1) {
        for (int j = 0; j < half; ++j) {
            // For half = 2, j = 1 and direction 1 the angle is -pi/2 and the twiddle is -j, the
            // same sign convention as the fast forward transform.
            const double angle = -double(direction) * kTwoPi * double(j) / double(2 * half);
            const double u1 = std::cos(angle), u2 = std::sin(angle);
            for (int i = j; i < n; i += 2 * half) {
                const int i1 = i + half;
                const double t1 = u1 * re[i1] - u2 * im[i1];
                const double t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] += t1;
                im[i] += t2;
            }
        }
    }
    if (direction == 1) {
        for (int i = 0; i < n; ++i) {
            re[i] /= double(n);
            im[i] /= double(n);
        }
    }
}

} // namespace murmex
