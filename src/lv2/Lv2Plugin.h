#pragma once
// One instance of the LV2 plug-in: the host's ports translated for the processor. Control ports
// are applied at the start of a run() when they differ from the value last seen on them; MIDI from
// the atom input lands at its frame; any run() length is processed in pieces of the length the
// processor was prepared for. The state is the processor's bytes.

#include "core/ProcessorForFrames.h"
#include "core/ZelCore.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace murmex::lv2 {

class Lv2Plugin {
public:
    // Frames per processBlock() call when the host names no block length.
    static constexpr int kDefaultPieceFrames = 4096;
    static constexpr int kMaxPieceFrames = 16384;
    // Room for a run()'s MIDI, reserved at instantiation; events past it are dropped.
    static constexpr int kMidiReserveBytes = 32 * 1024;
    // How long the clip output stays at 1 after an overload, so that a UI polling it sees it.
    static constexpr double kClipHoldSeconds = 0.25;

    // [instantiation] Nullptr when the rate is no rate or the processor cannot be built.
    static Lv2Plugin* instantiate(double sampleRate, const LV2_Feature* const* features);
    ~Lv2Plugin();

    // [audio-thread] The host's buffer for a port (may be nullptr: that port is then left alone).
    void connectPort(std::uint32_t port, void* data) noexcept;
    // [instantiation]
    void activate() noexcept;
    // [audio-thread]
    void run(std::uint32_t frames) noexcept;

    // The LV2 state interface: save() [any thread but an instantiation function's, also while
    // run() runs], restore() [instantiation].
    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

private:
    Lv2Plugin(double sampleRate, const LV2_URID_Map* map, int pieceFrames);
    // [audio-thread, or save()] Applies each parameter port whose value differs from the one last
    // seen on it; with adoptUnseen, a port seen for the first time is taken as it is.
    void applyControlPorts(bool adoptUnseen) noexcept;
    void takePortValuesAsSeen() noexcept;
    void processPiece(std::uint32_t offset, std::uint32_t frames, const LV2_Atom_Event*& nextEvent) noexcept;

    // Declared first: the framework is set up before the processor and torn down after it.
    juce::ScopedJuceInitialiser_GUI frameworkInitialiser;
    std::unique_ptr<ZelCore> processor;
    ProcessorForFrames bridge;

    double sampleRate;
    int pieceFrames;
    struct Urids {
        LV2_URID midiEvent, atomChunk, atomString, atomInt, stateBytes, legacyStateString, legacyProgram;
    } urids;

    std::array<void*, kPortCount> ports {};
    // The value last seen on each parameter port; NaN until the first run() applies them all.
    // Atomic: save() may take the ports' changes while run() does.
    std::array<std::atomic<float>, kNumParameters> lastSeenPortValue {};
    // Set by a restore that loaded something, until the next run(): a port not yet seen (not
    // connected at the restore) is taken as it is instead of applied, so that the host's
    // unchanged ports do not undo the restored sound.
    std::atomic<bool> adoptUnseenPorts { false };

    juce::AudioBuffer<float> channels;  // the processor's buffer: main in (and out), side-chain
    int mainInputChannel[2] {}, sideChainChannel[2] {}, outputChannel[2] {};
    juce::MidiBuffer midi;
    int clipHoldFrames = 0;
    int clipHoldRemaining = 0;
};

} // namespace murmex::lv2
