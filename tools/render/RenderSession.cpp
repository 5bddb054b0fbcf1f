/*
 * Renders a request offline through a CLAP plug-in, from loading the library to an output lined up
 * with the input's first frame. Settings are checked against the plug-in's own parameter table,
 * then state, program and settings go in before activation; latency is read after it, and the
 * block loop starts last. The helpers return false with the error text set, and the first failure
 * ends the render. The block loop and the main-thread helper keep references to the instance,
 * request and result, so those must outlive them.
 */
#include "RenderSession.h"

#include "ProgramBank.h"

#include "host/Events.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "host/Streams.h"
#include "host/TestHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace murmex::render {

namespace {

using host::EventList;

// The host drives the plug-in's timers (the framework's message pump) at this period of wall-clock
// time, between blocks, as a host's main loop does while it bounces offline: the audio does not
// depend on them, and pumping per 20 ms of audio would run them a thousand times faster than any
// host does when rendering runs a thousand times faster than real time.
constexpr auto kTimerPeriod = std::chrono::milliseconds(20);
// Kept as a fraction; scheduleEvents multiplies it by 127 again and rounds, which gives held notes
// a MIDI velocity of 100.
constexpr double kNoteVelocity = 100.0 / 127.0;

// A copy of what the plug-in reports, so a setting can be looked up and range-checked without
// asking again. The cookie is the plug-in's own pointer and goes back to it unchanged with each
// value event.
struct ParameterInfo {
    clap_id id;
    std::string name;
    double minValue;
    double maxValue;
    void* cookie;
};

// Default stream formatting drops trailing zeros, so an error says 48000 where std::to_string
// would say 48000.000000.
std::string formatNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Drives the plug-in's main-thread duties that an offline host owes it: on_main_thread after a
// request_callback, and the timers it registered.
class MainThreadDuties {
public:
    MainThreadDuties(host::PluginInstance& instance, host::TestHost& testHost) : instance_(instance), host_(testHost)
    {
        // Null when the plug-in has no timer support; timers() then does nothing.
        timers_ = instance.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    }
    // Compares the host's running count with the last one seen, so several requests between two
    // calls lead to a single onMainThread. The count is stored before the call: a request made
    // from inside onMainThread is then still new at the next call instead of being lost.
    void callbacks()
    {
        const int requested = host_.requestCallbackCount.load();
        if (requested != seenCallbacks_) {
            seenCallbacks_ = requested;
            instance_.onMainThread();
        }
    }
    void timers()
    {
        if (timers_ == nullptr || timers_->on_timer == nullptr)
            return;
        // Each registered timer fires on each call, whatever period it was registered with; the
        // pace is set by BlockLoop::run.
        for (const auto& timer : host_.timerRegistrations)
            timers_->on_timer(instance_.plugin(), timer.id);
    }

private:
    host::PluginInstance& instance_;
    host::TestHost& host_;
    const clap_plugin_timer_support* timers_ = nullptr;
    int seenCallbacks_ = 0;
};

// The extension pointer must not be null; setUp checks that once for all state work. On failure
// the caller's bytes stay as they were.
bool saveState(const host::PluginInstance& instance, const clap_plugin_state* state, std::vector<uint8_t>& bytes)
{
    host::MemoryOutputStream stream;
    if (!state->save(instance.plugin(), stream.stream()))
        return false;
    bytes = std::move(stream.bytes);
    return true;
}

bool loadState(const host::PluginInstance& instance, const clap_plugin_state* state, const std::vector<uint8_t>& bytes)
{
    host::MemoryInputStream stream(bytes);
    return state->load(instance.plugin(), stream.stream());
}

// Note and MIDI events in host time (frames from the first block), sorted.
struct TimedEvent {
    uint64_t frame;
    bool isNote; // a CLAP note event (else a MIDI event)
    // Meaningful only when isNote is true, while midi is filled in either way. Both carry time 0
    // until queueBlockEvents gives a copy its offset within the block.
    clap_event_note note;
    clap_event_midi midi;
};

// Everything is built as MIDI first and turned into CLAP notes only if asked. With 48000 input
// frames, held note 60 starts at frame 0 and ends at frame 48000. An event does not prolong the
// render: one that lies beyond the last processed block is not sent.
std::vector<TimedEvent> scheduleEvents(const RenderRequest& request, bool useClapNotes)
{
    std::vector<TimedEvent> events;
    const auto addMidi = [&](uint64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
        // The high half of the status byte is the kind and the low half the channel: 0x93 is a
        // note-on (0x90) on channel 3, counted from 0.
        const uint8_t kind = status & 0xF0u;
        TimedEvent event{frame, false, {}, EventList::midi(0, status, data1, data2)};
        if (useClapNotes && (kind == 0x80 || kind == 0x90)) {
            // By MIDI convention a note-on with velocity 0 is a release, so it must become a CLAP
            // note-off, or the note would hang.
            const bool on = kind == 0x90 && data2 > 0;
            const auto channel = static_cast<int16_t>(status & 0x0Fu);
            event.isNote = true;
            event.note = on ? EventList::noteOn(0, channel, data1, data2 / 127.0)
                            : EventList::noteOff(0, channel, data1, data2 / 127.0);
        }
        events.push_back(event);
    };
    for (int note : request.heldNotes) {
        addMidi(0, 0x90, static_cast<uint8_t>(note), static_cast<uint8_t>(std::lround(kNoteVelocity * 127.0)));
        // Released where the input ends, so the note's release sounds in the tail.
        addMidi(request.inputFrames, 0x80, static_cast<uint8_t>(note), 0);
    }
    for (const auto& message : request.midiMessages) {
        // Negative times count as 0, which keeps the conversion to unsigned valid. At 48000 Hz,
        // 0.5 s becomes frame 24000.
        const auto frame = static_cast<uint64_t>(std::llround(std::max(0.0, message.timeSeconds) * request.sampleRateHz));
        addMidi(frame, message.bytes[0], message.bytes[1], message.bytes[2]);
    }
    // Stability matters: events on the same frame keep the order they were added in. With an empty
    // input a held note's on and off both fall on frame 0, and the on must still come first.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    return events;
}

// Parameters by CLAP id, as the plug-in lists them.
std::vector<ParameterInfo> readParameterTable(const host::PluginInstance& instance)
{
    std::vector<ParameterInfo> table;
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    // An empty table makes any required setting fail as unknown and lets optional ones be skipped.
    if (params == nullptr)
        return table;
    const uint32_t count = params->count(instance.plugin());
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info info{};
        if (params->get_info(instance.plugin(), i, &info))
            table.push_back({info.id, info.name, info.min_value, info.max_value, info.cookie});
    }
    return table;
}

