#include "engine/VoiceLanes.h"

#include "engine/VectorIntrinsics.h"

#include "engine/Inline.h"

#include <algorithm>
#include <limits>

namespace murmex {

void VoiceLanes::loadLane(Group& group, int lane, BandLimitedGenerator* generator, float increment, float gain,
                          bool square, bool untouched) noexcept
{
    const BandLimitedGenerator::Motion& motion = generator->currentMotion();
    // The lane stored this generator at the end of the last pass and nothing has stepped it since:
    // the column still holds its pending corrections, in the slots this pass reads them from.
    const bool columnCurrent = untouched && group.generator[lane] == generator;
    // otherwise a column the generator left here belongs to a voice that has restarted since
    if (!columnCurrent) group.parked[lane] = false;
    group.generator[lane] = generator;
    group.phase[lane] = motion.phase;
    group.increment[lane] = increment;
    group.inverseIncrement[lane] = 1.0f / increment;
    group.gain[lane] = gain;
    group.state[lane] = square ? motion.state : 1.0f;
    group.half[lane] = 0.5f * group.state[lane];
    group.edge[lane] = square ? motion.state * -0.25f + 0.75f : 1.0f;
    group.lastWrap[lane] = -1;
    group.pendingUntil[lane] = motion.pendingSamples;
    group.pendingAtLoad[lane] = motion.pendingSamples > 0;
    if (columnCurrent) return;
    // The column is all zero unless the last pass left corrections in it.
    if (!group.columnZero[lane])
        for (auto& slot : group.due) slot[lane] = 0.0f;
    generator->exportPending(&group.due[0][lane], kLanes, slotBase);
    group.columnZero[lane] = !group.pendingAtLoad[lane];
}

void VoiceLanes::takeBack(Group& group, int lane, const SynthVoice* voice) const noexcept
{
    if (!group.parked[lane]) return;
    group.parked[lane] = false;
    // A voice that no longer holds the mark has restarted: the column's corrections are stale.
    if (voice == nullptr || !voice->storedByLanes()) return;
    BandLimitedGenerator* generator = group.generator[lane];
    generator->importPending(&group.due[0][lane], kLanes, slotBase, generator->currentMotion().pendingSamples);
}

void VoiceLanes::handBack(int lane) noexcept
{
    // called by the voice as it takes its corrections back, before it drops the mark
    for (Group* group : { &sub, &pulse, &saw }) {
        if (!group->parked[lane]) continue;
        group->parked[lane] = false;
        BandLimitedGenerator* generator = group->generator[lane];
        generator->importPending(&group->due[0][lane], kLanes, slotBase, generator->currentMotion().pendingSamples);
    }
}

void VoiceLanes::forgetLanes(Group& group, const std::array<SynthVoice, kNumVoices>& voices) noexcept
{
    for (int lane = 0; lane < kLanes; ++lane) {
        takeBack(group, lane, lane < kNumVoices ? &voices[std::size_t(lane)] : nullptr);
        group.generator[lane] = nullptr;
    }
}

void VoiceLanes::idleLane(Group& group, int lane, const SynthVoice* voice) noexcept
{
    takeBack(group, lane, voice);
    group.generator[lane] = nullptr;
    group.phase[lane] = 0.0f;
    group.increment[lane] = 0.0f;
    group.inverseIncrement[lane] = std::numeric_limits<float>::infinity();
    group.gain[lane] = 0.0f;
    group.state[lane] = 1.0f;
    group.half[lane] = 0.0f;
    group.edge[lane] = 2.0f; // a phase standing at 0 never reaches it
    if (!group.columnZero[lane])
        for (auto& slot : group.due) slot[lane] = 0.0f;
    group.columnZero[lane] = true;
    group.pendingUntil[lane] = 0;
    group.pendingAtLoad[lane] = false;
    group.lastWrap[lane] = -1;
}

void VoiceLanes::storeLanes(Group& group, int numFrames) const noexcept
{
    for (int lane = 0; lane < kLanes; ++lane) {
        BandLimitedGenerator* generator = group.generator[lane];
        if (generator == nullptr) continue;
        BandLimitedGenerator::Motion motion = generator->currentMotion();
        motion.phase = group.phase[lane];
        motion.state = group.state[lane];
        motion.wrapped = group.lastWrap[lane] == numFrames - 1;
        const int pending = std::max(0, group.pendingUntil[lane] - numFrames);
        group.columnZero[lane] = pending == 0;
        motion.pendingSamples = pending;
        motion.ringIndex = 0;
        generator->setMotion(motion);
        if (pending > 0) {
            // the corrections stay in the column until the voice takes them back
            group.parked[lane] = true;
            continue;
        }
        // Nothing due any more: every slot has been read and cleared. The generator's ring is still
        // clear unless it held corrections, or stood for the column, when the pass began.
        if (group.parked[lane] || group.pendingAtLoad[lane]) generator->importPending(&group.due[0][lane], kLanes, 0, 0);
        group.parked[lane] = false;
    }
}

template <bool Avx>
void VoiceLanes::addCorrection(Group& group, int lane, int j, int slot, float height, float t) noexcept
{
    alignas(32) float taps[2 * kDueSlots + 8];
    if (Avx)
        BandLimitedGenerator::correctionTapsTwiceAvx(height, t, taps);
    else
        BandLimitedGenerator::correctionTapsTwice(height, t, taps);
    taps[2 * kDueSlots] = taps[0];
    // Tap k + 1 is due at sample j + k, in the slot k after sample j's: slot s takes tap
    // (s - slot + 1) mod 32, which the doubled taps hold at one offset, so every slot of the column
    // takes one add at a fixed place. Tap 0, a zero, lands in the slot read just before sample j and
    // adds nothing there.
    const float* tap = taps + kDueSlots + 1 - slot;
#if defined(__GNUC__)
    asm("" : "+r"(tap)); // one base register for the 32 reads, not an index worked out for each
#endif
    float* column = &group.due[0][lane];
#pragma GCC unroll 32
    for (int s = 0; s < kDueSlots; ++s) column[s * kLanes] += tap[s];
    group.pendingUntil[lane] = j + kDueSlots;
    group.columnZero[lane] = false;
}

// PulseGenerator::step() from the edge test on, for each lane whose phase reached its edge.
template <bool Avx>
void VoiceLanes::squareEdges(Group& group, int laneMask, int j, int slot) noexcept
{
    for (int lanes = laneMask; lanes != 0; lanes &= lanes - 1) {
        const int lane = __builtin_ctz(unsigned(lanes));
        float phase = group.phase[lane];
        float state = group.state[lane];
        const float inc = group.increment[lane];
        if (phase >= 1.0f && state == -1.0f) {
            phase -= 1.0f;
            state = 1.0f;
            addCorrection<Avx>(group, lane, j, slot, 1.0f, phase / inc);
            group.lastWrap[lane] = j;
        }
        if (phase >= 0.5f && state == 1.0f) {
            state = -1.0f;
            const float t = (phase - 0.5f) / inc;
            addCorrection<Avx>(group, lane, j, slot, -1.0f, t < 1.0f ? t : 1.0f);
        }
        group.phase[lane] = phase;
        group.state[lane] = state;
        group.half[lane] = 0.5f * state;
        group.edge[lane] = state * -0.25f + 0.75f;
    }
}

// SawGenerator::step() from the wrap test on.
template <bool Avx>
void VoiceLanes::sawEdges(Group& group, int laneMask, int j, int slot) noexcept
{
    for (int lanes = laneMask; lanes != 0; lanes &= lanes - 1) {
        const int lane = __builtin_ctz(unsigned(lanes));
        const float phase = group.phase[lane] - 1.0f;
        group.phase[lane] = phase;
        addCorrection<Avx>(group, lane, j, slot, 1.0f, phase / group.increment[lane]);
        group.lastWrap[lane] = j;
    }
}

namespace {

// Between edges the lanes step without the edge test, for as many samples as no lane can reach its
// edge in. A phase summed n times from phase0 lies within n half-ulps of 1 (n * 2^-25) of
// phase0 + n * increment while it stays below 1; over a pass of at most 128 samples that is under
// 4e-6. The estimate itself, with the reciprocal of the increment standing in for a division, is
// good to a few parts in 10^7 of (edge - phase), so n * increment stays under 3e-7 beyond it: the
// margin covers both with room to spare.
constexpr float kEdgeMargin = 1e-5f;

// The samples every lane of a kind can certainly step without reaching its edge, as a float (an idle
// lane's zero increment gives +inf); rooms are the lanes' (edge - phase - margin) / increment.
// Each time the samples up to the nearest edge have gone by, the lanes step with the edge test
// until an edge comes (a sample or two later), and only then work out the rooms again.
inline int quietSamples(float room, int limit) noexcept
{
    // room >= limit covers +inf, and keeps the conversion in range
    if (room >= float(limit)) return limit;
    const int samples = int(room);
    return samples > 0 ? samples : 0;
}

// Four lanes of one kind of oscillator in registers.
struct Quad {
    __m128 phase, increment, edge, half, gain;

