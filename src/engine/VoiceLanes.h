#pragma once
// The voices' block renderer: the oscillators of all six voices step side by side, one vector lane
// per voice and one set of lanes per kind of oscillator (sub, pulse, saw), so that their phase
// additions, the serial chains that bound a voice rendered on its own, overlap. Every lane computes
// what its oscillator computes sample by sample, in the same order, and the minBLEP corrections are
// added per lane, exactly, at the samples where that lane's waveform jumps: the sum is bit for bit
// what rendering the voices one at a time gives.
//
// Voices that glide or sound with hard sync change their oscillators' increments or phases sample
// by sample; they render on their own (SynthVoice::renderAdd) and join the sum in voice order.
//
// Between the samples where some lane reaches its edge the lanes step without testing for edges.
// A voice's pending corrections stay in the lanes' columns from one pass to the next (its phases
// and states go back to its generators after every pass); the voice takes them back before
// anything else steps its oscillators.

#include "engine/BandLimitedGenerator.h"
#include "engine/SimdPath.h"
#include "engine/SynthVoice.h"

#include <array>

namespace murmex {

class VoiceLanes {
public:
    static constexpr int kNumVoices = 6;
    static constexpr int kLanes = 8;       // lanes 6 and 7 stay idle
    static constexpr int kMaxFrames = 128; // frames per pass; longer runs take several

    // [audio-thread] The sum of the gated voices' samples, in voice order, for numFrames frames into
    // out (overwritten): the same values as rendering every voice on its own and adding them up.
    void render(std::array<SynthVoice, kNumVoices>& voices, float* out, int numFrames) noexcept;

    // [audio-thread] The corrections pending for the voice in the given lane, kept in the lanes'
    // columns since its last pass, go back to its generators (see SynthVoice::markStoredByLanes()).
    void handBack(int lane) noexcept;

private:
    static constexpr int kDueSlots = BandLimitedGenerator::kTaps; // corrections due, by sample mod 32
    static constexpr int kFewestLaneVoices = 3;

    // One kind of oscillator across the voices, one lane each.
    struct Group {
        alignas(32) float phase[kLanes];
        alignas(32) float increment[kLanes];
        alignas(32) float inverseIncrement[kLanes]; // +inf for an idle lane
        alignas(32) float edge[kLanes]; // the phase of the next jump: 1 for a saw, 0.5 or 1 for a square
        alignas(32) float half[kLanes]; // squares: 0.5 * state
        alignas(32) float gain[kLanes];
        alignas(32) float due[kDueSlots][kLanes] = {}; // the correction due at sample j, in slot (slotBase + j) mod 32
        float state[kLanes];                      // squares: +1 low half, -1 high half
        int pendingUntil[kLanes];                 // the sample from which nothing more is due
        bool pendingAtLoad[kLanes];               // the generator's own ring held corrections
        bool columnZero[kLanes] = { true, true, true, true, true, true, true, true }; // due[.][lane] all 0
        bool parked[kLanes] = {}; // the generator's ring is out of date: its corrections are in the column
        int lastWrap[kLanes];
        // null: an idle lane (outputs 0, never jumps); between passes, the generator last stored
        BandLimitedGenerator* generator[kLanes] = {};
    };

    void renderPass(std::array<SynthVoice, kNumVoices>& voices, float* out, int numFrames) noexcept;
    // untouched: the generator's voice has not been stepped or restarted since the lanes stored it.
    void loadLane(Group& group, int lane, BandLimitedGenerator* generator, float increment, float gain, bool square,
                  bool untouched) noexcept;
    // voice: the lane's voice (null for the lanes beyond the voices)
    void idleLane(Group& group, int lane, const SynthVoice* voice) noexcept;
    // The group's columns no longer stand for the generators last stored from them.
    void forgetLanes(Group& group, const std::array<SynthVoice, kNumVoices>& voices) noexcept;
    // A generator whose corrections the lane keeps takes them back, if its voice still holds the mark.
    void takeBack(Group& group, int lane, const SynthVoice* voice) const noexcept;
    void storeLanes(Group& group, int numFrames) const noexcept;
    // j: the sample in the pass; slot: its slot in the ring of corrections due
    // Avx: the processor has AVX (the taps are worked out eight at a time, to the same bits).
    template <bool Avx>
    static void squareEdges(Group& group, int laneMask, int j, int slot) noexcept;
    template <bool Avx>
    static void sawEdges(Group& group, int laneMask, int j, int slot) noexcept;
    template <bool Avx>
    static void addCorrection(Group& group, int lane, int j, int slot, float height, float t) noexcept;
    // All lanes of each kind step as two 4-lane vectors (SSE2), or as one 8-lane vector where the
    // processor has AVX: the same operations on each lane either way.
    template <bool PulseOn, bool SawOn>
    void march(int numFrames) noexcept;
    // march's two steps, over the lanes in registers: the samples up to the next edge, then the
    // sample that brings it. Each returns the frame it stopped at.
    template <class Lanes>
    int marchToTheNextEdge(Lanes& lanes, int j, int numFrames) noexcept;
    template <class Lanes>
    int marchThroughAnEdge(Lanes& lanes, int j, int numFrames) noexcept;
    template <bool PulseOn, bool SawOn>
    MURMEX_TARGET_AVX void marchAvx(int numFrames) noexcept;
    template <bool PulseOn, bool SawOn>
    void marchOn(int numFrames) noexcept
    {
        if (simd == SimdPath::avx2)
            marchAvx<PulseOn, SawOn>(numFrames);
        else
            march<PulseOn, SawOn>(numFrames);
    }

    // out[j] for firstFrame <= j < numFrames: the voices' sums in voiceOut added up in voice order.
    void sumVoices(float* out, int numFrames, int firstFrame) const noexcept;
    MURMEX_TARGET_AVX void sumVoicesAvx(float* out, int numFrames) const noexcept;

    SimdPath simd = detectSimdPath();

    Group sub, pulse, saw;
    // The slot of the ring of corrections due that the pass's first sample reads: it runs on from
    // pass to pass, so that a column a pass leaves behind is where the next pass reads it.
    int slotBase = 0;
    alignas(32) float voiceOut[kMaxFrames][kLanes]; // each voice's sum, frame by frame (0 when silent)
    alignas(16) float soloOut[kMaxFrames];          // a voice rendering on its own
};

} // namespace murmex
