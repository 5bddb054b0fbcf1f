#include "engine/EffectLanes.h"

#include "engine/VectorIntrinsics.h"

#include <algorithm>

namespace murmex {

namespace {

constexpr int kLanes = 4; // harmonics first and second line, chorus left and right line
constexpr int kChunkFrames = 64;

inline __m128 select(__m128 mask, __m128 ifSet, __m128 otherwise) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, otherwise));
}

// Two neighbouring samples into the low half (the address need not be 8-byte aligned).
inline __m128 pairAt(const float* p) noexcept
{
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

} // namespace

void EffectLanes::planPairsAvx2(__m128& lfo, __m128 step, __m128& delay, __m128i& write, __m128 scale, __m128i length,
                                float (*weight)[4], int (*readA)[4], int count) noexcept
{
    const __m256 depth = _mm256_set1_ps(Chorus::kDepth), centre = _mm256_set1_ps(Chorus::kCentre), one = _mm256_set1_ps(1.0f);
    const __m256 scale8 = _mm256_set_m128(scale, scale);
    const __m256i length8 = _mm256_set_m128i(length, length), two = _mm256_set1_epi32(2);
    // [tick j | tick j + 1]: the write positions start one apart and step by two
    const __m128i next = _mm_add_epi32(write, _mm_set1_epi32(1));
    __m256i write8 = _mm256_set_m128i(_mm_and_si128(next, _mm_cmpgt_epi32(length, next)), write);
    __m128 lfoNow = lfo;
    __m256 delay8 = _mm256_setzero_ps();
    for (int j = 0; j < count; j += 2) {
        const __m128 first = _mm_add_ps(lfoNow, step);
        lfoNow = _mm_add_ps(first, step);
        delay8 = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set_m128(lfoNow, first), depth), centre), scale8);
        const __m256i whole = _mm256_cvttps_epi32(delay8);
        _mm256_store_ps(weight[j], _mm256_sub_ps(one, _mm256_sub_ps(delay8, _mm256_cvtepi32_ps(whole))));
        __m256i at = _mm256_sub_epi32(write8, whole);
        at = _mm256_add_epi32(at, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), at), length8));
        _mm256_store_si256(reinterpret_cast<__m256i*>(readA[j]), at);
        write8 = _mm256_add_epi32(write8, two);
        write8 = _mm256_sub_epi32(write8, _mm256_andnot_si256(_mm256_cmpgt_epi32(length8, write8), length8));
    }
    lfo = lfoNow;
    delay = _mm256_extractf128_ps(delay8, 1);
    write = _mm256_castsi256_si128(write8);
}

