#include "clap/ClapJuceWrapper.h"

#include <algorithm>
#include <cstring>

namespace juce {
// The framework's message pump for one pending message; declared only inside the framework.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace ClapAdapter {

namespace {
const char* kFeatures[] = {"audio-effect", "vocoder", nullptr};
// What one message takes in the framework's MIDI buffer: its sample and its length, then its bytes.
constexpr int kMidiEventOverheadBytes = static_cast<int>(sizeof(int32_t) + sizeof(uint16_t));
constexpr int kMidiEventBytes = kMidiEventOverheadBytes + 3; // a short message
}

const clap_plugin_descriptor ClapJuceWrapper::desc = {
    CLAP_VERSION_INIT,
    murmex::identity::kPluginId,
    murmex::identity::kProductName,
    murmex::identity::kVendor,
    "",
    "",
    "",
    murmex::identity::kVersion,
    murmex::identity::kProductName,
    kFeatures,
};

ClapJuceWrapper::ClapJuceWrapper(const clap_host* host, juce::AudioProcessor* processor)
    : Base(&desc, host), processor_(processor), hostFacing_(dynamic_cast<murmex::HostFacingProcessor*>(processor))
{
    programAnnounced_.store(processor_->getCurrentProgram(), std::memory_order_relaxed);
    processor_->setRateAndBufferSizeDetails(0, 0);
    processor_->setPlayHead(this);
    processor_->addListener(this);
    buildParameterTables();
}

ClapJuceWrapper::~ClapJuceWrapper()
{
    processor_->editorBeingDeleted(editor_.get());
    if (host_.hostTimerSupport != nullptr && host_.canUseTimerSupport())
        host_.timerSupportUnregister(idleTimerId_);
    // The editor reads the processor: it must go before it, and before the tables it may use.
    paramVariantById_.clear();
    paramIdByObject_.clear();
    paramIds_.clear();
    stateChunk_.reset();
    if (editor_ != nullptr)
        editor_->removeComponentListener(this);
    editor_.reset();
    processor_->removeListener(this);
    processor_->setPlayHead(nullptr);
}

bool ClapJuceWrapper::init() noexcept
{
    if (host_.hostTimerSupport != nullptr && host_.canUseTimerSupport())
        host_.timerSupportRegister(kIdleTimerPeriodMs, &idleTimerId_);
    defineAudioPorts();
    return true;
}

void ClapJuceWrapper::defineAudioPorts()
{
    auto layout = processor_->getBusesLayout();
    for (int i = 0; i < processor_->getBusCount(true); ++i)
        layout.getChannelSet(true, i) = processor_->getBus(true, i)->getCurrentLayout();
    for (int i = 0; i < processor_->getBusCount(false); ++i)
        layout.getChannelSet(false, i) = processor_->getBus(false, i)->getCurrentLayout();
    processor_->setBusesLayout(layout);
}

bool ClapJuceWrapper::activate(double sampleRate, uint32_t /*minFrames*/, uint32_t maxFrames) noexcept
{
    processor_->setRateAndBufferSizeDetails(sampleRate, static_cast<int>(maxFrames));
    processor_->prepareToPlay(sampleRate, static_cast<int>(maxFrames));
    // One message more than promised: the room for the all-notes-off that ends an overfull block.
    const size_t promisedMessages = std::max<size_t>(kMinMidiEventsPerBlock, 2 * size_t(maxFrames));
    midiReserveBytes_ = static_cast<int>(std::min<size_t>(std::max<size_t>(kMidiReserveBytes, (promisedMessages + 1) * kMidiEventBytes), INT32_MAX));
    midiBuffer_.ensureSize(static_cast<size_t>(midiReserveBytes_));
    midiBuffer_.clear();
    midiReserveExhausted_ = false;
    prepareChannelRouting(maxFrames);
    hostHasAudioThreadCheck_ = host_.canUseThreadCheck();
    return true;
}

void ClapJuceWrapper::deactivate() noexcept {}

bool ClapJuceWrapper::startProcessing() noexcept { return true; }

void ClapJuceWrapper::stopProcessing() noexcept {}

bool ClapJuceWrapper::onThisInstanceAudioCallback() const noexcept
{
    return audioCallbackThread_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

clap_process_status ClapJuceWrapper::process(const clap_process* p) noexcept
{
    AudioCallbackScope scope(*this, true);

    transport_ = p->transport;
    hasTransport_ = p->transport != nullptr;

    pushUIQueueToOutputEvents(p->out_events);

    const int n = static_cast<int>(p->frames_count);
    const uint32_t count = p->in_events != nullptr ? p->in_events->size(p->in_events) : 0;
    uint32_t next = 0;

    if (n > 0) {
        // Parameter changes of the block apply before it; notes keep their positions through the MIDI buffer.
        const clap_event_header* first = count > 0 ? p->in_events->get(p->in_events, 0) : nullptr;
        const auto frames = static_cast<uint32_t>(n);
        if (first != nullptr && first->time < frames) {
            process_clap_event(first, 0);
            for (next = 1; next < count; ++next) {
                const auto* event = p->in_events->get(p->in_events, next);
                if (event == nullptr || event->time >= frames)
                    break;
                process_clap_event(event, 0);
            }
        }

        if (p->frames_count > maxFrames_) {
            // More frames than the host promised at activation: there is no room prepared for them.
            clearOutputs(p, n, false);
            midiBuffer_.clear();
            midiReserveExhausted_ = false;
            transport_ = nullptr;
            hasTransport_ = false;
            return CLAP_PROCESS_ERROR;
        }
        float* channels[kMaxChannels]; // routeHostBuffers sets the first blockChannels_, all the buffer reads
        routeHostBuffers(p, n, channels);
        juce::AudioBuffer<float> buffer(channels, blockChannels_, n);
        if (processor_->isSuspended()) {
            // Only the outputs: the other channels may be the host's own input buffers.
            for (int c = 0; c < processor_->getTotalNumOutputChannels(); ++c)
                buffer.clear(c, 0, n);
        } else {
            processor_->processBlock(buffer, midiBuffer_);
        }
        clearOutputs(p, n, true);
        const int program = processor_->getCurrentProgram();
        if (program != programAnnounced_.load(std::memory_order_relaxed)) {
            programAnnounced_.store(program, std::memory_order_relaxed);
            requestValuesRescan();
        }
        if (!midiBuffer_.isEmpty())
            midiBuffer_.clear();
        midiReserveExhausted_ = false;
    }

    for (; next < count; ++next)
        process_clap_event(p->in_events->get(p->in_events, next), n);

    transport_ = nullptr;
    hasTransport_ = false;
    return CLAP_PROCESS_CONTINUE;
}

void ClapJuceWrapper::prepareChannelRouting(uint32_t maxFrames)
{
    const auto describe = [this](bool isInput) {
        std::vector<BusChannels> buses;
        for (int b = 0; b < processor_->getBusCount(isInput); ++b)
            buses.push_back({processor_->getChannelIndexInProcessBlockBuffer(isInput, b, 0),
                             processor_->getChannelCountOfBus(isInput, b)});
        return buses;
    };
    inputBuses_ = describe(true);
    outputBuses_ = describe(false);
    blockChannels_ = std::min(kMaxChannels, std::max(processor_->getTotalNumInputChannels(), processor_->getTotalNumOutputChannels()));
    maxFrames_ = maxFrames;
    spareChannels_.setSize(std::max(1, blockChannels_), static_cast<int>(std::max<uint32_t>(1, maxFrames)));
    spareChannels_.clear();

    // The processor works in place on its output channels: inputs at those positions are copied
    // in, the others are read where the host keeps them.
    const int routedOutputs = std::min(blockChannels_, processor_->getTotalNumOutputChannels());
    const auto routes = [this, routedOutputs](const std::vector<BusChannels>& buses) {
        std::vector<ChannelRoute> list;
        for (size_t bus = 0; bus < buses.size(); ++bus)
            for (int c = 0; c < buses[bus].channelCount; ++c) {
                const int position = buses[bus].firstChannel + c;
                if (position >= blockChannels_)
                    break;
                list.push_back({position, static_cast<uint32_t>(bus), static_cast<uint32_t>(c), position >= routedOutputs});
            }
        return list;
    };
    outputRoutes_ = routes(outputBuses_);
    inputRoutes_ = routes(inputBuses_);
}

namespace {
// The host's buffer for one channel of a port, or nullptr where it gave none.
float* hostChannel(const clap_audio_buffer* ports, uint32_t portCount, size_t port, uint32_t channel) noexcept
{
    if (ports == nullptr || port >= portCount)
        return nullptr;
    const auto& buffer = ports[port];
    if (buffer.data32 == nullptr || channel >= buffer.channel_count)
        return nullptr;
    return buffer.data32[channel];
}

// A channel the host marks constant (every sample equal to the first) whose first sample is zero:
// a silent side-chain, which a host may pass this way instead of leaving the port out.
bool silentConstant(const clap_audio_buffer& port, uint32_t channel, const float* samples) noexcept
{
    return channel < 64 && (port.constant_mask >> channel & 1u) != 0 && samples[0] == 0.0f;
}
} // namespace

void ClapJuceWrapper::routeHostBuffers(const clap_process* p, int frames, float** channels) noexcept
{
    const auto bytes = sizeof(float) * static_cast<size_t>(frames);

    float* const* spare = spareChannels_.getArrayOfWritePointers();
    std::copy(spare, spare + blockChannels_, channels);
    for (const ChannelRoute& route : outputRoutes_)
        if (float* host = hostChannel(p->audio_outputs, p->audio_outputs_count, route.port, route.channel))
            channels[route.position] = host;

    bool sideChainFromHost = false;
    for (const ChannelRoute& route : inputRoutes_) {
        const float* input = hostChannel(p->audio_inputs, p->audio_inputs_count, route.port, route.channel);
        // the second input is the side-chain: the processor skips mixing it when nothing or only
        // silence marked constant came
        if (route.port == 1 && input != nullptr && !silentConstant(p->audio_inputs[1], route.channel, input))
            sideChainFromHost = true;
        // A mono port feeds both sides of a stereo bus; a port left out, or one without channels, is silence.
        if (input == nullptr)
            input = hostChannel(p->audio_inputs, p->audio_inputs_count, route.port, 0);
        float*& channel = channels[route.position];
        if (route.readInPlace && input != nullptr)
            channel = const_cast<float*>(input); // the processor only reads the channels past its outputs
        else if (input == nullptr)
            std::memset(channel, 0, bytes);
        else if (input != channel)
            std::memmove(channel, input, bytes);
    }
    if (inputBuses_.size() > 1 && hostFacing_ != nullptr)
        hostFacing_->setSideChainConnected(sideChainFromHost);
}

void ClapJuceWrapper::clearOutputs(const clap_process* p, int frames, bool onlySurplus) const noexcept
{
    if (p->audio_outputs == nullptr)
        return;
    const auto bytes = sizeof(float) * static_cast<size_t>(frames);
    for (uint32_t port = 0; port < p->audio_outputs_count; ++port) {
        const auto& buffer = p->audio_outputs[port];
        if (buffer.data32 == nullptr)
            continue;
        const uint32_t used = onlySurplus && port < outputBuses_.size() ? static_cast<uint32_t>(outputBuses_[port].channelCount) : 0;
        for (uint32_t c = used; c < buffer.channel_count; ++c)
            if (buffer.data32[c] != nullptr)
                std::memset(buffer.data32[c], 0, bytes);
    }
}

void ClapJuceWrapper::process_clap_event(const clap_event_header* event, int offset) noexcept
{
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    const int sample = static_cast<int>(event->time) - offset;
    switch (event->type) {
    case CLAP_EVENT_NOTE_ON: {
        const auto* note = reinterpret_cast<const clap_event_note*>(event);
        const auto message = juce::MidiMessage::noteOn(note->channel + 1, note->key, static_cast<float>(note->velocity));
        addMidiWithinReserve(message.getRawData(), message.getRawDataSize(), sample);
        break;
    }
    case CLAP_EVENT_NOTE_OFF: {
        const auto* note = reinterpret_cast<const clap_event_note*>(event);
        const auto message = juce::MidiMessage::noteOff(note->channel + 1, note->key, static_cast<float>(note->velocity));
        addMidiWithinReserve(message.getRawData(), message.getRawDataSize(), sample);
        break;
    }
    case CLAP_EVENT_PARAM_VALUE: {
        const auto* change = reinterpret_cast<const clap_event_param_value*>(event);
        if (auto* variant = findVariant(change))
            paramSetValueAndNotifyIfChanged(*variant, static_cast<float>(change->value));
        break;
    }
    case CLAP_EVENT_MIDI: {
        const auto* midi = reinterpret_cast<const clap_event_midi*>(event);
        if (midi->data[0] >= 0x80) {
            const int length = juce::MidiMessage::getMessageLengthFromFirstByte(midi->data[0]);
            addMidiWithinReserve(midi->data, std::min(length, 3), sample);
        }
        break;
    }
    default:
        break;
    }
}

void ClapJuceWrapper::addMidiWithinReserve(const uint8_t* bytes, int numBytes, int sample) noexcept
{
    if (midiReserveExhausted_)
        return;
    const int room = midiReserveBytes_ - midiBuffer_.data.size();
    if (room >= kMidiEventOverheadBytes + numBytes + kMidiEventBytes) {
        midiBuffer_.addEvent(bytes, numBytes, sample);
        return;
    }
    const uint8_t allNotesOff[3] = {0xb0, 123, 0};
    midiBuffer_.addEvent(allNotesOff, 3, sample);
    midiReserveExhausted_ = true;
}

void ClapJuceWrapper::onTimer(clap_id /*timerId*/) noexcept
{
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::MessageManagerLock lock;
    const ScopedFrameworkXErrorTrap xErrorTrap;
    // Before the queue: the editor's own timers then see the announced values in this same tick.
    if (hostFacing_ != nullptr)
        hostFacing_->deliverPendingNotices();
    while (juce::dispatchNextMessageOnSystemQueue(true)) {
    }
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ClapJuceWrapper::getPosition() const
{
    if (!hasTransport_ || transport_ == nullptr)
        return {};
    const auto& t = *transport_;
    PositionInfo info;
    if (t.flags & CLAP_TRANSPORT_HAS_TEMPO)
        info.setBpm(t.tempo);
    if (t.flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE)
        info.setTimeSignature(TimeSignature{t.tsig_num, t.tsig_denom});
    if (t.flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) {
        info.setBarCount(t.bar_number);
        info.setPpqPosition(static_cast<double>(t.song_pos_beats) / static_cast<double>(CLAP_BEATTIME_FACTOR));
        info.setPpqPositionOfLastBarStart(static_cast<double>(t.bar_start) / static_cast<double>(CLAP_BEATTIME_FACTOR));
    }
    if (t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
        const double seconds = static_cast<double>(t.song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
        info.setTimeInSeconds(seconds);
        info.setTimeInSamples(static_cast<int64_t>(static_cast<int>(sampleRate()) * seconds));
    }
    info.setIsPlaying((t.flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
    info.setIsRecording((t.flags & CLAP_TRANSPORT_IS_RECORDING) != 0);
    info.setIsLooping((t.flags & CLAP_TRANSPORT_IS_LOOP_ACTIVE) != 0);
    return info;
}

void ClapJuceWrapper::audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details)
{
    if (details.latencyChanged)
        runOnMainThread([this] {
            if (!isBeingDestroyed() && host_.canUseLatency())
                host_.latencyChanged();
        });
    // A program change message inside a block is caught by the check after the block; a notice that
    // a processor gave from inside one anyway would restore values the host already has.
    if (details.programChanged && !onThisInstanceAudioCallback()) {
        programAnnounced_.store(processor_->getCurrentProgram(), std::memory_order_relaxed);
        requestValuesRescan();
    }
    if (details.nonParameterStateChanged)
        runOnMainThread([this] {
            if (!isBeingDestroyed() && host_.canUseState())
                host_.stateMarkDirty();
        });
    if (details.parameterInfoChanged)
        runOnMainThread([this] {
            if (!isBeingDestroyed() && host_.canUseParams())
                host_.paramsRescan(CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO);
        });
}

} // namespace ClapAdapter