// The request's --set values as parameter events. A setting is found by its ID's hash first, then
// by its name, so a plug-in is reached through its own table rather than a list kept here.
bool parameterSettings(const RenderRequest& request, const std::vector<ParameterInfo>& table, EventList& events,
                       std::string& error)
{
    // The first bad setting ends the loop. Events already pushed remain in the list, but the
    // caller gives up the render before they are sent. An ID given twice yields two events in
    // request order.
    for (const auto& setting : request.settings) {
        const std::string& idText = setting.id;
        const std::string& valueText = setting.value;
        const uint32_t hashed = parameterIdHash(idText);
        auto found = std::find_if(table.begin(), table.end(), [&](const ParameterInfo& p) { return p.id == hashed; });
        if (found == table.end())
            found = std::find_if(table.begin(), table.end(), [&](const ParameterInfo& p) { return p.name == idText; });
        // An optional setting the plug-in doesn't know is skipped before its value is looked at.
        if (found == table.end() && !setting.required)
            continue;
        if (found == table.end()) {
            error = "unknown parameter ID '" + idText + "'";
            return false;
        }
        char* end = nullptr;
        const double value = std::strtod(valueText.c_str(), &end);
        // strtod stops at the first character it can't use, so "0.5x" is caught by the leftover
        // text. Empty text needs its own test, because there the end pointer already sits on the
        // terminator. The finite test catches "inf", overflow such as "1e999", and "nan", which
        // would pass the range check below since comparisons with it are false.
        if (valueText.empty() || end == nullptr || *end != '\0' || !std::isfinite(value)) {
            error = "value '" + valueText + "' for '" + idText + "' is not a number";
            return false;
        }
        // Both limits are themselves allowed values.
        if (value < found->minValue || value > found->maxValue) {
            error = "value " + valueText + " for '" + idText + "' is outside " + formatNumber(found->minValue) + ".."
                    + formatNumber(found->maxValue);
            return false;
        }
        events.push(EventList::paramValue(0, found->id, value, found->cookie));
    }
    return true;
}

