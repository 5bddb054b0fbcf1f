#pragma once
// The plug-in's audio processor: owns the parameter set, the bank of ten programs and the
// vocoder engine; routes each block into the engine one sample frame at a time with every MIDI
// event applied at its own sample; saves and loads the whole bank as the "zel" XML document.

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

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
    // [main-thread] At a new rate, re-initialises the engine with the current program's values,
    // so that the first block has nothing to prepare; the same rate leaves the engine as it is. In
    // the VST3 build it also tells the client the present values when a state load has outdated
    // values the client still holds (see retellValuesToVst3Client).
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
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
    // so the editor's controls follow, and gives the program-changed notice. True when a program
    // change was waiting to be told.
    bool announceProgramChangeFromMidi();
    // [main-thread] Gives what the audio thread could only flag: a MIDI program change's
    // announcement and the change message for parameter changes made since the last call. The
    // frame calls it from its main-thread timer; the framework's own clients get a timer of the
    // processor's own. Nothing to give: nothing happens.
    void deliverPendingNotices() override;

    // State: the whole bank, or the current program only, as packed "zel" XML. [main-thread]
    void getStateInformation(juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation(const void* data, int sizeInBytes) override;
    // [main-thread] As setStateInformation; false when nothing was loaded.
    bool loadStateInformation(const void* data, int sizeInBytes) override;
    // [any-thread]
    bool isRestoringProgramValues() const noexcept override
    {
        return restoringThread.load(std::memory_order_acquire) == std::this_thread::get_id();
    }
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
    // Initialises the engine at the rate and applies the current program's values to it directly:
    // the parameters hold those values already, so nobody is told. Allocates nothing for rates the
    // engine has storage for.
    void reinitialiseEngine(double newSampleRate) noexcept;
    // [main-thread] Tells the framework's VST3 client every parameter's present value. Off its
    // message thread (a host without the editor open) the client keeps each value told until the
    // next block, which gives them to the host as output parameter changes, and the host sets what
    // it hears back into the plug-in. A state load tells the client nothing, so values kept from
    // before it (a program the host chose first, as Ardour does when it opens a project) would come
    // back over the loaded ones once processing starts; told again at the activation after the
    // load, the kept values are the present ones. Only then: values told at an activation that
    // comes before a load would be outdated by that load themselves.
    void retellValuesToVst3Client();
    // [main-thread] Called after values were told to the listeners: in the VST3 build off the
    // client's message thread, they wait in the client for its next block.
    void noteValuesToldToVst3Client();
    // The program-changed notice to the host (deferred in the VST3 build). [main-thread]
    void announceProgramChanged();
    void holdBlockMidi(const juce::MidiBuffer& midi) noexcept;
    // The steps of a block [audio-thread]: a block that meets a state load or program switch is
    // skipped (outputs silent, its MIDI held); a rate the host changed without preparing again is
    // followed; the inputs are vocoded in runs of frames between the block's MIDI events.
    void skipBlockHeldByControl(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept;
    void followHostSampleRate() noexcept;
    void vocodeInputs(juce::AudioBuffer<float>& buffer, int numInputs, MidiCursor& cursor) noexcept;
    // Four inputs: the main pair and the side-chain, which is the carrier (side-chain switch on in
    // input mode) or is mixed into the main input.
    void vocodeWithSideChain(juce::AudioBuffer<float>& buffer, MidiCursor& cursor) noexcept;
    // Runs body(start, count) over the block in runs of frames, applying the note events due at a
    // frame just before it; the frames between two events run with no event check of their own.
    template <typename Body>
    void runWithMidi(MidiCursor& cursor, int numSamples, Body&& body) noexcept;
    void applyHeldMidi() noexcept;
    void dispatchMidi(const std::uint8_t* data, int numBytes) noexcept;
    // [audio-thread] A MIDI program change: the same values reach the parameters and the engine as
    // with setCurrentProgram, without a lock or an allocation. Numbers outside 0..9 are ignored.
    void selectProgramFromMidi(int index) noexcept;

    // The thread announcing this processor's program values, if any. A thread id of the
    // processor's own, not a thread-local: a dynamically loaded plug-in's thread-locals are
    // allocated by the C library on a thread's first use, which may be inside a block.
    std::atomic<std::thread::id> restoringThread {};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);
    // Marks the calling thread as announcing this processor's program values while alive (main
    // thread only: the audio thread sets values without telling listeners, so it never announces).
    struct RestoringProgramValues {
        explicit RestoringProgramValues(ZelCore& c) noexcept
            : core(c), outer(c.restoringThread.exchange(std::this_thread::get_id(), std::memory_order_acq_rel)) {}
        ~RestoringProgramValues() { core.restoringThread.store(outer, std::memory_order_release); }
        RestoringProgramValues(const RestoringProgramValues&) = delete;
        RestoringProgramValues& operator=(const RestoringProgramValues&) = delete;
        ZelCore& core;
        const std::thread::id outer;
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
    // VST3 build: values were told to the client off its message thread since its last block (set on
    // the main thread, cleared by the block). May be set when nothing waits, never the reverse.
    std::atomic<bool> valuesWaitInVst3Client { false };
    // VST3 build: a state load came after values that waited in the client. Main thread only.
    bool vst3ClientValuesOutdated = false;
    // Set by every parameter change, on any thread; cleared when deliverPendingNotices sends the
    // change message (sending it takes the message queue's lock).
    std::atomic<bool> changeMessageDue { false };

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

    // Delivers the pending notices in the framework's own clients, whose frames do not call
    // deliverPendingNotices themselves.
    struct NoticeTimer : juce::Timer {
        explicit NoticeTimer(ZelCore& coreToServe) : core(coreToServe) {}
        void timerCallback() override { core.deliverPendingNotices(); }
        ZelCore& core;
    };
    static constexpr int kNoticeTimerPeriodMs = 20;
    NoticeTimer noticeTimer { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZelCore)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