    // Lanes first .. first + 3 of a group of generators.
    template <class Group>
    void load(const Group& g, int first) noexcept
    {
        phase = _mm_load_ps(g.phase + first);
        increment = _mm_load_ps(g.increment + first);
        edge = _mm_load_ps(g.edge + first);
        half = _mm_load_ps(g.half + first);
        gain = _mm_load_ps(g.gain + first);
    }
    template <class Group>
    void storePhase(Group& g, int first) const noexcept { _mm_store_ps(g.phase + first, phase); }
    // The phase step; the lanes that reached their edge as bits.
    int step() noexcept
    {
        phase = _mm_add_ps(phase, increment);
        return _mm_movemask_ps(_mm_cmpge_ps(phase, edge));
    }
    // The phase step where no lane can reach its edge.
    void advance() noexcept { phase = _mm_add_ps(phase, increment); }
    // The lanes' rooms (see quietSamples()).
    __m128 rooms(const float* inverseIncrement) const noexcept
    {
        return _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(edge, phase), _mm_set1_ps(kEdgeMargin)), _mm_load_ps(inverseIncrement));
    }
    // (correction - 0.5 * state) * gain, the square's sample; the slot is cleared for reuse.
    __m128 squareSample(float* due) const noexcept
    {
        const __m128 s = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(due), half), gain);
        _mm_store_ps(due, _mm_setzero_ps());
        return s;
    }
    // (correction + phase - 0.5) * gain, the saw's sample.
    __m128 sawSample(float* due) const noexcept
    {
        const __m128 s = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_load_ps(due), phase), _mm_set1_ps(0.5f)), gain);
        _mm_store_ps(due, _mm_setzero_ps());
        return s;
    }
};

