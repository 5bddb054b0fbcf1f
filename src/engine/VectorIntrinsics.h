#pragma once
// The vector instructions the engine is written in: the x86 intrinsics (__m128, _mm_add_ps, ...,
// and the AVX2 kernels' __m256). On x86-64 they are the compiler's own; on 64-bit ARM, SIMDe maps
// the same names onto NEON, so one source gives the same arithmetic on both. The AVX2 kernels are
// compiled there too but never chosen (simdPathSupported says no), so only the four-wide SSE2 path
// runs, and it gives the samples the x86-64 SSE2 path gives.
//
// With SIMDe the intrinsics are macros: a template argument list with a comma inside a call needs
// its own parentheses.

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
#include <immintrin.h>
#define MURMEX_VECTOR_NATIVE_X86 1
#elif defined(__aarch64__)
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx2.h>
#include <simde/x86/fma.h>
#define MURMEX_VECTOR_NATIVE_X86 0
#else
#error "Murmex's engine needs x86-64 or 64-bit ARM vector instructions"
#endif