// Chooses the requested program in the state's bank and loads the state back.
bool selectProgram(const host::PluginInstance& instance, const clap_plugin_state* state, const RenderRequest& request,
                   std::string& error)
{
    // Works by a round trip: save the current state, change the program in its XML, and load the
    // whole back. A state loaded earlier is therefore the one being edited, which is why this must
    // follow that load.
    std::vector<uint8_t> bytes;
    std::string xml;
    if (!saveState(instance, state, bytes) || !unpackStateXml(bytes, xml) || programNames(xml).empty()) {
        error = "plug-in '" + request.pluginPath + "' has no program bank to choose from";
        return false;
    }
    // A negative index means no program was resolved; resolveProgram receives error itself, so no
    // text is set here.
    const int index = resolveProgram(request.program, programNames(xml), error);
    if (index < 0)
        return false;
    if (!setCurrentProgram(xml, index) || !loadState(instance, state, packStateXml(xml))) {
        error = "plug-in refused to select program " + request.program;
        return false;
    }
    return true;
}

// Before activation, in this order: the state to load, the program, the parameter settings; then the
// state to save, which holds all three.
bool setUp(host::PluginInstance& instance, MainThreadDuties& duties, const RenderRequest& request,
           EventList& settingEvents, RenderResult& result, std::string& error)
{
    // May stay null when the request needs no state. The check below lets the helpers use it
    // without testing again.
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    if ((request.loadState || request.saveState || !request.program.empty()) && state == nullptr) {
        error = "plug-in '" + request.pluginPath + "' cannot save or load its state";
        return false;
    }
    if (request.loadState && !loadState(instance, state, request.stateToLoad)) {
        error = "plug-in refused the state in '" + request.stateName + "'";
        return false;
    }
    // Serves what the plug-in asked for while loading before the next step reads or changes its
    // state; the same is done after the program and the settings.
    duties.callbacks();
    if (!request.program.empty()) {
        if (!selectProgram(instance, state, request, error))
            return false;
        duties.callbacks();
    }
    // No block has run yet, so the values go through flush instead of a process call.
    if (settingEvents.size() > 0) {
        const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        if (params == nullptr || params->flush == nullptr) {
            error = "plug-in '" + request.pluginPath + "' cannot take parameter values";
            return false;
        }
        // flush takes an output list as well; whatever the plug-in writes there is dropped.
        EventList ignored;
        params->flush(instance.plugin(), settingEvents.in(), ignored.out());
        duties.callbacks();
    }
    if (request.saveState && !saveState(instance, state, result.savedState)) {
        error = "plug-in failed to save its state";
        return false;
    }
    return true;
}

// An index of -1 means no such port. Once choosePorts succeeds, both main indexes are valid and
// have channels, and the side-chain index is valid if the request has a side-chain. BlockLoop
// converts them to unsigned relying on this.
struct PortChoice {
    host::PluginInstance::Layout layout;
    int mainInput = -1;
    int sidechainInput = -1;
    int mainOutput = -1;
};