inline float smallest(__m128 v) noexcept
{
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtss_f32(v);
}

// The voice sums of four lanes, from the kinds' samples in the slot at offset first of each kind's
// ring row: (saw + pulse) + sub as render() adds them, or the one sounding upper oscillator plus
// the sub.
template <bool PulseOn, bool SawOn>
inline __m128 voiceSums(const Quad& sub, const Quad& pulse, const Quad& saw, float* subDue, float* pulseDue,
                        float* sawDue) noexcept
{
    const __m128 subSample = sub.squareSample(subDue);
    if (PulseOn && SawOn) return _mm_add_ps(_mm_add_ps(saw.sawSample(sawDue), pulse.squareSample(pulseDue)), subSample);
    if (PulseOn) return _mm_add_ps(pulse.squareSample(pulseDue), subSample);
    if (SawOn) return _mm_add_ps(saw.sawSample(sawDue), subSample);
    return subSample;
}

// The eight lanes of each sounding kind in registers as two Quads, lanes 0..3 and 4..7: the sub
// always, the pulse and the saw where they sound.
template <bool PulseOn, bool SawOn>
struct QuadLanes {
    static constexpr int kHi = 4; // lanes 4..7
    Quad subLo, subHi, pulseLo, pulseHi, sawLo, sawHi;

