/*
 * Turns note events into gates on the voices, after first carrying out whatever other threads have
 * posted as request bits. With a voice count of 1, voice 0 follows the front of a stack of held
 * notes. Otherwise a list of voices, newest allocation at the front, decides which voice restarts,
 * starts or is stolen. That list is tidied lazily: a note-off only closes the gate, and the next
 * poly note-on drops the entry.
 */
#include "engine/VoiceManager.h"

#include <algorithm>

namespace murmex {

VoiceManager::VoiceManager()
{
    for (auto& v : voiceArray) v.setPitchBendSource(&pitchBendValue);
    initialize(SynthVoice::kReferenceRateHz);
}

void VoiceManager::initialize(float sampleRate) noexcept
{
    for (auto& v : voiceArray) v.initialize(sampleRate);
    requests.store(0, std::memory_order_relaxed);
    count = kNumVoices;
    playingSize = 0;
    stackSize = 0;
}

void VoiceManager::requestPolyMode(bool poly) noexcept
{
    // Two bits must change in one step, which a single fetch_or cannot do as it never clears a
    // bit. With a panic pending (1), asking for poly gives 7 and asking for mono gives 3, so the
    // latest choice wins and the panic survives.
    std::uint32_t expected = requests.load(std::memory_order_relaxed);
    std::uint32_t desired;
    do {
        desired = (expected | kRequestPolyChange) & ~kRequestPolyOn;
        if (poly) desired |= kRequestPolyOn;
    } while (!requests.compare_exchange_weak(expected, desired, std::memory_order_release, std::memory_order_relaxed));
}

void VoiceManager::requestPanic() noexcept { requests.fetch_or(kRequestPanic, std::memory_order_release); }
void VoiceManager::requestGlideModeRefresh() noexcept { requests.fetch_or(kRequestGlideRefresh, std::memory_order_release); }

void VoiceManager::applyRequests() noexcept
{
    // Taking and clearing the bits in one exchange means a request posted meanwhile stays for the
    // next call.
    const std::uint32_t r = requests.exchange(0, std::memory_order_acquire);
    if ((r & kRequestPolyChange) != 0) {
        // The count must be set before the glide modes are refreshed, since they are derived from
        // it.
        count = (r & kRequestPolyOn) != 0 ? kNumVoices : 1;
        playingSize = 0;
        refreshGlideModes();
    }
    if ((r & kRequestGlideRefresh) != 0) refreshGlideModes();
    if ((r & kRequestPanic) != 0) clearAll();
}

void VoiceManager::refreshGlideModes() noexcept
{
    const int mode = count > 1 ? SynthVoice::kGlidePoly : SynthVoice::kGlideMono;
    for (auto& v : voiceArray) v.setGlideMode(mode);
}

void VoiceManager::clearAll() noexcept
{
    for (auto& v : voiceArray) v.gateOff();
    playingSize = 0;
    stackSize = 0;
}

void VoiceManager::removeFromPlaying(int position) noexcept
{
    for (int i = position; i + 1 < playingSize; ++i) playing[std::size_t(i)] = playing[std::size_t(i + 1)];
    --playingSize;
}

void VoiceManager::pushFrontPlaying(int voiceIndex) noexcept
{
    // Each voice is in the list at most once, so six places always suffice.
    const int size = std::min(playingSize, kNumVoices - 1);
    // Runs from the back so that each entry is copied before it is overwritten.
    for (int i = size; i > 0; --i) playing[std::size_t(i)] = playing[std::size_t(i - 1)];
    playing[0] = voiceIndex;
    playingSize = size + 1;
}

void VoiceManager::noteOn(int note) noexcept
{
    applyPendingRequests();
    if (count <= 1) {
        const int size = std::min(stackSize, kNoteStackCapacity - 1);
        for (int i = size; i > 0; --i) noteStack[std::size_t(i)] = noteStack[std::size_t(i - 1)];
        noteStack[0] = note;
        stackSize = size + 1;
        voiceArray[0].setNoteOn(note);
        return;
    }
    // After a removal the next entry has moved into place i, so i advances only past a gated
    // voice.
    for (int i = 0; i < playingSize;) {
        if (!voiceArray[std::size_t(playing[std::size_t(i)])].isGated())
            removeFromPlaying(i);
        else
            ++i;
    }
    for (int i = 0; i < playingSize; ++i) {
        SynthVoice& v = voiceArray[std::size_t(playing[std::size_t(i)])];
        if (v.currentNote() == note) {
            v.setNoteOn(note);
            return;
        }
    }
    for (int i = 0; i < count && i < kNumVoices; ++i) {
        if (!voiceArray[std::size_t(i)].isGated()) {
            pushFrontPlaying(i);
            voiceArray[std::size_t(i)].setNoteOn(note);
            return;
        }
    }
    // The back entry is the longest-standing allocation; it takes the note without changing its
    // place.
    if (playingSize > 0) {
        voiceArray[std::size_t(playing[std::size_t(playingSize - 1)])].setNoteOn(note);
        return;
    }
    // Every voice is gated but none was allocated by this list (poly mode was switched on while
    // notes sounded): take voice 0 and track it, so that its note-off finds it.
    pushFrontPlaying(0);
    voiceArray[0].setNoteOn(note);
}

void VoiceManager::noteOff(int note) noexcept
{
    applyPendingRequests();
    if (count <= 1) {
        // Only the match nearest the front goes, so a note stacked twice needs two note-offs.
        for (int i = 0; i < stackSize; ++i) {
            if (noteStack[std::size_t(i)] == note) {
                for (int j = i; j + 1 < stackSize; ++j) noteStack[std::size_t(j)] = noteStack[std::size_t(j + 1)];
                --stackSize;
                break;
            }
        }
        SynthVoice& v = voiceArray[0];
        // With 64 over 60 held, releasing 64 returns to 60, while releasing 60 leaves 64 sounding
        // without a restart.
        if (stackSize == 0)
            v.gateOff();
        else if (noteStack[0] != v.currentNote())
            v.setNoteOn(noteStack[0]);
        return;
    }
    for (int i = 0; i < playingSize; ++i) {
        SynthVoice& v = voiceArray[std::size_t(playing[std::size_t(i)])];
        if (v.currentNote() == note) {
            v.gateOff();
            return;
        }
    }
}

void VoiceManager::allNotesOff() noexcept
{
    applyPendingRequests();
    clearAll();
}

} // namespace murmex