// Ports: the main input (the first main port, else port 0) and the first other input, the
// side-chain. Inputs other than the main one and a requested side-chain carry silence: marked
// constant, as a host marks a port it routes nothing to.
bool choosePorts(const host::PluginInstance& instance, const RenderRequest& request, PortChoice& choice,
                 std::string& error)
{
    auto& layout = choice.layout;
    layout.inputChannels.clear();
    layout.outputChannels.clear();
    if (const auto* ports = instance.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS)) {
        for (int direction = 0; direction < 2; ++direction) {
            const bool isInput = direction == 0;
            const uint32_t count = ports->count(instance.plugin(), isInput);
            for (uint32_t i = 0; i < count; ++i) {
                clap_audio_port_info info{};
                // A port that can't be described keeps its place with zero channels, so indexes in
                // the layout still match the plug-in's.
                if (!ports->get(instance.plugin(), i, isInput, &info))
                    info.channel_count = 0;
                (isInput ? layout.inputChannels : layout.outputChannels).push_back(info.channel_count);
                const bool isMain = (info.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
                int& mainIndex = isInput ? choice.mainInput : choice.mainOutput;
                if (isMain && mainIndex < 0)
                    mainIndex = static_cast<int>(i);
            }
        }
        if (choice.mainInput < 0 && !layout.inputChannels.empty())
            choice.mainInput = 0;
        if (choice.mainOutput < 0 && !layout.outputChannels.empty())
            choice.mainOutput = 0;
        // Ports without channels are passed over: with inputs of 2, 0 and 1 channels and port 0 as
        // main, the side-chain is port 2.
        for (size_t i = 0; i < layout.inputChannels.size() && choice.sidechainInput < 0; ++i)
            if (static_cast<int>(i) != choice.mainInput && layout.inputChannels[i] > 0)
                choice.sidechainInput = static_cast<int>(i);
    }
    // Also reached when the plug-in has no audio-ports extension, as the index is then still -1.
    if (choice.mainOutput < 0 || layout.outputChannels[static_cast<size_t>(choice.mainOutput)] == 0) {
        error = "plug-in '" + request.pluginPath + "' has no audio output";
        return false;
    }
    if (choice.mainInput < 0 || layout.inputChannels[static_cast<size_t>(choice.mainInput)] == 0) {
        error = "plug-in '" + request.pluginPath + "' has no audio input";
        return false;
    }
    if (request.hasSidechain && choice.sidechainInput < 0) {
        error = "plug-in '" + request.pluginPath + "' has no side-chain input";
        return false;
    }
    layout.inputConstantMasks.assign(layout.inputChannels.size(), 0);
    for (size_t i = 0; i < layout.inputChannels.size(); ++i) {
        const bool routed = static_cast<int>(i) == choice.mainInput
                            || (request.hasSidechain && static_cast<int>(i) == choice.sidechainInput);
        // One bit per channel, all set. With two stereo inputs and no side-chain the masks are 0
        // for the main port and all ones for the other.
        if (!routed)
            layout.inputConstantMasks[i] = ~uint64_t{0};
    }
    return true;
}

// Notes go to the first note port in its preferred dialect; MIDI when it prefers MIDI or offers
// nothing else. A render without notes asks nothing of the note ports.
bool chooseNoteDialect(const host::PluginInstance& instance, const RenderRequest& request, bool& useClapNotes,
                       std::string& error)
{
    useClapNotes = false;
    if (request.heldNotes.empty() && request.midiMessages.empty())
        return true;
    const auto* notePorts = instance.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
    clap_note_port_info info{};
    if (notePorts == nullptr || notePorts->count(instance.plugin(), true) == 0
        || !notePorts->get(instance.plugin(), 0, true, &info)) {
        error = "plug-in '" + request.pluginPath + "' takes no notes";
        return false;
    }
    // A port without the MIDI dialect gets CLAP notes. One that offers both gets them only if it
    // prefers them; any other preference, a third dialect included, leads to MIDI.
    useClapNotes = (info.supported_dialects & CLAP_NOTE_DIALECT_MIDI) == 0
                   || (info.preferred_dialect == CLAP_NOTE_DIALECT_CLAP
                       && (info.supported_dialects & CLAP_NOTE_DIALECT_CLAP) != 0);
    return true;
}

