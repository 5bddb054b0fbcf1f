#pragma once
// The harmonics' two delay lines and the chorus's two, ticked side by side in the four lanes of one
// vector: one sweep, one fractional read, one high-pass per lane, each lane computing exactly what
// its line's own tick computes (Chorus, Harmonics, ChorusEffect), so the results are the same bits.
// The chorus lanes add the low-pass stage; the harmonics lanes skip it.

#include "engine/ChorusEffect.h"
#include "engine/Harmonics.h"
#include "engine/Inline.h"
#include "engine/SimdPath.h"
#include "engine/VectorIntrinsics.h"

namespace murmex {

class EffectLanes {
public:
    // [audio-thread] Harmonics::processBlock(carrier) and ChorusEffect::processBlock(a, b) for
    // numFrames frames in one loop. The chorus's input (the dry output in a and b; a may be b) must
    // not depend on the thickened carrier of the same frames: the engine splits its runs at the
    // vocoder's frames, so the dry output of a run comes from the frame before. Both must be on.
    // The AVX2 path plans the sweep two ticks per vector; both paths give the same bits.
    static void process(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a, float* b,
                        int numFrames, SimdPath path = SimdPath::sse2) noexcept;

private:
    // The same lanes compiled a second time for AVX2 (three-operand instructions, no fused
    // multiply-adds: the same arithmetic).
    MURMEX_TARGET_AVX2_EXACT static void processAvx2(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a,
                                                     float* b, int numFrames) noexcept;
    template <bool Avx2>
    MURMEX_ALWAYS_INLINE static void run(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a, float* b, int numFrames) noexcept;

    // The sweep of an even number of ticks that reach no turning point, two ticks per vector: per
    // tick the four lanes' LFO, delay, interpolation weight and read position, as the SSE2 loop
    // computes them. lfo, delay and write are the lanes' state before and after.
    MURMEX_TARGET_AVX2_EXACT static void planPairsAvx2(__m128& lfo, __m128 step, __m128& delay, __m128i& write, __m128 scale,
                                                       __m128i length, float (*weight)[4], int (*readA)[4], int count) noexcept;
};

} // namespace murmex
