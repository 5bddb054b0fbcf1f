#pragma once
// The six carrier voices and who plays which note: poly allocation with stealing, or one voice
// with a note stack and legato glide.
//
// Note operations run on the audio thread between samples. The list operations that parameters
// trigger ("polymode", "panic", and the glide mode that "portamento" derives from the voice count)
// may be requested from any thread: they are posted as atomic request bits and applied on the
// audio thread at the start of the next note operation or render, so they never run while the
// audio thread is inside the lists, and an audio-thread "panic, then note-on" keeps its order.

#include "engine/Relaxed.h"
#include "engine/SynthVoice.h"
#include "engine/VoiceLanes.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace murmex {

class VoiceManager {
public:
    static constexpr int kNumVoices = 6;
    static constexpr int kNoteStackCapacity = 128; // when full, the oldest held note is forgotten

    VoiceManager(); // [main-thread] allocates the voice lanes
    VoiceManager(const VoiceManager&) = delete;
    VoiceManager& operator=(const VoiceManager&) = delete;

    // [main-thread or audio-thread at a rate change] Rebuilds all voices: gates off, lists empty,
    // voice count 6, no pending requests. Does not allocate.
    void initialize(float sampleRate) noexcept;

    // [audio-thread]
    void noteOn(int note) noexcept;
    void noteOff(int note) noexcept;
    void allNotesOff() noexcept;
    // value from about -1 to 1; the voices bend by twice that many semitones
    void setPitchBend(float value) noexcept { pitchBendValue = value; }
    float pitchBend() const noexcept { return pitchBendValue; }

    // [audio-thread] Sum of the gated voices' samples, in voice order.
    float render() noexcept
    {
        applyPendingRequests();
        float sum = 0.0f;
        for (auto& v : voiceArray)
            if (v.isGated()) sum += v.render();
        return sum;
    }

    // [audio-thread] render() for numFrames frames into out (overwritten), one voice at a time.
    // The voices' settings are read once for the run.
    void renderBlock(float* out, int numFrames) noexcept
    {
        applyPendingRequests();
        lanes->render(voiceArray, out, numFrames);
    }

    // [audio-thread] renderBlock() the plain way, a voice at a time on its own: the reference the
    // tests hold the lanes to.
    void renderBlockVoiceByVoice(float* out, int numFrames) noexcept
    {
        applyPendingRequests();
        for (int j = 0; j < numFrames; ++j) out[j] = 0.0f;
        for (auto& v : voiceArray) v.renderAdd(out, numFrames);
    }

    // [any-thread] Requests carried out on the audio thread (see above).
    void requestPolyMode(bool poly) noexcept;   // voice count 6 or 1, playing list emptied, glide modes
    void requestPanic() noexcept;               // all gates off, both lists emptied
    void requestGlideModeRefresh() noexcept;    // glide mode poly if the voice count > 1, else mono

    // [audio-thread] Carries out pending requests now.
    void applyPendingRequests() noexcept
    {
        if (requests.load(std::memory_order_relaxed) != 0) applyRequests();
    }

    SynthVoice& voice(int index) noexcept { return voiceArray[std::size_t(index)]; }
    const SynthVoice& voice(int index) const noexcept { return voiceArray[std::size_t(index)]; }

    // [audio-thread] Inspection, mainly for tests.
    int voiceCount() const noexcept { return count; }
    int playingCount() const noexcept { return playingSize; }
    int playingVoice(int position) const noexcept { return playing[std::size_t(position)]; } // front = 0
    int noteStackSize() const noexcept { return stackSize; }
    int noteStackAt(int position) const noexcept { return noteStack[std::size_t(position)]; } // front = 0

private:
    static constexpr std::uint32_t kRequestPanic = 1u;
    static constexpr std::uint32_t kRequestPolyChange = 2u;
    static constexpr std::uint32_t kRequestPolyOn = 4u;
    static constexpr std::uint32_t kRequestGlideRefresh = 8u;

    void applyRequests() noexcept;
    void clearAll() noexcept;
    void refreshGlideModes() noexcept;
    void removeFromPlaying(int position) noexcept;
    void pushFrontPlaying(int voiceIndex) noexcept;

    Relaxed<float> pitchBendValue { 0.0f };
    std::array<SynthVoice, kNumVoices> voiceArray;
    // On the heap, allocated with the manager: its 8.6 KiB of lane state and run buffers stay out of
    // the engine, whose other members (the spectral buffers input mode works in) keep their layout.
    std::unique_ptr<VoiceLanes> lanes = std::make_unique<VoiceLanes>();
    std::atomic<std::uint32_t> requests { 0 };
    int count = kNumVoices;
    std::array<int, kNumVoices> playing {};
    int playingSize = 0;
    std::array<int, kNoteStackCapacity> noteStack {};
    int stackSize = 0;
};

} // namespace murmex