// The blocks of an active plug-in: feed the inputs and the block's events, process, keep the output
// from the input's first frame on (the reported latency dropped), and stop once the tail has fallen
// silent or reached its cap.
class BlockLoop {
public:
    // result.latencyFrames must be set before construction, since it is copied here and used for
    // all alignment.
    BlockLoop(host::PluginInstance& instance, MainThreadDuties& duties, const RenderRequest& request,
              const PortChoice& ports, std::vector<TimedEvent> events, RenderResult& result)
        : instance_(instance), duties_(duties), request_(request), ports_(ports), events_(std::move(events)),
          result_(result), block_(request.blockFrames), latencyFrames_(result.latencyFrames),
          silenceWindow_(static_cast<size_t>(kSilenceWindowSeconds * request.sampleRateHz)),
          maxTail_(static_cast<size_t>(std::clamp(request.maxTailSeconds, 0.0, kMaxTailSeconds) * request.sampleRateHz))
    {
        outputChannels_ = ports.layout.outputChannels[static_cast<size_t>(ports.mainOutput)];
        result.output.assign(outputChannels_, {});
        // Room for the input and one second more keeps appending from reallocating often; a longer
        // tail simply grows the vectors.
        for (auto& channel : result.output)
            channel.reserve(request.inputFrames + static_cast<size_t>(request.sampleRateHz));
        // Buffers are sized and zeroed once. Channels that feedInputs never writes stay silent, as
        // their constant marks promise.
        for (size_t p = 0; p < ports.layout.inputChannels.size(); ++p)
            for (uint32_t c = 0; c < ports.layout.inputChannels[p]; ++c)
                instance.input(static_cast<uint32_t>(p), c).assign(block_, 0.0f);
    }

    // False with error set when the plug-in reported a processing error.
    bool run(std::string& error)
    {
        // Already due, so the timers first run after the first block.
        auto nextTimerTick = std::chrono::steady_clock::now();
        for (;;) {
            feedInputs();
            queueBlockEvents();
            // The monotonic clock, read in user space: a thread-CPU clock read is a system call
            // that costs about as much as a whole block's processing, and half of it would be
            // charged to the plug-in.
            const auto before = std::chrono::steady_clock::now();
            const clap_process_status status = instance_.process(block_, &blockEvents_);
            // Only the process call is timed; feeding, copying and main-thread work stay out of
            // the figure. It adds to what the result already holds.
            result_.processSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            if (status == CLAP_PROCESS_ERROR) {
                error = "plug-in reported a processing error";
                return false;
            }
            // Must come before hostFrame_ moves on: keepOutput takes it as the block's first
            // frame, finished() as the end of what has been processed.
            keepOutput();
            hostFrame_ += block_;
            if (const auto now = std::chrono::steady_clock::now(); now >= nextTimerTick) {
                duties_.timers();
                // Counted from now, not from the missed tick, so a block that takes 70 ms is
                // followed by one round of timers and not three.
                nextTimerTick = now + kTimerPeriod;
            }
            duties_.callbacks();
            if (finished())
                return true;
        }
    }

    // The output runs to the input's length plus the tail up to its last loud frame.
    void trimToTail()
    {
        // Call after run has succeeded. With 48000 input frames, a last loud frame of 60000 and a
        // larger cap, 60000 frames are kept and the tail is 12000. Output that fell silent early
        // is still kept to the input's length.
        const size_t inputFrames = request_.inputFrames;
        const size_t keptFrames = std::max(inputFrames, std::min(lastLoudFrame_, inputFrames + maxTail_));
        for (auto& channel : result_.output)
            channel.resize(keptFrames, 0.0f);
        result_.tailFrames = keptFrames - inputFrames;
    }

private:
    void feed(std::vector<float>& target, const std::vector<float>& source) const
    {
        // Frames past the end of the source are zero, which covers a short or empty channel and
        // the whole tail.
        for (uint32_t f = 0; f < block_; ++f) {
            const uint64_t frame = hostFrame_ + f;
            target[f] = frame < source.size() ? source[frame] : 0.0f;
        }
    }

    void feedInputs()
    {
        // A mono port gets the left channel only, and channels after the second keep their zeros.
        const auto& channels = ports_.layout.inputChannels;
        const auto mainPort = static_cast<uint32_t>(ports_.mainInput);
        feed(instance_.input(mainPort, 0), request_.mainLeft);
        if (channels[mainPort] > 1)
            feed(instance_.input(mainPort, 1), request_.mainRight);
        if (request_.hasSidechain) {
            const auto port = static_cast<uint32_t>(ports_.sidechainInput);
            feed(instance_.input(port, 0), request_.sidechainLeft);
            if (channels[port] > 1)
                feed(instance_.input(port, 1), request_.sidechainRight);
        }
    }

