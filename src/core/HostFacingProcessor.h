#pragma once
// What a plug-in frame may ask of the processor and its parameters beyond the framework's own
// interfaces. A frame looks for these with dynamic_cast and carries on without them.

#include <juce_core/juce_core.h>

#include <optional>

namespace murmex {

class HostFacingProcessor {
public:
    // [any-thread] True while the calling thread announces the stored values of a program being
    // selected (a state load, a program change, a MIDI program change told on the main thread). Those
    // announcements restore values; they are not the user's edits, and a host that heard them as
    // edits would mark a just-opened project modified.
    virtual bool isRestoringProgramValues() const noexcept = 0;

    // [main-thread] Loads packed state as setStateInformation does; false when it loaded nothing
    // (empty, unreadable, refused, or another document), and the processor is then untouched.
    virtual bool loadStateInformation(const void* data, int sizeInBytes) = 0;

    // [audio-thread] Before each block: whether the host handed the side-chain input any audio for
    // it, other than channels it marks as constant zero. Without, the side-chain's channels hold
    // silence, and the processor need not mix them.
    virtual void setSideChainConnected(bool connected) noexcept = 0;

    // [main-thread] Gives the notices the audio thread could only flag (a MIDI program change's
    // announcement to the parameters' listeners and the host, the processor's change message).
    // A frame calls it from its main-thread timer and callbacks; it never runs on the audio thread.
    virtual void deliverPendingNotices() = 0;

protected:
    ~HostFacingProcessor() = default;
};

class TypedTextParameter {
public:
    // [any-thread] The 0..1 value whose display reads as this text, clamped to the range; nothing
    // when the text names no number.
    virtual std::optional<float> valueForTypedText(const juce::String& text) const = 0;

protected:
    ~TypedTextParameter() = default;
};

} // namespace murmex
