#pragma once
// What each MIDI message does to the carrier voices. The channel is ignored: every channel plays
// the same voices. Controllers other than all-notes-off, and every other kind of message, do
// nothing. Velocity is never passed on.

#include <cstdint>

namespace murmex {

inline constexpr int kAllNotesOffController = 123;

// Pitch-wheel position (low and high seven bits) to the bend amount the voices read: the centre
// 8192 gives 0, 16383 gives +1 and 0 gives slightly below -1.
constexpr float pitchBendFromWheel(int lowBits, int highBits) noexcept
{
    return static_cast<float>((highBits * 128 + lowBits) - 8192) / 8191.5f;
}

// [audio-thread] Voices is anything with noteOn(int), noteOff(int), allNotesOff(), setPitchBend(float).
template <class Voices>
void dispatchMidiMessage(const std::uint8_t* data, int numBytes, Voices& voices) noexcept
{
    if (data == nullptr || numBytes < 2) return;
    switch (data[0] & 0xF0) {
    case 0xB0:
        if (data[1] == kAllNotesOffController) voices.allNotesOff();
        break;
    case 0x90:
        if (numBytes < 3) break;
        if (data[2] != 0) voices.noteOn(data[1]);
        else voices.noteOff(data[1]); // velocity 0 is the running-status form of note off
        break;
    case 0x80:
        voices.noteOff(data[1]);
        break;
    case 0xE0:
        if (numBytes >= 3) voices.setPitchBend(pitchBendFromWheel(data[1], data[2]));
        break;
    default:
        break;
    }
}

} // namespace murmex
