#pragma once
// The harmonics' two delay lines and the chorus's two, ticked side by side in the four lanes of one
// vector: one sweep, one fractional read, one high-pass per lane, each lane computing exactly what
// its line's own tick computes (Chorus, Harmonics, ChorusEffect), so the results are the same bits.
// The chorus lanes add the low-pass stage; the harmonics lanes skip it.

#include "engine/ChorusEffect.h"
#include "engine/Harmonics.h"

namespace murmex {

class EffectLanes {
public:
    // [audio-thread] Harmonics::processBlock(carrier) and ChorusEffect::processBlock(a, b) for
    // numFrames frames in one loop. The chorus's input (the dry output in a and b; a may be b) must
    // not depend on the thickened carrier of the same frames: the engine splits its runs at the
    // vocoder's frames, so the dry output of a run comes from the frame before. Both must be on.
    static void process(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a, float* b,
                        int numFrames) noexcept;
};

} // namespace murmex