    template <class Group>
    MURMEX_ALWAYS_INLINE void load(const Group& sub, const Group& pulse, const Group& saw) noexcept
    {
        loadKind(subLo, subHi, sub);
        if (PulseOn) loadKind(pulseLo, pulseHi, pulse);
        if (SawOn) loadKind(sawLo, sawHi, saw);
    }
    template <class Group>
    static MURMEX_ALWAYS_INLINE void loadKind(Quad& lo, Quad& hi, const Group& g) noexcept
    {
        lo.load(g, 0);
        hi.load(g, kHi);
    }
    template <class Group>
    MURMEX_ALWAYS_INLINE void storePhase(Group& sub, Group& pulse, Group& saw) const noexcept
    {
        storeKind(subLo, subHi, sub);
        if (PulseOn) storeKind(pulseLo, pulseHi, pulse);
        if (SawOn) storeKind(sawLo, sawHi, saw);
    }
    template <class Group>
    static MURMEX_ALWAYS_INLINE void storeKind(const Quad& lo, const Quad& hi, Group& g) noexcept
    {
        lo.storePhase(g, 0);
        hi.storePhase(g, kHi);
    }

    // The smallest room of all lanes (see quietSamples()).
    template <class Group>
    MURMEX_ALWAYS_INLINE float smallestRoom(const Group& sub, const Group& pulse, const Group& saw) const noexcept
    {
        __m128 rooms = _mm_min_ps(subLo.rooms(sub.inverseIncrement), subHi.rooms(sub.inverseIncrement + kHi));
        if (PulseOn)
            rooms = _mm_min_ps(rooms, _mm_min_ps(pulseLo.rooms(pulse.inverseIncrement),
                                                 pulseHi.rooms(pulse.inverseIncrement + kHi)));
        if (SawOn)
            rooms = _mm_min_ps(rooms, _mm_min_ps(sawLo.rooms(saw.inverseIncrement), sawHi.rooms(saw.inverseIncrement + kHi)));
        return smallest(rooms);
    }

    // The phase step where no lane can reach its edge.
    MURMEX_ALWAYS_INLINE void advance() noexcept
    {
        subLo.advance();
        subHi.advance();
        if (PulseOn) {
            pulseLo.advance();
            pulseHi.advance();
        }
        if (SawOn) {
            sawLo.advance();
            sawHi.advance();
        }
    }

    // The lanes of each kind that reached their edge, as bits (0 for a kind that is not on).
    struct Edges {
        int sub, pulse, saw;
        bool any() const noexcept { return (sub | pulse | saw) != 0; }
    };
    MURMEX_ALWAYS_INLINE Edges step() noexcept
    {
        const int subEdges = subLo.step() | subHi.step() << kHi;
        const int pulseEdges = PulseOn ? pulseLo.step() | pulseHi.step() << kHi : 0;
        const int sawEdges = SawOn ? sawLo.step() | sawHi.step() << kHi : 0;
        return { subEdges, pulseEdges, sawEdges };
    }

    // The eight voices' sums from the kinds' corrections due in this slot.
    MURMEX_ALWAYS_INLINE void storeSums(float* sums, float* subDue, float* pulseDue, float* sawDue) const noexcept
    {
        _mm_store_ps(sums, (voiceSums<PulseOn, SawOn>(subLo, pulseLo, sawLo, subDue, pulseDue, sawDue)));
        _mm_store_ps(sums + kHi,
                     (voiceSums<PulseOn, SawOn>(subHi, pulseHi, sawHi, subDue + kHi, pulseDue + kHi, sawDue + kHi)));
    }
};

} // namespace

template <bool PulseOn, bool SawOn>
void VoiceLanes::march(int numFrames) noexcept
{
    QuadLanes<PulseOn, SawOn> lanes;
    lanes.load(sub, pulse, saw);
    for (int j = 0; j < numFrames;) {
        j = marchToTheNextEdge(lanes, j, numFrames);
        if (j < numFrames) j = marchThroughAnEdge(lanes, j, numFrames);
    }
    lanes.storePhase(sub, pulse, saw);
}

