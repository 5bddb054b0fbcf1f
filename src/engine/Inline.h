#pragma once
// Per-sample code of the voices and lines is small and called from one place: inlining it lets the
// compiler keep state in registers across the whole voice.

#if defined(__GNUC__)
#define MURMEX_ALWAYS_INLINE inline __attribute__((always_inline))
#define MURMEX_NOINLINE __attribute__((noinline))
#else
#define MURMEX_ALWAYS_INLINE inline
#define MURMEX_NOINLINE
#endif
