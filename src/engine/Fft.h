#pragma once
// Complex FFT on separate real and imaginary arrays of 2^order points.
// Conventions: the forward transform includes the 1/N scaling,
//   X[k] = (1/N) * sum x[n] e^(-j 2 pi k n / N);
// the inverse is unscaled, x[n] = sum X[k] e^(+j 2 pi k n / N).
//
// The fast path is a self-sorting (Stockham) radix-4 kernel with precomputed twiddles and
// SSE2 butterflies (8-wide AVX2/FMA ones where the processor has them), plus one in-place radix-2
// pass for odd orders; 256 points, the vocoder's size, run with their stage sizes fixed at compile
// time. Two real-signal forms serve the vocoder's frame: the forward transform of windowed real
// samples packed as complex points, and the real inverse of a one-sided spectrum windowed and
// added to a buffer; at 256 points the packing, the spectrum's combination and the overlap-add
// run inside the first and last stages. A plain radix-2 transform
// with the half-angle twiddle recurrence is kept as the reference the fast path is held to.

#include "engine/SimdPath.h"

#include <vector>

namespace murmex {

class Fft {
public:
    static constexpr int kMinOrder = 4;
    static constexpr int kMaxOrder = 12;

    // [main-thread] Builds the twiddle tables and the scratch buffer; allocates.
    // order is clamped to kMinOrder..kMaxOrder.
    explicit Fft(int order = 9, SimdPath path = detectSimdPath());
    Fft(const Fft&) = delete;
    Fft& operator=(const Fft&) = delete;

    int order() const noexcept { return transformOrder; }
    // [main-thread] A path the processor does not support leaves the baseline in place.
    void setSimdPath(SimdPath path) noexcept { simd = simdPathSupported(path) ? path : SimdPath::sse2; }
    SimdPath simdPath() const noexcept { return simd; }
    int size() const noexcept { return pointCount; }

    // [audio-thread] In place. re and im hold size() floats each.
    void forward(float* re, float* im) noexcept;          // includes 1/N
    void inverse(float* re, float* im) noexcept;          // unscaled
    // The unscaled forward transform of 2 size() real samples, each multiplied by window, packed
    // as size() complex points: even samples real, odd samples imaginary. The samples come as four
    // quarters of size() / 2 at separate addresses (a ring of hops needs no copying).
    void forwardPackedReal(const float* const quarters[4], const float* window, float* re, float* im) noexcept;
    // The real signal x of 2 size() samples whose spectrum holds bins 0..size() of spectrumRe,
    // spectrumIm (bins 0 and size() real) and their mirror images,
    //   x[t] = sum over k < 2 size() of S[k] e^(+j 2 pi k t / (2 size())), S[k] = X[k], S[2 size() - k] = conj X[k],
    // multiplied by window and added: out[q][i] = add[q][i] + window[t] x[t], t = q size() / 2 + i, for
    // the four quarters q. An out quarter may be an add quarter, or an add quarter of a lower q
    // (quarters are finished in ascending order at each i). upperHalfSilent promises that every bin
    // from size() / 2 on is +0 (a spectrum whose top half the caller keeps cleared); those bins are
    // then not read, and the result has the same bits.
    void inverseRealWindowedAdd(const float* spectrumRe, const float* spectrumIm, const float* window,
                                const float* const add[4], float* const out[4], bool upperHalfSilent = false) noexcept;

    // The straightforward transform: bit reversal, then radix-2 stages whose twiddles come from
    // the half-angle recurrence. direction 1 = forward (with 1/N), -1 = inverse (unscaled).
    static void referenceTransform(float* re, float* im, int order, int direction) noexcept;
    // The same structure in double precision with exact twiddles: the yardstick for the fast path.
    static void referenceTransform(double* re, double* im, int order, int direction) noexcept;

private:
    struct Stage {
        int quarter;     // m: a quarter of the sub-sequence length
        int stride;      // s: distance between the interleaved sub-sequences
        int tableOffset; // first entry of this stage's twiddles
    };

    template <bool Inverse> void run(float* re, float* im) noexcept;
    template <bool Inverse> MURMEX_TARGET_AVX2 void runAvx2(float* re, float* im) noexcept;
    // 256 points with the sizes fixed at compile time
    template <bool Inverse> void run256(float* re, float* im) noexcept;
    template <bool Inverse> MURMEX_TARGET_AVX2 void run256Avx2(float* re, float* im) noexcept;
    // the stages after the first, from the scratch into re, im
    template <bool Inverse> void run256Rest(float* re, float* im) noexcept;
    template <bool Inverse> MURMEX_TARGET_AVX2 void run256RestAvx2(float* re, float* im) noexcept;
    template <bool UpperHalfSilent>
    MURMEX_TARGET_AVX2 void inverseRealWindowedAdd256Avx2(const float* spectrumRe, const float* spectrumIm,
                                                          const float* window, const float* const add[4],
                                                          float* const out[4]) noexcept;
    // the inverse's intermediate points: the caller's arrays are const, so a second scratch
    float* inverseRe() noexcept { return rotationSin + pointCount; }
    float* inverseIm() noexcept { return rotationSin + 2 * pointCount; }
    MURMEX_TARGET_AVX2 void forwardPackedReal256Avx2(const float* const quarters[4], const float* window, float* re,
                                                     float* im) noexcept;

    int transformOrder;
    int pointCount;
    SimdPath simd = SimdPath::sse2;
    std::vector<Stage> stages;
    // Per stage, per butterfly p: w^1, w^2, w^3 with w = e^(-j 2 pi p / n), as six arrays of m floats;
    // then the pair and permuted tables, the scratch halves, the rotation table and the inverse's
    // second scratch. The tables start on a 64-byte line, so 8-wide loads never split one.
    std::vector<float> storage;
    float* twiddles = nullptr;
    // The stride-4 stage's twiddles for the 8-wide kernel: per pair of butterflies p, p + 1, the six
    // vectors w1r, w1i, w2r, w2i, w3r, w3i with p's value in the low lane and p + 1's in the high.
    float* pairTwiddles = nullptr;
    // The first stage's twiddles in the lane order of packed real input (see PackedRealLoad8).
    float* permutedTwiddles = nullptr;
    float* scratchRe = nullptr;
    float* scratchIm = nullptr;
    // cos and sin of pi k / size(): the rotation between a real signal's half-size transform and its spectrum
    float* rotationCos = nullptr;
    float* rotationSin = nullptr;
};

} // namespace murmex
