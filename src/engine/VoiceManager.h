#pragma once
// The six carrier voices and who plays which note: poly allocation with stealing,
// or one voice with a note stack and legato glide.

namespace murmex {

class VoiceManager {
public:
    // [audio-thread]
    void noteOn(int note) noexcept;
    void noteOff(int note) noexcept;
    void allNotesOff() noexcept;
    // value from about -1 to 1; the voices bend by twice that many semitones
    void setPitchBend(float value) noexcept;
    float pitchBend() const noexcept { return pitchBendValue; }

private:
    float pitchBendValue = 0.0f;
};

} // namespace murmex
