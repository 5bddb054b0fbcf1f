#pragma once
// The plug-in's audio processor: owns the parameter set, the bank of ten programs and the
// vocoder engine; routes each block into the engine one sample frame at a time with every MIDI
// event applied at its own sample; saves and loads the whole bank as the "zel" XML document.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/BlockExclusion.h"
#include "core/EngineParameterListener.h"
#include "core/HostFacingProcessor.h"
#include "core/ParameterIds.h"
#include "core/Params.h"
#include "core/Program.h"
#include "engine/VocoderEngine.h"

class ZelCore : public juce::AudioProcessor, public juce::ChangeBroadcaster, public murmex::HostFacingProcessor {
public:
    static constexpr int numPrograms = 10;
    static constexpr double kFallbackSampleRate = 44100.0;

    // [main-thread] Builds everything and loads the factory bank with program 0 selected.
    ZelCore();
    ~ZelCore() override;

    //==============================================================================
    const juce::String getName() const override { return "Murmex"; }
    // The engine is re-initialised by the first block at a new rate, not here.
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    // [audio-thread]
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
    bool silenceInProducesSilenceOut() const override { return false; }

    int getNumParameters() override { return murmex::kNumParameters; }
    // Program 0's stored value, not the parameter's own default.
    float getParameterDefaultValue(int index) override;
    const juce::String getInputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    const juce::String getOutputChannelName(int channelIndex) const override { return juce::String(channelIndex + 1); }
    bool isInputChannelStereoPair(int) const override { return true; }
    bool isOutputChannelStereoPair(int) const override { return true; }

    //==============================================================================
    // Program bank. [main-thread]
    int getNumPrograms() override { return numPrograms; }
    // [any-thread] Also moved by a MIDI program change on the audio thread.
    int getCurrentProgram() override { return curProgram.load(std::memory_order_relaxed); }
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    // A new name is part of the saved state, so the host is told that the state changed.
    void changeProgramName(int index, const juce::String& newName) override;

    // [main-thread] A MIDI program change sets the parameters on the audio thread without telling
    // their listeners (that would lock); this tells them, once, the values the parameters hold now,
    // so the editor's controls follow. True when a program change was waiting to be told.
    bool announceProgramChangeFromMidi();