// The samples up to the nearest edge of any lane, where no generator needs its edge test: in runs
// that end at the end of the ring of due corrections. Returns the frame after them.
template <class Lanes>
MURMEX_ALWAYS_INLINE int VoiceLanes::marchToTheNextEdge(Lanes& lanes, int j, int numFrames) noexcept
{
    for (int quiet = quietSamples(lanes.smallestRoom(sub, pulse, saw), numFrames - j); quiet > 0;) {
        const int slot = (slotBase + j) & (kDueSlots - 1);
        const int run = std::min(quiet, kDueSlots - slot);
        float* subDue = sub.due[slot];
        float* pulseDue = pulse.due[slot];
        float* sawDue = saw.due[slot];
        float* sums = voiceOut[j];
        for (int k = 0; k < run; ++k, subDue += kLanes, pulseDue += kLanes, sawDue += kLanes, sums += kLanes) {
            lanes.advance();
            lanes.storeSums(sums, subDue, pulseDue, sawDue);
        }
        j += run;
        quiet -= run;
    }
    return j;
}

// Samples with the edge test, until one brings an edge (a sample or two on): the lanes that jump
// go through the generators' own logic in memory. Returns the frame after that sample.
template <class Lanes>
MURMEX_ALWAYS_INLINE int VoiceLanes::marchThroughAnEdge(Lanes& lanes, int j, int numFrames) noexcept
{
    for (bool jumped = false; !jumped && j < numFrames; ++j) {
        const int slot = (slotBase + j) & (kDueSlots - 1);
        const auto edges = lanes.step();
        jumped = edges.any();
        if (jumped) {
            if (edges.sub != 0) {
                lanes.storeKind(lanes.subLo, lanes.subHi, sub);
                squareEdges<false>(sub, edges.sub, j, slot);
                lanes.loadKind(lanes.subLo, lanes.subHi, sub);
            }
            if (edges.pulse != 0) {
                lanes.storeKind(lanes.pulseLo, lanes.pulseHi, pulse);
                squareEdges<false>(pulse, edges.pulse, j, slot);
                lanes.loadKind(lanes.pulseLo, lanes.pulseHi, pulse);
            }
            if (edges.saw != 0) {
                lanes.storeKind(lanes.sawLo, lanes.sawHi, saw);
                sawEdges<false>(saw, edges.saw, j, slot);
                lanes.loadKind(lanes.sawLo, lanes.sawHi, saw);
            }
        }
        lanes.storeSums(voiceOut[j], sub.due[slot], pulse.due[slot], saw.due[slot]);
    }
    return j;
}

namespace {

// All eight lanes of one kind of oscillator in registers; Quad's operations, eight lanes wide.
struct Octet {
    __m256 phase, increment, edge, half, gain;

    template <class Group>
    MURMEX_TARGET_AVX void load(const Group& g) noexcept
    {
        phase = _mm256_load_ps(g.phase);
        increment = _mm256_load_ps(g.increment);
        edge = _mm256_load_ps(g.edge);
        half = _mm256_load_ps(g.half);
        gain = _mm256_load_ps(g.gain);
    }
    template <class Group>
    MURMEX_TARGET_AVX void storePhase(Group& g) const noexcept { _mm256_store_ps(g.phase, phase); }
    MURMEX_TARGET_AVX int step() noexcept
    {
        phase = _mm256_add_ps(phase, increment);
        return _mm256_movemask_ps(_mm256_cmp_ps(phase, edge, _CMP_GE_OQ));
    }
    MURMEX_TARGET_AVX void advance() noexcept { phase = _mm256_add_ps(phase, increment); }
    MURMEX_TARGET_AVX __m256 rooms(const float* inverseIncrement) const noexcept
    {
        return _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(edge, phase), _mm256_set1_ps(kEdgeMargin)),
                             _mm256_load_ps(inverseIncrement));
    }
    MURMEX_TARGET_AVX __m256 squareSample(float* due) const noexcept
    {
        const __m256 s = _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(due), half), gain);
        _mm256_store_ps(due, _mm256_setzero_ps());
        return s;
    }
    MURMEX_TARGET_AVX __m256 sawSample(float* due) const noexcept
    {
        const __m256 s = _mm256_mul_ps(_mm256_sub_ps(_mm256_add_ps(_mm256_load_ps(due), phase), _mm256_set1_ps(0.5f)), gain);
        _mm256_store_ps(due, _mm256_setzero_ps());
        return s;
    }
};

