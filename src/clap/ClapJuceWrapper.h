#pragma once
// The CLAP plug-in instance: adapts one juce::AudioProcessor to CLAP. It owns the processor,
// drives its life cycle, turns CLAP events into MIDI and parameter changes, lends the host's
// buffers to the processor, bridges parameters both ways, carries the state, describes the
// ports and hosts the editor in the host's X11 window.
#include "clap/ClapPlugin.h"
#include "core/HostFacingProcessor.h"
#include "core/Identity.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
// The framework keeps its parameter-list adapter in a source file of its own; every definition in
// it is inline, so including it here is the framework's intended way to reach it.
#include <juce_audio_processors/format_types/juce_LegacyAudioParameter.cpp>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>


namespace ClapAdapter {

// The record a parameter's CLAP cookie points at; lives as long as the instance.
struct JUCEParameterVariant {
    juce::AudioProcessorParameter* processorParam = nullptr;
};

// One pending user edit or gesture for the host. The queues' slots are written before they are
// read and are left uninitialised: zeroing 2 MiB of slots cost every instance about 500 page
// faults when created and kept all those pages resident, though most are never used.
struct UIQueueEntry {
    int32_t type;
    uint32_t flags;
    clap_id id;
    float value;
};

// One host value waiting for the framework's listeners on the main thread.
struct HostValueEntry {
    juce::AudioProcessorParameter* param;
    float value;
};

// While alive, X errors on the framework's own display connection are absorbed instead of reaching
// the process's error handler, which belongs to the host (Xlib's default one ends the process); at
// its end the connection is synced, so errors of the requests made inside the scope arrive inside
// it. The framework's window may outlive the host's parent window it was reparented into, and every
// request on it then fails. Errors of other connections still go to the host's handler. Does
// nothing while the framework has no display. [main-thread]
class ScopedFrameworkXErrorTrap {
public:
    ScopedFrameworkXErrorTrap() noexcept;
    ~ScopedFrameworkXErrorTrap();
    ScopedFrameworkXErrorTrap(const ScopedFrameworkXErrorTrap&) = delete;
    ScopedFrameworkXErrorTrap& operator=(const ScopedFrameworkXErrorTrap&) = delete;

private:
    void* display_ = nullptr;         // ::Display*
    void* previousHandler_ = nullptr; // XErrorHandler
    void* previousDisplay_ = nullptr; // the enclosing trap's display, for nested traps
};

class ClapJuceWrapper
    : public clap::helpers::Plugin<clap::helpers::MisbehaviourHandler::Ignore, clap::helpers::CheckingLevel::Minimal>,
      public juce::AudioProcessorListener,
      public juce::AudioPlayHead,
      public juce::AudioProcessorParameter::Listener,
      public juce::ComponentListener {
public:
    using Base = clap::helpers::Plugin<clap::helpers::MisbehaviourHandler::Ignore, clap::helpers::CheckingLevel::Minimal>;

    static const clap_plugin_descriptor desc;

    static constexpr int kQueueSlots = 65536;
    static constexpr int kMaxChannels = 128;
    static constexpr uint32_t kIdleTimerPeriodMs = 20;
    static constexpr int kMidiReserveBytes = 2048;
    // Short MIDI messages a block may carry without the MIDI buffer growing: at least this many,
    // and two per frame of the longest block.
    static constexpr int kMinMidiEventsPerBlock = 1024;
    static constexpr int kStateReadStepBytes = 256;
    // A save stream that accepts nothing this many times in a row has failed.
    static constexpr int kMaxStalledWrites = 64;
    static constexpr clap_id kFirstInputPortId = 32768;
    static constexpr clap_id kFirstOutputPortId = 1;
    static constexpr clap_id kNoteInputPortId = 32;

    // [main-thread] Takes ownership of the processor.
    ClapJuceWrapper(const clap_host* host, juce::AudioProcessor* processor);
    ~ClapJuceWrapper() override;

    //---- core (Plugin overrides) -------------------------------------------------------------
    bool init() noexcept override;
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept override;
    void deactivate() noexcept override;
    bool startProcessing() noexcept override;
    void stopProcessing() noexcept override;
    clap_process_status process(const clap_process* process) noexcept override; // [audio-thread]
    void onMainThread() noexcept override;

    //---- latency, tail, render ---------------------------------------------------------------
    bool implementsLatency() const noexcept override { return true; }
    uint32_t latencyGet() const noexcept override;
    bool implementsTail() const noexcept override { return true; }
    uint32_t tailGet() const noexcept override; // [any-thread]
    bool implementsRender() const noexcept override { return true; }
    bool renderSetMode(clap_plugin_render_mode mode) noexcept override;

    //---- state -------------------------------------------------------------------------------
    bool implementsState() const noexcept override { return true; }
    bool stateSave(const clap_ostream* stream) noexcept override;
    bool stateLoad(const clap_istream* stream) noexcept override;
    // Every context (preset, duplicate, project) saves and loads the same bytes as the state.
    bool implementsStateContext() const noexcept override { return true; }

    //---- preset load, remote controls --------------------------------------------------------
    // The plug-in location's load key is a program number ("0" … "9"); a file location is a state
    // file. A failure changes nothing and is reported through the host's on_error.
    bool implementsPresetLoad() const noexcept override { return true; }
    bool presetLoadFromLocation(uint32_t locationKind, const char* location, const char* loadKey) noexcept override;
    bool implementsRemoteControls() const noexcept override { return true; }
    uint32_t remoteControlsCount() const noexcept override;
    bool remoteControlsGet(uint32_t pageIndex, clap_remote_controls_page* page) const noexcept override;

    //---- ports -------------------------------------------------------------------------------
    bool implementsAudioPorts() const noexcept override { return true; }
    uint32_t audioPortsCount(bool isInput) const noexcept override;
    bool audioPortsInfo(uint32_t index, bool isInput, clap_audio_port_info* info) const noexcept override;
    uint32_t audioPortsConfigCount() const noexcept override { return 0; }
    bool audioPortsGetConfig(uint32_t, clap_audio_ports_config*) const noexcept override { return false; }
    bool audioPortsSetConfig(clap_id) noexcept override { return false; }

    //---- params ------------------------------------------------------------------------------
    bool implementsParams() const noexcept override { return true; }
    uint32_t paramsCount() const noexcept override;
    bool paramsInfo(uint32_t index, clap_param_info* info) const noexcept override;
    bool paramsValue(clap_id id, double* value) noexcept override;
    bool paramsValueToText(clap_id id, double value, char* display, uint32_t size) noexcept override;
    bool paramsTextToValue(clap_id id, const char* display, double* value) noexcept override;
    void paramsFlush(const clap_input_events* in, const clap_output_events* out) noexcept override;
    bool isValidParamId(clap_id id) const noexcept override;

    //---- note ports, note names --------------------------------------------------------------
    bool implementsNotePorts() const noexcept override { return true; }
    uint32_t notePortsCount(bool isInput) const noexcept override;
    bool notePortsInfo(uint32_t index, bool isInput, clap_note_port_info* info) const noexcept override;
    bool implementsNoteName() const noexcept override { return false; }
    uint32_t noteNameCount() noexcept override { return 0; }
    bool noteNameGet(uint32_t, clap_note_name*) noexcept override { return false; }

    //---- timer -------------------------------------------------------------------------------
    bool implementsTimerSupport() const noexcept override { return true; }
    void onTimer(clap_id timerId) noexcept override;

    //---- gui ---------------------------------------------------------------------------------
    bool implementsGui() const noexcept override;
    bool guiIsApiSupported(const char* api, bool isFloating) noexcept override;
    bool guiCreate(const char* api, bool isFloating) noexcept override;
    void guiDestroy() noexcept override;
    bool guiShow() noexcept override;
    bool guiGetSize(uint32_t* width, uint32_t* height) noexcept override;
    bool guiCanResize() const noexcept override;
    bool guiGetResizeHints(clap_gui_resize_hints* hints) noexcept override;
    bool guiAdjustSize(uint32_t* width, uint32_t* height) noexcept override;
    bool guiSetSize(uint32_t width, uint32_t height) noexcept override;
    bool guiSetParent(const clap_window* window) noexcept override;
    bool guiSetScale(double scale) noexcept override;

    //---- voice info --------------------------------------------------------------------------
    bool implementsVoiceInfo() const noexcept override { return false; }
    bool voiceInfoGet(clap_voice_info*) noexcept override { return false; }

    //---- framework listeners -----------------------------------------------------------------
    void audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails& details) override;
    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* processor, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int index) override;
    juce::Optional<juce::AudioPlayHead::PositionInfo> getPosition() const override; // [audio-thread]
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool) override {}
    void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;

    //---- own operations ----------------------------------------------------------------------
    void process_clap_event(const clap_event_header* event, int offset) noexcept;
    // [audio-thread] Adds a short MIDI message within the room reserved at activation, never
    // growing the buffer. Past that room the block's further messages are dropped, and the first
    // one dropped becomes an all-notes-off there, so that no lost note-off leaves a note sounding.
    void addMidiWithinReserve(const uint8_t* bytes, int numBytes, int sample) noexcept;
    void pushUIQueueToOutputEvents(const clap_output_events* out) noexcept;
    void paramSetValueAndNotifyIfChanged(JUCEParameterVariant& variant, float value) noexcept;
    void defineAudioPorts();
    bool guiX11Attach(unsigned long window) noexcept;