    void queueBlockEvents()
    {
        blockEvents_.clear();
        // The events are sorted, so one index moving forward is enough, and earlier blocks have
        // taken all that came before hostFrame_. With blocks of 512 starting at 1024, an event at
        // 1300 gets offset 276.
        while (nextEvent_ < events_.size() && events_[nextEvent_].frame < hostFrame_ + block_) {
            const auto& event = events_[nextEvent_++];
            const auto time = static_cast<uint32_t>(event.frame - hostFrame_);
            if (event.isNote) {
                auto note = event.note;
                note.header.time = time;
                blockEvents_.push(note);
            } else {
                auto midi = event.midi;
                midi.header.time = time;
                blockEvents_.push(midi);
            }
        }
    }

    // The first latencyFrames frames of output precede the input's first frame: dropped.
    void keepOutput()
    {
        // With a latency of 700 and blocks of 512, the first block keeps nothing, the second keeps
        // from frame 188, and later ones are kept whole.
        const uint32_t firstKept = hostFrame_ >= latencyFrames_
                                       ? 0u
                                       : static_cast<uint32_t>(std::min<uint64_t>(block_, latencyFrames_ - hostFrame_));
        for (uint32_t c = 0; c < outputChannels_; ++c) {
            const auto& channel = instance_.output(static_cast<uint32_t>(ports_.mainOutput), c);
            result_.output[c].insert(result_.output[c].end(), channel.begin() + firstKept, channel.begin() + block_);
            // Starting at firstKept keeps the subtraction of the latency from going below zero. In
            // the example above, frame 188 of the second block gives 512 + 188 - 700 + 1 = 1. The
            // maximum is needed because each channel walks the same frames again.
            for (uint32_t f = firstKept; f < block_; ++f)
                if (std::fabs(channel[f]) > kSilenceLevel)
                    lastLoudFrame_ = std::max<size_t>(lastLoudFrame_, hostFrame_ + f - latencyFrames_ + 1);
        }
    }

    // Past the input's end, once the output has stayed silent for the window or the tail reached its cap.
    bool finished() const
    {
        const size_t inputFrames = request_.inputFrames;
        // Zero until the latency has passed, since the unsigned difference would wrap.
        const size_t alignedEnd = hostFrame_ > latencyFrames_ ? hostFrame_ - latencyFrames_ : 0;
        // Reported once per block. It stays at 1 through the tail, and an empty input divides by 1
        // instead of 0.
        if (request_.progress)
            request_.progress(
                std::min(1.0, static_cast<double>(alignedEnd) / static_cast<double>(std::max<size_t>(inputFrames, 1))));
        // The first test guards the unsigned subtractions after it. Silence counts from the later
        // of the last loud frame and the input's end, so a quiet ending still gets a full window.
        // With 48000 input frames, sound up to 60000 and a window of 24000, the loop ends at the
        // first block that reaches 84000.
        return alignedEnd >= inputFrames
               && (alignedEnd - std::max(lastLoudFrame_, inputFrames) >= silenceWindow_
                   || alignedEnd - inputFrames >= maxTail_);
    }

    host::PluginInstance& instance_;
    MainThreadDuties& duties_;
    const RenderRequest& request_;
    const PortChoice& ports_;
    const std::vector<TimedEvent> events_;
    RenderResult& result_;
    const uint32_t block_;
    const size_t latencyFrames_;
    const size_t silenceWindow_;
    const size_t maxTail_;
    uint32_t outputChannels_ = 0;
    EventList blockEvents_;
    size_t nextEvent_ = 0;
    size_t lastLoudFrame_ = 0; // aligned frame index + 1 of the last sample above the silence level
    // Frames handed to the plug-in so far, latency included; subtracting latencyFrames_ gives the
    // position in the kept output.
    uint64_t hostFrame_ = 0;
};

} // namespace