MURMEX_TARGET_AVX inline float smallest(__m256 v) noexcept
{
    return smallest(_mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

template <bool PulseOn, bool SawOn>
MURMEX_TARGET_AVX inline __m256 voiceSums(const Octet& sub, const Octet& pulse, const Octet& saw, float* subDue,
                                          float* pulseDue, float* sawDue) noexcept
{
    const __m256 subSample = sub.squareSample(subDue);
    if (PulseOn && SawOn)
        return _mm256_add_ps(_mm256_add_ps(saw.sawSample(sawDue), pulse.squareSample(pulseDue)), subSample);
    if (PulseOn) return _mm256_add_ps(pulse.squareSample(pulseDue), subSample);
    if (SawOn) return _mm256_add_ps(saw.sawSample(sawDue), subSample);
    return subSample;
}

} // namespace

template <bool PulseOn, bool SawOn>
void VoiceLanes::marchAvx(int numFrames) noexcept
{
    Octet subLanes, pulseLanes, sawLanes;
    subLanes.load(sub);
    if (PulseOn) pulseLanes.load(pulse);
    if (SawOn) sawLanes.load(saw);
    int j = 0;
    while (j < numFrames) {
        __m256 rooms = subLanes.rooms(sub.inverseIncrement);
        if (PulseOn) rooms = _mm256_min_ps(rooms, pulseLanes.rooms(pulse.inverseIncrement));
        if (SawOn) rooms = _mm256_min_ps(rooms, sawLanes.rooms(saw.inverseIncrement));
        for (int quiet = quietSamples(smallest(rooms), numFrames - j); quiet > 0;) {
            const int slot = (slotBase + j) & (kDueSlots - 1);
            const int run = std::min(quiet, kDueSlots - slot);
            float* const subDue = sub.due[slot];
            float* const pulseDue = pulse.due[slot];
            float* const sawDue = saw.due[slot];
            float* const sums = voiceOut[j];
            // one index for the four rows: one add per sample instead of four
            for (int at = 0; at < run * kLanes; at += kLanes) {
                subLanes.advance();
                if (PulseOn) pulseLanes.advance();
                if (SawOn) sawLanes.advance();
                _mm256_store_ps(sums + at, (voiceSums<PulseOn, SawOn>(subLanes, pulseLanes, sawLanes, subDue + at, pulseDue + at, sawDue + at)));
            }
            j += run;
            quiet -= run;
        }
        if (j == numFrames) break;

        for (bool jumped = false; !jumped && j < numFrames; ++j) {
            const int slot = (slotBase + j) & (kDueSlots - 1);
            const int subEdges = subLanes.step();
            const int pulseEdges = PulseOn ? pulseLanes.step() : 0;
            const int sawEdgesDue = SawOn ? sawLanes.step() : 0;
            jumped = (subEdges | pulseEdges | sawEdgesDue) != 0;
            if (jumped) {
                if (subEdges != 0) {
                    subLanes.storePhase(sub);
                    squareEdges<true>(sub, subEdges, j, slot);
                    subLanes.load(sub);
                }
                if (PulseOn && pulseEdges != 0) {
                    pulseLanes.storePhase(pulse);
                    squareEdges<true>(pulse, pulseEdges, j, slot);
                    pulseLanes.load(pulse);
                }
                if (SawOn && sawEdgesDue != 0) {
                    sawLanes.storePhase(saw);
                    sawEdges<true>(saw, sawEdgesDue, j, slot);
                    sawLanes.load(saw);
                }
            }
            _mm256_store_ps(voiceOut[j], (voiceSums<PulseOn, SawOn>(subLanes, pulseLanes, sawLanes, sub.due[slot],
                                                                   pulse.due[slot], saw.due[slot])));
        }
    }
    subLanes.storePhase(sub);
    if (PulseOn) pulseLanes.storePhase(pulse);
    if (SawOn) sawLanes.storePhase(saw);
}

void VoiceLanes::render(std::array<SynthVoice, kNumVoices>& voices, float* out, int numFrames) noexcept
{
    for (int start = 0; start < numFrames; start += kMaxFrames)
        renderPass(voices, out + start, std::min(kMaxFrames, numFrames - start));
}

void VoiceLanes::renderPass(std::array<SynthVoice, kNumVoices>& voices, float* out, int numFrames) noexcept
{
    SynthVoice::LaneRun runs[kNumVoices];
    bool inLanes[kNumVoices];
    int laneVoices = 0;
    bool pulseOn = false, sawOn = false;
    for (int v = 0; v < kNumVoices; ++v) {
        inLanes[v] = voices[std::size_t(v)].beginLaneRun(runs[v]);
        if (inLanes[v]) {
            ++laneVoices;
            pulseOn |= runs[v].pulseOn;
            sawOn |= runs[v].sawOn;
        }
    }
    // The lanes step all eight at the cost of about two voices on their own: fewer voices than
    // that (a mono line, say) render a voice at a time, straight into the sum.
    // (The lanes' columns stay as they are, and so do the slots: a voice that rests meanwhile finds
    // its corrections where it left them.)
    if (laneVoices < kFewestLaneVoices) {
        for (int j = 0; j < numFrames; ++j) out[j] = 0.0f;
        for (auto& voice : voices) voice.renderAdd(out, numFrames);
        return;
    }

    for (int lane = 0; lane < kLanes; ++lane) {
        if (lane >= kNumVoices || !inLanes[lane]) {
            const SynthVoice* voice = lane < kNumVoices ? &voices[std::size_t(lane)] : nullptr;
            idleLane(sub, lane, voice);
            if (pulseOn) idleLane(pulse, lane, voice);
            if (sawOn) idleLane(saw, lane, voice);
            continue;
        }
        SynthVoice& voice = voices[std::size_t(lane)];
        const SynthVoice::LaneRun& run = runs[lane];
        const bool untouched = voice.storedByLanes();
        loadLane(sub, lane, &voice.subOsc().pulseGenerator(), voice.subOsc().increment(), run.subGain, true, untouched);
        if (run.pulseOn)
            loadLane(pulse, lane, &voice.pulseOsc().pulseGenerator(), voice.pulseOsc().increment(), run.pulseGain, true,
                     untouched);
        else if (pulseOn)
            idleLane(pulse, lane, &voice);
        if (run.sawOn)
            loadLane(saw, lane, &voice.sawOsc().sawGenerator(), voice.sawOsc().increment(), run.sawGain, false, untouched);
        else if (sawOn)
            idleLane(saw, lane, &voice);
    }
    // A kind no voice sounds in this pass keeps its columns, but they fall out of step with the slots.
    if (!pulseOn) forgetLanes(pulse, voices);
    if (!sawOn) forgetLanes(saw, voices);
    // An idle lane's sum is +0: it adds nothing to the voice sum below.
    if (pulseOn && sawOn)
        marchOn<true, true>(numFrames);
    else if (pulseOn)
        marchOn<true, false>(numFrames);
    else if (sawOn)
        marchOn<false, true>(numFrames);
    else
        marchOn<false, false>(numFrames);
    storeLanes(sub, numFrames);
    if (pulseOn) storeLanes(pulse, numFrames);
    if (sawOn) storeLanes(saw, numFrames);
    for (int v = 0; v < kNumVoices; ++v)
        if (inLanes[v]) voices[std::size_t(v)].markStoredByLanes(this, v);
    // the next pass reads on from the slot after this pass's last
    slotBase = (slotBase + numFrames) & (kDueSlots - 1);
    for (int v = 0; v < kNumVoices; ++v)
        if (inLanes[v] && runs[v].noise > 0.0f)
            voices[std::size_t(v)].addNoiseRun(runs[v].noise, &voiceOut[0][v], kLanes, numFrames);

    for (int v = 0; v < kNumVoices; ++v) {
        SynthVoice& voice = voices[std::size_t(v)];
        if (inLanes[v] || !voice.isGated()) continue;
        for (int j = 0; j < numFrames; ++j) soloOut[j] = 0.0f;
        voice.renderAdd(soloOut, numFrames);
        for (int j = 0; j < numFrames; ++j) voiceOut[j][v] = soloOut[j];
    }

    if (simd == SimdPath::avx2)
        sumVoicesAvx(out, numFrames);
    else
        sumVoices(out, numFrames, 0);
}

// The sum in voice order from 0, as frame-by-frame rendering adds the voices up. A silent voice's +0
// changes nothing: the running sum is never -0. Four frames' rows turn into one vector per voice, so
// that the six additions serve four frames at once.
void VoiceLanes::sumVoices(float* out, int numFrames, int firstFrame) const noexcept
{
    int j = firstFrame;
    for (; j + 4 <= numFrames; j += 4) {
        __m128 v0 = _mm_load_ps(voiceOut[j]), v1 = _mm_load_ps(voiceOut[j + 1]);
        __m128 v2 = _mm_load_ps(voiceOut[j + 2]), v3 = _mm_load_ps(voiceOut[j + 3]);
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
        // voices 4 and 5 of the four frames
        const __m128 upper01 = _mm_unpacklo_ps(_mm_load_ps(voiceOut[j] + 4), _mm_load_ps(voiceOut[j + 1] + 4));
        const __m128 upper23 = _mm_unpacklo_ps(_mm_load_ps(voiceOut[j + 2] + 4), _mm_load_ps(voiceOut[j + 3] + 4));
        const __m128 v4 = _mm_movelh_ps(upper01, upper23);
        const __m128 v5 = _mm_movehl_ps(upper23, upper01);
        __m128 sum = _mm_add_ps(_mm_setzero_ps(), v0);
        sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(sum, v1), v2), v3);
        _mm_storeu_ps(out + j, _mm_add_ps(_mm_add_ps(sum, v4), v5));
    }
    for (; j < numFrames; ++j) {
        const float* o = voiceOut[j];
        out[j] = 0.0f + o[0] + o[1] + o[2] + o[3] + o[4] + o[5];
    }
}