template <bool Avx2>
MURMEX_ALWAYS_INLINE void EffectLanes::run(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a, float* b,
                                           int numFrames) noexcept
{
    Chorus* const lines[kLanes] = { &harmonics.first, &harmonics.second, &chorus.left, &chorus.right };
    DcBlocker* const blockers[kLanes] = { &harmonics.firstBlocker, &harmonics.secondBlocker, &chorus.leftBlocker,
                                          &chorus.rightBlocker };

    // Each chunk's inputs are written into the lines before its first tick reads, which needs every
    // tick to read at least one sample back (the sweep keeps the delay above 0.1 of the scale, less
    // one LFO step) and no tick to read a place a later tick of the same chunk writes (the line is
    // longer than the longest delay, 0.7 of the scale, by more than a chunk). Only very low rates
    // fail this; there the two effects run one after the other, each in its own loop, which gives
    // the same bits (the chorus's input does not depend on the carrier).
    for (Chorus* line : lines) {
        const Chorus::Line& l = line->delayLine();
        if (!(0.09f * l.delayScale >= 1.0f && l.length - (int(0.71f * l.delayScale) + 2) - 2 > kChunkFrames)) {
            harmonics.processBlock(carrier, numFrames);
            chorus.processBlock(a, b, numFrames);
            return;
        }
    }

    alignas(16) float lfo[kLanes], step[kLanes], increment[kLanes], scale[kLanes], interpolation[kLanes],
        lowPass[kLanes], output[kLanes], delay[kLanes], coefficient[kLanes], antiDenormal[kLanes], lastIn[kLanes],
        lastOut[kLanes];
    alignas(16) int length[kLanes], write[kLanes];
    float* samples[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        const Chorus::Sweep& s = lines[i]->sweep();
        const Chorus::Line& l = lines[i]->delayLine();
        lfo[i] = s.lfo;
        step[i] = s.direction * l.lfoIncrement;
        increment[i] = l.lfoIncrement;
        scale[i] = l.delayScale;
        interpolation[i] = s.interpolationState;
        lowPass[i] = s.lowPassState;
        delay[i] = s.currentDelay;
        write[i] = s.writePosition;
        length[i] = l.length;
        samples[i] = l.samples;
        coefficient[i] = blockers[i]->r;
        antiDenormal[i] = blockers[i]->epsilon;
        lastIn[i] = blockers[i]->x1;
        lastOut[i] = blockers[i]->y1;
    }
    const float gain = harmonics.amount.get();

    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 depth = _mm_set1_ps(Chorus::kDepth), centre = _mm_set1_ps(Chorus::kCentre);
    // The chorus lanes' low-pass stage. In the harmonics lanes the same three operations give the
    // interpolated sample itself, as the sum 0 + sample the harmonics feed their high-pass: 1 * x
    // is x, the feedback term is a zero, and the final + 0 turns a -0 into the +0 of 0 + (-0).
    const __m128 lowPassInput = _mm_setr_ps(1.0f, 1.0f, Chorus::kLowPassInput, Chorus::kLowPassInput);
    const __m128 lowPassFeedback = _mm_setr_ps(0.0f, 0.0f, Chorus::kLowPassFeedback, Chorus::kLowPassFeedback);
    const __m128 lowPassAntiDenormal = _mm_setr_ps(0.0f, 0.0f, Chorus::kAntiDenormal, Chorus::kAntiDenormal);
    const __m128 wetGain = _mm_set1_ps(Harmonics::kWetGain); // the same 1.4 as ChorusEffect::kWetGain
    const __m128 chorusLanes = _mm_castsi128_ps(_mm_set_epi32(-1, -1, 0, 0));
    const __m128 scaleV = _mm_load_ps(scale), coefficientV = _mm_load_ps(coefficient);
    const __m128 antiDenormalV = _mm_load_ps(antiDenormal);
    const __m128i lengthV = _mm_load_si128(reinterpret_cast<const __m128i*>(length));
    const __m128i zeroI = _mm_setzero_si128(), oneI = _mm_set1_epi32(1);
    __m128 lfoV = _mm_load_ps(lfo), stepV = _mm_load_ps(step), interpolationV = _mm_load_ps(interpolation);
    // the low-pass output, which is its state; the harmonics lanes start from the zero the feedback
    // term needs, and their own state is not changed
    __m128 filteredV = _mm_and_ps(chorusLanes, _mm_load_ps(lowPass)), delayV = _mm_load_ps(delay);
    __m128 lastInV = _mm_load_ps(lastIn), lastOutV = _mm_load_ps(lastOut);
    __m128i writeV = _mm_load_si128(reinterpret_cast<const __m128i*>(write));
    alignas(32) int readA[kChunkFrames][kLanes];
    alignas(32) float weight[kChunkFrames][kLanes];
    alignas(16) float wet[kChunkFrames][kLanes];

    for (int start = 0; start < numFrames; start += kChunkFrames) {
        const int count = numFrames - start < kChunkFrames ? numFrames - start : kChunkFrames;
        float* const chunkCarrier = carrier + start;
        float* const chunkA = a + start;
        float* const chunkB = b + start;
        // Each line takes its input where its ticks write it: the carrier into both harmonics lines,
        // each dry slot into its chorus line. Then the slot in front of each line gets the line's
        // last sample, so that a read at position 0 finds its neighbour "one back" just before it.
        const float* const inputs[kLanes] = { chunkCarrier, chunkCarrier, chunkA, chunkB };
        for (int i = 0; i < kLanes; ++i) {
            const int first = length[i] - write[i] < count ? length[i] - write[i] : count;
            std::copy(inputs[i], inputs[i] + first, samples[i] + write[i]);
            std::copy(inputs[i] + first, inputs[i] + count, samples[i]);
            write[i] = write[i] + count >= length[i] ? write[i] + count - length[i] : write[i] + count;
            samples[i][-1] = samples[i][length[i] - 1];
        }

        // The sweep: per tick, the LFO step, the delay (lfo * depth + centre) * scale, its whole
        // samples by truncation, the weight of the rest, and where the tick reads. A chunk that may
        // reach a turning point (rare) tests every tick and turns a lane as Chorus's own tick does.
        alignas(16) float distance[kLanes];
        _mm_store_ps(distance, _mm_add_ps(_mm_and_ps(lfoV, absMask), _mm_mul_ps(_mm_set1_ps(float(count + 2)), _mm_and_ps(stepV, absMask))));
        const bool mayTurn = !(distance[0] < 0.999f && distance[1] < 0.999f && distance[2] < 0.999f && distance[3] < 0.999f);
        if (Avx2 && !mayTurn && count % 2 == 0) {
            planPairsAvx2(lfoV, stepV, delayV, writeV, scaleV, lengthV, weight, readA, count);
        } else {
            for (int j = 0; j < count; ++j) {
                if (mayTurn && _mm_movemask_ps(_mm_cmpge_ps(_mm_and_ps(lfoV, absMask), one)) != 0) {
                    _mm_store_ps(lfo, lfoV);
                    _mm_store_ps(step, stepV);
                    for (int i = 0; i < kLanes; ++i) {
                        if (!(lfo[i] >= 1.0f || lfo[i] <= -1.0f)) continue;
                        const float direction = lfo[i] >= 1.0f ? -1.0f : 1.0f;
                        step[i] = direction * increment[i];
                    }
                    stepV = _mm_load_ps(step);
                }
                lfoV = _mm_add_ps(lfoV, stepV);
                delayV = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(lfoV, depth), centre), scaleV);
                const __m128i whole = _mm_cvttps_epi32(delayV);
                _mm_store_ps(weight[j], _mm_sub_ps(one, _mm_sub_ps(delayV, _mm_cvtepi32_ps(whole))));
                __m128i at = _mm_sub_epi32(writeV, whole);
                at = _mm_add_epi32(at, _mm_and_si128(_mm_cmpgt_epi32(zeroI, at), lengthV));
                _mm_store_si128(reinterpret_cast<__m128i*>(readA[j]), at);
                writeV = _mm_add_epi32(writeV, oneI);
                writeV = _mm_and_si128(writeV, _mm_cmpgt_epi32(lengthV, writeV));
            }
        }

        // The ticks: each lane reads the pair (one back, at) in one load, then the all-pass
        // interpolation weight * A + B - weight * state, the low-pass stage and the high-pass.
        for (int j = 0; j < count; ++j) {
            const int* const at = readA[j];
            const __m128 pairs01 = _mm_loadh_pi(pairAt(samples[0] + at[0] - 1), reinterpret_cast<const __m64*>(samples[1] + at[1] - 1));
            const __m128 pairs23 = _mm_loadh_pi(pairAt(samples[2] + at[2] - 1), reinterpret_cast<const __m64*>(samples[3] + at[3] - 1));
            const __m128 atB = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 atA = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
            const __m128 w = _mm_load_ps(weight[j]);
            interpolationV = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(w, atA), atB), _mm_mul_ps(w, interpolationV));
            filteredV = _mm_add_ps(_mm_add_ps(_mm_mul_ps(lowPassInput, interpolationV), _mm_mul_ps(lowPassFeedback, filteredV)),
                                   lowPassAntiDenormal);
            lastOutV = _mm_add_ps(_mm_mul_ps(coefficientV, lastOutV), _mm_sub_ps(filteredV, lastInV));
            lastInV = _mm_add_ps(filteredV, antiDenormalV);
            _mm_store_ps(wet[j], _mm_mul_ps(lastOutV, wetGain));
        }
        // The outputs, four frames at a time: carrier + (second + first) * amount, and each dry slot
        // plus its side (a before b, as a may be b).
        const __m128 gainV = _mm_set1_ps(gain);
        int j = 0;
        for (; j + 4 <= count; j += 4) {
            __m128 w0 = _mm_load_ps(wet[j]), w1 = _mm_load_ps(wet[j + 1]), w2 = _mm_load_ps(wet[j + 2]), w3 = _mm_load_ps(wet[j + 3]);
            _MM_TRANSPOSE4_PS(w0, w1, w2, w3); // now w0..w3: lanes 0..3 over the four frames
            const __m128 c = _mm_loadu_ps(chunkCarrier + j);
            _mm_storeu_ps(chunkCarrier + j, _mm_add_ps(c, _mm_mul_ps(_mm_add_ps(w1, w0), gainV)));
            _mm_storeu_ps(chunkA + j, _mm_add_ps(_mm_loadu_ps(chunkA + j), w2));
            _mm_storeu_ps(chunkB + j, _mm_add_ps(_mm_loadu_ps(chunkB + j), w3));
        }
        for (; j < count; ++j) {
            chunkCarrier[j] = chunkCarrier[j] + (wet[j][1] + wet[j][0]) * gain;
            chunkA[j] = chunkA[j] + wet[j][2];
            chunkB[j] = chunkB[j] + wet[j][3];
        }
    }

    _mm_store_ps(lfo, lfoV);
    _mm_store_ps(step, stepV);
    _mm_store_ps(interpolation, interpolationV);
    _mm_store_ps(lowPass, filteredV);
    // a line's output: the low-passed sample on the chorus lanes, the interpolated one on the others
    _mm_store_ps(output, select(chorusLanes, filteredV, interpolationV));
    _mm_store_ps(delay, delayV);
    _mm_store_ps(lastIn, lastInV);
    _mm_store_ps(lastOut, lastOutV);
    for (int i = 0; i < kLanes; ++i) {
        Chorus::Sweep s = lines[i]->sweep();
        s.lfo = lfo[i];
        s.direction = step[i] < 0.0f ? -1.0f : 1.0f;
        s.interpolationState = interpolation[i];
        if (i >= 2) s.lowPassState = lowPass[i];
        if (numFrames > 0) {
            s.output = output[i];
            s.currentDelay = delay[i];
        }
        s.writePosition = write[i];
        lines[i]->setSweep(s);
        blockers[i]->x1 = lastIn[i];
        blockers[i]->y1 = lastOut[i];
    }
}

void EffectLanes::process(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a, float* b,
                          int numFrames, SimdPath path) noexcept
{
    if (path == SimdPath::avx2)
        processAvx2(harmonics, chorus, carrier, a, b, numFrames);
    else
        run<false>(harmonics, chorus, carrier, a, b, numFrames);
}

void EffectLanes::processAvx2(Harmonics& harmonics, ChorusEffect& chorus, float* carrier, float* a, float* b,
                              int numFrames) noexcept
{
    run<true>(harmonics, chorus, carrier, a, b, numFrames);
}

} // namespace murmex
