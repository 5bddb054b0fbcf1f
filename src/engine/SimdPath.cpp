/*
 * Picks the vector path from the processor's features, with an environment variable able to force
 * the baseline.
 */
#include "engine/SimdPath.h"

#include <cstdlib>
#include <cstring>

namespace murmex {

bool simdPathSupported(SimdPath path) noexcept
{
    if (path == SimdPath::sse2) return true;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    __builtin_cpu_init();
    // Both are required because MURMEX_TARGET_AVX2 compiles for AVX2 and FMA together.
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

SimdPath detectSimdPath() noexcept
{
    const char* forced = std::getenv("MURMEX_SIMD");
    // Any other value is ignored, so the variable can't force AVX2.
    if (forced != nullptr && std::strcmp(forced, "sse2") == 0) return SimdPath::sse2;
    return simdPathSupported(SimdPath::avx2) ? SimdPath::avx2 : SimdPath::sse2;
}

const char* simdPathName(SimdPath path) noexcept { return path == SimdPath::avx2 ? "avx2" : "sse2"; }

} // namespace murmex