// sumVoices() eight frames at a time.
void VoiceLanes::sumVoicesAvx(float* out, int numFrames) const noexcept
{
    int j = 0;
    for (; j + 8 <= numFrames; j += 8) {
        // rows r and r + 1 interleaved: voices 0, 1 (and 4, 5 in the upper half), then 2, 3 (6, 7)
        __m256 low[4], high[4];
        for (int r = 0; r < 4; ++r) {
            const __m256 a = _mm256_load_ps(voiceOut[j + 2 * r]), b = _mm256_load_ps(voiceOut[j + 2 * r + 1]);
            low[r] = _mm256_unpacklo_ps(a, b);
            high[r] = _mm256_unpackhi_ps(a, b);
        }
        // voice k of frames 0..3 in the lower half, voice k + 4 in the upper half; then frames 4..7
        const __m256 first0 = _mm256_shuffle_ps(low[0], low[1], _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 first1 = _mm256_shuffle_ps(low[0], low[1], _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 first2 = _mm256_shuffle_ps(high[0], high[1], _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 first3 = _mm256_shuffle_ps(high[0], high[1], _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 second0 = _mm256_shuffle_ps(low[2], low[3], _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 second1 = _mm256_shuffle_ps(low[2], low[3], _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 second2 = _mm256_shuffle_ps(high[2], high[3], _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 second3 = _mm256_shuffle_ps(high[2], high[3], _MM_SHUFFLE(3, 2, 3, 2));
        __m256 sum = _mm256_add_ps(_mm256_setzero_ps(), _mm256_permute2f128_ps(first0, second0, 0x20));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(first1, second1, 0x20));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(first2, second2, 0x20));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(first3, second3, 0x20));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(first0, second0, 0x31));
        sum = _mm256_add_ps(sum, _mm256_permute2f128_ps(first1, second1, 0x31));
        _mm256_storeu_ps(out + j, sum);
    }
    // The last frames here rather than through sumVoices(): a jump from this code into code built
    // for plain SSE2 would skip clearing the upper register halves, and leave every later SSE
    // instruction of the host's thread slowed by the stale state.
    for (; j < numFrames; ++j) {
        const float* o = voiceOut[j];
        out[j] = 0.0f + o[0] + o[1] + o[2] + o[3] + o[4] + o[5];
    }
}

} // namespace murmex
