// State, ports, latency, tail and render: thin views of the processor.
#include "clap/ClapJuceWrapper.h"

#include <algorithm>
#include <cstring>

namespace ClapAdapter {

// The processor writes its whole state into stateChunk_ first, and the chunk then goes out in as
// many writes as the stream needs. An empty state makes no write at all and still reports success.
bool ClapJuceWrapper::stateSave(const clap_ostream* stream) noexcept
{
    if (stream == nullptr || stream->write == nullptr)
        return false;
    // stateLoad and the preset-file loader fill the same stateChunk_, so the lock is held until
    // the last byte is out; released earlier, another load could replace the memory that bytes
    // points to.
    const juce::ScopedLock lock(stateLock_);
    stateChunk_.reset();
    processor_->getStateInformation(stateChunk_);

    const auto* bytes = static_cast<const uint8_t*>(stateChunk_.getData());
    const uint64_t total = stateChunk_.getSize();
    uint64_t written = 0;
    int stalledWrites = 0;
    while (written < total) {
        const int64_t result = stream->write(stream, bytes + written, total - written);
        if (result < 0)
            return false;
        if (result == 0) {
            // A stream that keeps accepting nothing would otherwise hold the host's main thread for ever.
            if (++stalledWrites >= kMaxStalledWrites)
                return false;
            continue;
        }
        // Progress clears the count, so kMaxStalledWrites limits the writes in a row that take
        // nothing, not their sum over the whole save.
        stalledWrites = 0;
        // A stream may take part of what it is offered: of 1000 bytes, a result of 400 leaves 600
        // for the next write, from offset 400. The clamp keeps a result larger than the offer from
        // lifting written above total.
        written += std::min<uint64_t>(static_cast<uint64_t>(result), total - written);
    }
    return true;
}

bool ClapJuceWrapper::stateLoad(const clap_istream* stream) noexcept
{
    const juce::ScopedLock lock(stateLock_);
    stateChunk_.reset();
    if (stream != nullptr && stream->read != nullptr) {
        char step[kStateReadStepBytes];
        for (;;) {
            const int64_t result = stream->read(stream, step, sizeof(step));
            if (result <= 0)
                break;
            // The clamp keeps append inside step if a stream claims more bytes than the buffer
            // holds.
            stateChunk_.append(step, static_cast<size_t>(std::min<int64_t>(result, static_cast<int64_t>(sizeof(step)))));
        }
    }
    return loadStateChunk();
}

// Expects the caller to hold stateLock_ and to have filled stateChunk_, which is left empty on
// return. An empty chunk counts as a failed load, and the processor is not touched.
bool ClapJuceWrapper::loadStateChunk() noexcept
{
    // Bad state data loads nothing (the processor's loader refuses it), and the host hears so.
    const auto size = static_cast<int>(std::min<size_t>(stateChunk_.getSize(), INT32_MAX));
    bool loaded = size > 0;
    // While this is set, a requestValuesRescan made outside the audio callback just marks the
    // rescan as pending, which is what the check after the load picks up.
    stateLoadInProgress_ = true;
    if (loaded && hostFacing_ != nullptr)
        loaded = hostFacing_->loadStateInformation(stateChunk_.getData(), size);
    else if (loaded)
        processor_->setStateInformation(stateChunk_.getData(), size);
    stateLoadInProgress_ = false;
    stateChunk_.reset();
    // One values rescan for the whole load, instead of an edit per parameter, asked for from the
    // host's next on_main_thread: hosts restore their own copy of each value after state.load
    // returns, and a rescan from inside the load would show them every loaded value as a change.
    if (valuesRescanPending_.load(std::memory_order_acquire))
        host_.requestCallback();
    return loaded;
}

uint32_t ClapJuceWrapper::audioPortsCount(bool isInput) const noexcept
{
    return static_cast<uint32_t>(processor_->getBusCount(isInput));
}

bool ClapJuceWrapper::audioPortsInfo(uint32_t index, bool isInput, clap_audio_port_info* info) const noexcept
{
    const auto* bus = processor_->getBus(isInput, static_cast<int>(index));
    if (bus == nullptr || info == nullptr)
        return false;
    std::memset(info, 0, sizeof(*info));
    info->id = isInput ? index + kFirstInputPortId : index + kFirstOutputPortId;
    const char* name = bus->getName().toRawUTF8();
    const size_t nameBytes = std::min(std::strlen(name), sizeof(info->name) - 1);
    std::memcpy(info->name, name, nameBytes);
    info->name[nameBytes] = '\0';
    info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    const bool pairExists = static_cast<int>(index) < processor_->getBusCount(!isInput);
    // The pair is the port with the same index on the other side: input 0 names
    // kFirstOutputPortId. The offsets must stay those used for info->id above, or the id would not
    // lead the host to that port.
    info->in_place_pair = !pairExists ? CLAP_INVALID_ID : isInput ? index + kFirstOutputPortId : index + kFirstInputPortId;
    const auto layout = bus->getCurrentLayout();
    info->channel_count = static_cast<uint32_t>(layout.size());
    if (layout == juce::AudioChannelSet::mono())
        info->port_type = CLAP_PORT_MONO;
    else if (layout == juce::AudioChannelSet::stereo())
        info->port_type = CLAP_PORT_STEREO;
    else
        info->port_type = nullptr;
    return true;
}

uint32_t ClapJuceWrapper::notePortsCount(bool isInput) const noexcept
{
    if (isInput)
        return processor_->acceptsMidi() ? 1 : 0;
    return processor_->producesMidi() ? 1 : 0;
}

bool ClapJuceWrapper::notePortsInfo(uint32_t /*index*/, bool /*isInput*/, clap_note_port_info* info) const noexcept
{
    if (info == nullptr)
        return false;
    std::memset(info, 0, sizeof(*info));
    info->id = kNoteInputPortId;
    info->supported_dialects = CLAP_NOTE_DIALECT_MIDI;
    if (processor_->supportsMPE())
        info->supported_dialects |= CLAP_NOTE_DIALECT_MIDI_MPE;
    info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
    std::strcpy(info->name, "JUCE Note Input");
    return true;
}

uint32_t ClapJuceWrapper::latencyGet() const noexcept
{
    // Cast without the clamp, a latency of -1 would reach the host as 4294967295 samples.
    return static_cast<uint32_t>(std::max(0, processor_->getLatencySamples()));
}

uint32_t ClapJuceWrapper::tailGet() const noexcept
{
    if (!isActive())
        return 0;
    // The rate's whole part is used: a tail of 2 seconds at 48000 gives 96000 samples.
    const double tailSamples = processor_->getTailLengthSeconds() * static_cast<int>(sampleRate());
    return static_cast<uint32_t>(std::max(0, juce::roundToIntAccurate(tailSamples)));
}

bool ClapJuceWrapper::renderSetMode(clap_plugin_render_mode mode) noexcept
{
    processor_->setNonRealtime(mode == CLAP_RENDER_OFFLINE);
    return true;
}

} // namespace ClapAdapter