    // State: the whole bank, or the current program only, as packed "zel" XML. [main-thread]
    void getStateInformation(juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;
    // [main-thread] As setStateInformation; false when nothing was loaded.
    bool loadStateInformation(const void* data, int sizeInBytes) override;
    // [any-thread]
    bool isRestoringProgramValues() const noexcept override { return restoringProgramValuesOn == this; }
    // [audio-thread]
    void setSideChainConnected(bool connected) noexcept override { sideChainConnected = connected; }

    // [any thread] State text through the gate (core/StateXmlGuard.h) and the framework's reader;
    // nullptr when the gate refuses it or it does not parse. parseState takes the packed form.
    static std::unique_ptr<juce::XmlElement> parseStateText(const char* text, std::size_t byteCount);
    static std::unique_ptr<juce::XmlElement> parseState(const void* data, int sizeInBytes);

    // [main-thread] Loads a "zel" document; nullptr or another root changes nothing (false).
    bool setStateInformationFromXml(const juce::XmlElement* xml);
    // [main-thread] Loads one program element into a slot; version has no effect.
    void setXmlPrograms(const juce::XmlElement* programElement, int index, float version);
    // [main-thread] Appends slot index as a "program" element.
    void getXmlPrograms(juce::XmlElement* programsElement, int index) const;
    // [main-thread] Appends the "midimap" element (program 0's controller assignments).
    void storeMidiMapping(juce::XmlElement* root) const;

    // [main-thread] Read access to a slot (0..9) for the editor and the tests.
    const Program& getProgram(int index) const { return *programs[static_cast<std::size_t>(index)]; }

    //==============================================================================
    // MIDI. The block's cursor: where the next not-yet-applied event of the block stands.
    struct MidiCursor {
        juce::MidiBufferIterator next;
        juce::MidiBufferIterator end;
    };
    // [audio-thread] Applies, in buffer order, every event of the block due at or before
    // samplePosition. The cursor must have been started with startMidiCursor for this block.
    void processMidiPerSample(MidiCursor* cursor, int samplePosition) noexcept;
    // [audio-thread] Starts the cursor on a block's MIDI buffer.
    void startMidiCursor(MidiCursor* cursor) noexcept;

    // The rate, in Hz, for which the engine was last initialised. [audio-thread]
    float getEngineSampleRate() const noexcept { return sampleRate; }

    //==============================================================================
    std::unique_ptr<Params> params;
    murmex::VocoderEngine engine;

private:
    // Selection without taking the exclusion: for callers that already hold it.
    void selectProgram(int index);
    // Makes a valid program current and sets every parameter to its stored value, in index order,
    // telling the parameters' listeners too when asked (that takes a lock: not on the audio thread).
    void applyProgram(int index, bool tellListeners);
    void loadXml(const juce::XmlElement& root);
    juce::XmlElement createStateXml(bool currentProgramOnly) const;
    void reinitialiseEngine(double newSampleRate);
    void holdBlockMidi(const juce::MidiBuffer& midi) noexcept;
    void applyHeldMidi() noexcept;
    void dispatchMidi(const std::uint8_t* data, int numBytes) noexcept;
    // [audio-thread] A MIDI program change: the same values reach the parameters and the engine as
    // with setCurrentProgram, without a lock or an allocation. Numbers outside 0..9 are ignored.
    void selectProgramFromMidi(int index) noexcept;

    // The processor whose program values the calling thread is announcing, if any.
    static thread_local const ZelCore* restoringProgramValuesOn;
    // Marks the calling thread as announcing this processor's program values while alive.
    struct RestoringProgramValues {
        explicit RestoringProgramValues(const ZelCore* core) noexcept : outer(restoringProgramValuesOn) { restoringProgramValuesOn = core; }
        ~RestoringProgramValues() { restoringProgramValuesOn = outer; }
        RestoringProgramValues(const RestoringProgramValues&) = delete;
        RestoringProgramValues& operator=(const RestoringProgramValues&) = delete;
        const ZelCore* outer;
    };

    float sampleRate = static_cast<float>(kFallbackSampleRate);
    std::array<std::unique_ptr<Program>, numPrograms> programs;
    std::array<float*, numPrograms> programValueArrays {};
    // Written under the exclusion; read by the host's and the editor's queries at any time.
    std::atomic<int> curProgram { 0 };

    // The block's MIDI cursor (audio thread). The event data stays in the host's buffer for the
    // whole block, so the cursor keeps a view of each event instead of copying it.
    int nextMidiPosition = 0;
    juce::MidiMessageMetadata nextMidiMessage;
    juce::MidiMessageMetadata midiMessage;
    bool hasNextMidiMessage = false;
    // Whether the block's note events reach the voices: not while the side-chain is the carrier.
    // Program changes apply either way. Audio thread only.
    bool noteEventsApply = true;
    // False while the frame reports a block without side-chain audio (its channels hold silence):
    // the mix into the main input is skipped. Frames that never report leave it true. Audio thread only.
    bool sideChainConnected = true;
    // Set by a MIDI program change, cleared by announceProgramChangeFromMidi.
    std::atomic<bool> midiProgramChangeUnannounced { false };

    // Note events of blocks skipped while a state load or program switch held the engine, applied
    // before the first event of the next processed block. A full store silences all notes instead,
    // so no note-off can be lost. Audio thread only.
    struct HeldMidiEvent {
        std::uint8_t bytes[3];
        int numBytes;
    };
    static constexpr int kMaxHeldMidiEvents = 256;
    std::array<HeldMidiEvent, kMaxHeldMidiEvents> heldMidi {};
    int numHeldMidi = 0;
    bool heldMidiOverflowed = false;

    murmex::BlockExclusion exclusion;
    // Declared after params and engine so that it is removed from the parameters before they go.
    std::unique_ptr<EngineParameterListener> parameterListener;

    // The program-changed notice, given on the next message-loop turn (VST3 builds only).
    struct DeferredProgramNotice : juce::AsyncUpdater {
        explicit DeferredProgramNotice(ZelCore& coreToNotify) : core(coreToNotify) {}
        void handleAsyncUpdate() override;
        ZelCore& core;
    };
    DeferredProgramNotice deferredProgramNotice { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelCore)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
