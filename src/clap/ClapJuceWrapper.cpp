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
}

const clap_plugin_descriptor ClapJuceWrapper::desc = {
    CLAP_VERSION_INIT,
    MURMEX_PLUGIN_ID,
    "Murmex",
    "Quorvane",
    "",
    "",
    "",
    "2.2.1",
    "Murmex",
    kFeatures,
};

thread_local const ClapJuceWrapper* ClapJuceWrapper::audioCallbackOwner_ = nullptr;

ClapJuceWrapper::ClapJuceWrapper(const clap_host* host, juce::AudioProcessor* processor)
    : Base(&desc, host), processor_(processor)
{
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
    midiBuffer_.ensureSize(kMidiReserveBytes);
    midiBuffer_.clear();
    hostHasAudioThreadCheck_ = host_.canUseThreadCheck();
    return true;
}

void ClapJuceWrapper::deactivate() noexcept {}

bool ClapJuceWrapper::startProcessing() noexcept { return true; }

void ClapJuceWrapper::stopProcessing() noexcept {}

bool ClapJuceWrapper::onThisInstanceAudioCallback() const noexcept { return audioCallbackOwner_ == this; }

clap_process_status ClapJuceWrapper::process(const clap_process* p) noexcept
{
    AudioCallbackScope scope(this);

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

        float* channels[kMaxChannels] = {};
        int outputChannels = 0;
        for (uint32_t port = 0; port < p->audio_outputs_count && outputChannels < kMaxChannels; ++port) {
            const auto& buffer = p->audio_outputs[port];
            for (uint32_t c = 0; c < buffer.channel_count && outputChannels < kMaxChannels; ++c)
                channels[outputChannels++] = buffer.data32[c];
        }

        int position = 0;
        for (uint32_t port = 0; port < p->audio_inputs_count && position < kMaxChannels; ++port) {
            const auto& buffer = p->audio_inputs[port];
            for (uint32_t c = 0; c < buffer.channel_count && position < kMaxChannels; ++c, ++position) {
                float* input = buffer.data32[c];
                if (position < outputChannels) {
                    // The processor works in place on the host's output buffers.
                    if (input != channels[position])
                        std::memcpy(channels[position], input, sizeof(float) * static_cast<size_t>(n));
                } else {
                    channels[position] = input;
                }
            }
        }

        juce::AudioBuffer<float> buffer(channels, std::max(outputChannels, position), n);
        if (processor_->isSuspended()) {
            buffer.clear();
        } else {
            processor_->processBlock(buffer, midiBuffer_);
        }
        if (!midiBuffer_.isEmpty())
            midiBuffer_.clear();
    }

    for (; next < count; ++next)
        process_clap_event(p->in_events->get(p->in_events, next), n);

    transport_ = nullptr;
    hasTransport_ = false;
    return CLAP_PROCESS_CONTINUE;
}

void ClapJuceWrapper::process_clap_event(const clap_event_header* event, int offset) noexcept
{
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    const int sample = static_cast<int>(event->time) - offset;
    switch (event->type) {
    case CLAP_EVENT_NOTE_ON: {
        const auto* note = reinterpret_cast<const clap_event_note*>(event);
        midiBuffer_.addEvent(juce::MidiMessage::noteOn(note->channel + 1, note->key, static_cast<float>(note->velocity)), sample);
        break;
    }
    case CLAP_EVENT_NOTE_OFF: {
        const auto* note = reinterpret_cast<const clap_event_note*>(event);
        midiBuffer_.addEvent(juce::MidiMessage::noteOff(note->channel + 1, note->key, static_cast<float>(note->velocity)), sample);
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
            midiBuffer_.addEvent(midi->data, std::min(length, 3), sample);
        }
        break;
    }
    default:
        break;
    }
}

void ClapJuceWrapper::onTimer(clap_id /*timerId*/) noexcept
{
    juce::ScopedJuceInitialiser_GUI initialiser;
    juce::MessageManagerLock lock;
    const ScopedFrameworkXErrorTrap xErrorTrap;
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
    if (details.programChanged)
        runOnMainThread([this] {
            if (!isBeingDestroyed() && host_.canUseParams())
                host_.paramsRescan(CLAP_PARAM_RESCAN_VALUES);
        });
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
