#pragma once
// What each MIDI message does. Notes, pitch wheel and all-notes-off act on the carrier voices; a
// program change selects a program (the processor decides which numbers name one). The channel is
// ignored: every channel plays the same voices and selects the same programs. Controllers other
// than all-notes-off, and every other kind of message, do nothing. Velocity is never passed on.

#include <cstdint>

namespace murmex {

inline constexpr int kAllNotesOffController = 123;
inline constexpr int kNotAProgramChange = -1;

// The program number a program-change message (0xC0 to 0xCF) asks for, or kNotAProgramChange for
// any other message and for a program change that lacks its data byte.
constexpr int programChangeNumber(const std::uint8_t* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 2 || (data[0] & 0xF0) != 0xC0) return kNotAProgramChange;
    return data[1];
}

// Pitch-wheel position (low and high seven bits) to the bend amount the voices read: the centre
// 8192 gives 0, 16383 gives +1 and 0 gives slightly below -1.
constexpr float pitchBendFromWheel(int lowBits, int highBits) noexcept
{
    return static_cast<float>((highBits * 128 + lowBits) - 8192) / 8191.5f;
}

// [audio-thread] The voices' share of a message (a program change does nothing here).
// Voices is anything with noteOn(int), noteOff(int), allNotesOff(), setPitchBend(float).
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