// Multiplies by 31 and adds each Unicode code point, not each byte, wrapping at 32 bits. "ab"
// gives 31 * 97 + 98 = 3105, and an empty ID gives 0.
uint32_t parameterIdHash(const std::string& utf8Id)
{
    uint32_t hash = 0;
    for (size_t i = 0; i < utf8Id.size();) {
        // The lead byte tells the sequence length and holds the top bits; each following byte adds
        // six. 0xC3 0xA9 gives 3, then 3 * 64 + 41 = 233.
        const auto lead = static_cast<unsigned char>(utf8Id[i]);
        uint32_t codePoint = lead;
        size_t length = 1;
        if (lead >= 0xF0) {
            codePoint = lead & 0x07u;
            length = 4;
        } else if (lead >= 0xE0) {
            codePoint = lead & 0x0Fu;
            length = 3;
        } else if (lead >= 0xC0) {
            codePoint = lead & 0x1Fu;
            length = 2;
        }
        // The second bound stops at the end of the string when the last sequence is cut short.
        for (size_t k = 1; k < length && i + k < utf8Id.size(); ++k)
            codePoint = (codePoint << 6) | (static_cast<unsigned char>(utf8Id[i + k]) & 0x3Fu);
        hash = 31u * hash + codePoint;
        i += length;
    }
    return hash;
}

bool renderThroughPlugin(const RenderRequest& request, RenderResult& result, std::string& error)
{
    // Declared before the instance and so destroyed after it: the plug-in's code must stay loaded
    // until the instance is gone.
    host::PluginLibrary library;
    if (!library.load(request.pluginPath)) {
        error = "cannot load plug-in '" + request.pluginPath + "': " + library.error();
        return false;
    }
    host::TestHost testHost;
    host::PluginInstance instance(library, testHost);
    if (!instance.valid()) {
        error = "plug-in '" + request.pluginPath + "' offers no plug-in that could be created";
        return false;
    }
    if (!instance.init()) {
        error = "plug-in '" + request.pluginPath + "' failed to initialise";
        return false;
    }
    MainThreadDuties duties(instance, testHost);

    EventList settingEvents;
    // The settings are checked before setUp changes anything in the plug-in.
    if (!parameterSettings(request, readParameterTable(instance), settingEvents, error)
        || !setUp(instance, duties, request, settingEvents, result, error))
        return false;
    // Optional: a plug-in without the render extension is run as it is.
    if (const auto* render = instance.extension<clap_plugin_render>(CLAP_EXT_RENDER))
        render->set_mode(instance.plugin(), CLAP_RENDER_OFFLINE);

    PortChoice ports;
    bool useClapNotes = false;
    if (!choosePorts(instance, request, ports, error) || !chooseNoteDialect(instance, request, useClapNotes, error))
        return false;
    instance.setLayout(ports.layout);

    const uint32_t block = request.blockFrames;
    if (!instance.activate(request.sampleRateHz, 1, block)) {
        error = "plug-in refused to activate at " + formatNumber(request.sampleRateHz) + " Hz with blocks of "
                + std::to_string(block);
        return false;
    }
    // Read after activation, when a plug-in can know its latency for this sample rate, and before
    // BlockLoop copies it. Without the extension it counts as 0.
    const auto* latency = instance.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
    result.latencyFrames = latency != nullptr ? latency->get(instance.plugin()) : 0;
    // Activation has already succeeded here, so it must be undone before leaving.
    if (!instance.startProcessing()) {
        instance.deactivate();
        error = "plug-in refused to start processing";
        return false;
    }

    BlockLoop loop(instance, duties, request, ports, scheduleEvents(request, useClapNotes), result);
    const bool processed = loop.run(error);
    // Stopping and deactivating happen in this order after a failed run too; the outcome is looked
    // at only afterwards.
    instance.stopProcessing();
    instance.deactivate();
    duties.callbacks();
    if (!processed)
        return false;
    // Skipped after a processing error, which leaves the output untrimmed.
    loop.trimToTail();
    return true;
}

} // namespace murmex::render