private:
    void buildParameterTables();
    // [main-thread] The controller pages from the parameter table, for the parameters the processor has.
    void buildRemoteControlPages();
    // [main-thread] Gives the processor the state bytes in stateChunk_ (the state lock held) and
    // empties it; false when it loaded nothing.
    bool loadStateChunk() noexcept;
    bool presetLoadFailed(uint32_t locationKind, const char* location, const char* loadKey, int32_t osError,
                          const juce::String& message) noexcept;
    clap_id clapIdForIndex(int index) const;
    JUCEParameterVariant* findVariant(const clap_event_param_value* event) noexcept;
    void queueForHost(int32_t type, clap_id id, float value) noexcept;
    void requestHostFlush() noexcept;
    // [any-thread] Asks the host, once and on its main thread, to reread every parameter's value.
    void requestValuesRescan() noexcept;
    // [main-thread] Makes the rescan asked for, if any.
    void rescanValuesIfRequested() noexcept;
    bool onThisInstanceAudioCallback() const noexcept;
    // [main-thread] Where each port's channels sit in the processor's block buffer, and spare
    // channels for those the host may leave out; nothing of it is allocated while processing.
    void prepareChannelRouting(uint32_t maxFrames);
    // [audio-thread] Fills channels with the processor's block buffer for this call: the host's
    // output buffers where it gave them, its inputs copied in or read in place, silence for ports
    // or channels it left out, spare buffers for outputs it has no room for: blockChannels_ of them.
    void routeHostBuffers(const clap_process* p, int frames, float** channels) noexcept;
    // [audio-thread] Clears the host's output buffers: only those beyond the processor's outputs
    // (surplus ports and channels), or all of them.
    void clearOutputs(const clap_process* p, int frames, bool onlySurplus) const noexcept;

    // Marks the thread that runs this instance's process (or an active flush), so that parameter
    // announcements the processor makes from there never become a second writer of the UI queue.
    // The mark is the thread's id, kept by the instance: a thread-local of a dynamically loaded
    // library is allocated by the C library on each thread's first use, inside the block.
    struct AudioCallbackScope {
        AudioCallbackScope(ClapJuceWrapper& w, bool mark) noexcept
            : wrapper(w), marked(mark),
              previous(mark ? w.audioCallbackThread_.exchange(std::this_thread::get_id(), std::memory_order_acq_rel) : std::thread::id())
        {
        }
        ~AudioCallbackScope()
        {
            if (marked)
                wrapper.audioCallbackThread_.store(previous, std::memory_order_release);
        }
        AudioCallbackScope(const AudioCallbackScope&) = delete;
        AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;
        ClapJuceWrapper& wrapper;
        const bool marked;
        const std::thread::id previous;
    };
    std::atomic<std::thread::id> audioCallbackThread_{};
    static_assert(std::atomic<std::thread::id>::is_always_lock_free);

    juce::ScopedJuceInitialiser_GUI juceInitialiser_;
    std::unique_ptr<juce::AudioProcessor> processor_;
    // The processor's optional host-facing interface (nullptr when it has none).
    murmex::HostFacingProcessor* hostFacing_ = nullptr;
    // A values rescan that the audio thread or a state load asked for, made by the next on_main_thread.
    std::atomic<bool> valuesRescanPending_{false};
    // While a state load runs (main thread only): its program selection's rescan waits for its end.
    std::atomic<bool> stateLoadInProgress_{false};
    // The program the host last heard of; a change seen after a block (a program change message
    // applied inside it) asks for a values rescan.
    std::atomic<int> programAnnounced_{0};
    clap_id idleTimerId_ = 0;
    bool suppressEcho_ = false;
    bool hostHasAudioThreadCheck_ = false;
    juce::MidiBuffer midiBuffer_;
    int midiReserveBytes_ = 0;          // what activation made sure the MIDI buffer holds
    bool midiReserveExhausted_ = false; // since the MIDI buffer was last cleared

    // One entry per processor bus: its first channel in the block buffer and its channel count.
    struct BusChannels {
        int firstChannel = 0;
        int channelCount = 0;
    };
    std::vector<BusChannels> inputBuses_;
    std::vector<BusChannels> outputBuses_;
    // One entry per position of the block buffer that a host port fills, in bus order.
    struct ChannelRoute {
        int position = 0;     // in the block buffer
        uint32_t port = 0;    // the processor's bus, and the host's port of the same index
        uint32_t channel = 0; // within the port
        bool readInPlace = false; // an input past the processor's outputs, read from the host's buffer
    };
    std::vector<ChannelRoute> outputRoutes_;
    std::vector<ChannelRoute> inputRoutes_;
    int blockChannels_ = 0;
    uint32_t maxFrames_ = 0;
    // A channel of the block buffer for every position, used where the host gives no buffer.
    juce::AudioBuffer<float> spareChannels_;
    std::unique_ptr<juce::AudioProcessorEditor> editor_;
    // The window put into the host's: it holds the editor, scaled, and is its size on screen.
    std::unique_ptr<juce::Component> editorWindow_;
    bool parentAttached_ = false;
    // The host's last accepted scale factor; it outlives the editor, so a reopened window keeps it.
    double guiScale_ = 1.0;
    juce::CriticalSection stateLock_;
    juce::MemoryBlock stateChunk_;

    juce::AbstractFifo uiQueueFifo_{kQueueSlots};
    std::array<UIQueueEntry, kQueueSlots> uiQueue_;
    juce::AbstractFifo hostValueFifo_{kQueueSlots};
    std::array<HostValueEntry, kQueueSlots> hostValueQueue_;

    juce::LegacyAudioParametersWrapper paramList_;
    std::unordered_map<clap_id, JUCEParameterVariant> paramVariantById_;
    std::unordered_map<const juce::AudioProcessorParameter*, clap_id> paramIdByObject_;
    std::unordered_set<clap_id> paramIds_;

    struct RemoteControlsPage {
        clap_id pageId;
        const char* section;
        const char* name;
        std::array<clap_id, CLAP_REMOTE_CONTROLS_COUNT> paramIds;
    };
    std::vector<RemoteControlsPage> remoteControlsPages_;

    const clap_event_transport* transport_ = nullptr;
    bool hasTransport_ = false;
};

} // namespace ClapAdapter
