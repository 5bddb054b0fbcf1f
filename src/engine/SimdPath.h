#pragma once
// Which vector instructions the spectral path uses. The build targets plain x86-64 (SSE2); where
// the processor has AVX2 and FMA, the transform and the frame's vector passes switch to 8-wide
// kernels compiled for those instructions alone. The choice is made once, when an object is built,
// never per sample.

namespace murmex {

enum class SimdPath { sse2, avx2 };

// [main-thread] The widest path this processor runs. Setting the environment variable MURMEX_SIMD
// to "sse2" keeps the baseline, so the baseline can be tested (and ruled out) on any machine.
SimdPath detectSimdPath() noexcept;

// Whether this processor can run the path at all.
bool simdPathSupported(SimdPath path) noexcept;

const char* simdPathName(SimdPath path) noexcept;

} // namespace murmex

// Marks a function compiled for AVX2 and FMA; only called after simdPathSupported(SimdPath::avx2).
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MURMEX_TARGET_AVX2 __attribute__((target("avx2,fma")))
#else
#define MURMEX_TARGET_AVX2
#endif

// Marks a function compiled for AVX without FMA, for code that must give the bits the SSE2 code
// gives: with no fused multiply-add available the compiler cannot contract a * b + c into one.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MURMEX_TARGET_AVX __attribute__((target("avx")))
#else
#define MURMEX_TARGET_AVX
#endif

// AVX2 without fused multiply-adds: eight-wide float and integer work that gives the same bits as
// the SSE2 code, for passes that must not round differently on the two paths.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define MURMEX_TARGET_AVX2_EXACT __attribute__((target("avx2")))
#else
#define MURMEX_TARGET_AVX2_EXACT
#endif
