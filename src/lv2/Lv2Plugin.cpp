#include "lv2/Lv2Plugin.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace murmex::lv2 {

namespace {

const void* findFeature(const LV2_Feature* const* features, const char* uri) noexcept
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp((*feature)->URI, uri) == 0)
            return (*feature)->data;
    return nullptr;
}

// The block length the host names (nominal, else maximum), or 0.
int hostBlockLength(const LV2_Options_Option* options, const LV2_URID_Map& map) noexcept
{
    if (options == nullptr)
        return 0;
    const LV2_URID atomInt = map.map(map.handle, LV2_ATOM__Int);
    const LV2_URID nominal = map.map(map.handle, LV2_BUF_SIZE_PREFIX "nominalBlockLength");
    const LV2_URID maximum = map.map(map.handle, LV2_BUF_SIZE__maxBlockLength);
    int nominalFrames = 0, maximumFrames = 0;
    for (auto* option = options; option->key != 0; ++option)
        if (option->type == atomInt && option->size == sizeof(int32_t) && option->value != nullptr) {
            int32_t value;
            std::memcpy(&value, option->value, sizeof(value));
            if (option->key == nominal)
                nominalFrames = value;
            else if (option->key == maximum)
                maximumFrames = value;
        }
    return nominalFrames > 0 ? nominalFrames : maximumFrames;
}

// The event after `event` in a sequence (events are padded to 8 bytes), and the sequence's end.
const LV2_Atom_Event* nextEventOf(const LV2_Atom_Event* event) noexcept
{
    const auto bodyBytes = (static_cast<std::size_t>(event->body.size) + 7u) & ~std::size_t{7};
    return reinterpret_cast<const LV2_Atom_Event*>(reinterpret_cast<const std::uint8_t*>(event) + sizeof(LV2_Atom_Event) + bodyBytes);
}
const std::uint8_t* endOf(const LV2_Atom_Sequence* sequence) noexcept
{
    return reinterpret_cast<const std::uint8_t*>(&sequence->body) + sequence->atom.size;
}
const LV2_Atom_Event* firstEventOf(const LV2_Atom_Sequence* sequence) noexcept
{
    return reinterpret_cast<const LV2_Atom_Event*>(&sequence->body + 1);
}

} // namespace

Lv2Plugin* Lv2Plugin::instantiate(double sampleRate, const LV2_Feature* const* features)
{
    // Without urid:map (lilv's lv2apply offers no features) the plug-in runs on its audio and
    // control ports alone: no MIDI, no state.
    const auto* map = static_cast<const LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    if (!(sampleRate > 0.0))
        return nullptr;
    const auto* options = static_cast<const LV2_Options_Option*>(findFeature(features, LV2_OPTIONS__options));
    const int named = map != nullptr ? hostBlockLength(options, *map) : 0;
    const int pieceFrames = named > 0 ? std::clamp(named, 64, kMaxPieceFrames) : kDefaultPieceFrames;
    try {
        return new Lv2Plugin(sampleRate, map, pieceFrames);
    } catch (...) {
        return nullptr;
    }
}

Lv2Plugin::Lv2Plugin(double rate, const LV2_URID_Map* map, int frames)
    : processor(new ZelCore()), bridge(*processor), sampleRate(rate), pieceFrames(frames)
{
    const auto mapUri = [map](const char* uri) { return map != nullptr ? map->map(map->handle, uri) : LV2_URID{0}; };
    urids = {mapUri(LV2_MIDI__MidiEvent), mapUri(LV2_ATOM__Chunk),          mapUri(LV2_ATOM__String), mapUri(LV2_ATOM__Int),
             mapUri(kStateBytesUri),      mapUri(kLegacyStateStringUri), mapUri(kLegacyProgramUri)};
    for (auto& lastSeen : lastSeenPortValue)
        lastSeen.store(std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);

    // Every bus in its stereo layout, as the host's ports always are.
    auto layout = processor->getBusesLayout();
    for (int i = 0; i < processor->getBusCount(true); ++i)
        layout.getChannelSet(true, i) = juce::AudioChannelSet::stereo();
    for (int i = 0; i < processor->getBusCount(false); ++i)
        layout.getChannelSet(false, i) = juce::AudioChannelSet::stereo();
    processor->setBusesLayout(layout);
    processor->setRateAndBufferSizeDetails(sampleRate, pieceFrames);
    processor->prepareToPlay(sampleRate, pieceFrames);
    for (int c = 0; c < 2; ++c) {
        mainInputChannel[c] = processor->getChannelIndexInProcessBlockBuffer(true, 0, c);
        sideChainChannel[c] = processor->getChannelIndexInProcessBlockBuffer(true, 1, c);
        outputChannel[c] = processor->getChannelIndexInProcessBlockBuffer(false, 0, c);
    }
    const int channelCount = std::max(processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    channels.setSize(channelCount, pieceFrames);
    channels.clear();
    midi.ensureSize(kMidiReserveBytes);
    clipHoldFrames = static_cast<int>(std::lround(kClipHoldSeconds * sampleRate));
}

Lv2Plugin::~Lv2Plugin() = default;

void Lv2Plugin::connectPort(std::uint32_t port, void* data) noexcept
{
    if (port < kPortCount)
        ports[port] = data;
}

void Lv2Plugin::activate() noexcept
{
    clipHoldRemaining = 0;
}

void Lv2Plugin::applyControlPorts(bool adoptUnseen) noexcept
{
    for (int index = 0; index < kNumParameters; ++index) {
        const auto* port = static_cast<const float*>(ports[portOfParameter(index)]);
        if (port == nullptr)
            continue;
        const float value = *port;
        if (std::isnan(value))
            continue; // a NaN from the host is no value
        // Exchanged, so that of run() and save() taking the same change at once only one applies it.
        const float lastSeen = lastSeenPortValue[static_cast<std::size_t>(index)].exchange(value, std::memory_order_relaxed);
        if (std::memcmp(&value, &lastSeen, sizeof(float)) == 0)
            continue;
        if (!(adoptUnseen && std::isnan(lastSeen)))
            bridge.setParameterValue(index, value);
    }
}

void Lv2Plugin::takePortValuesAsSeen() noexcept
{
    // The ports' values now count as seen, so the next run() applies only what the host changes
    // after this; a port the host has not connected yet is taken as seen when it first appears.
    for (int index = 0; index < kNumParameters; ++index) {
        const auto* port = static_cast<const float*>(ports[portOfParameter(index)]);
        lastSeenPortValue[static_cast<std::size_t>(index)].store(port != nullptr ? *port : std::numeric_limits<float>::quiet_NaN(),
                                                                 std::memory_order_relaxed);
    }
    adoptUnseenPorts.store(true, std::memory_order_release);
}

void Lv2Plugin::processPiece(std::uint32_t offset, std::uint32_t frames, const LV2_Atom_Event*& nextEvent) noexcept
{
    const int n = static_cast<int>(frames);
    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(ports[kEventsIn]);
    midi.clear();
    if (sequence != nullptr && urids.midiEvent != 0) {
        int bytesHeld = 0;
        const std::uint8_t* end = endOf(sequence);
        for (; nextEvent != nullptr && reinterpret_cast<const std::uint8_t*>(nextEvent) + sizeof(LV2_Atom_Event) <= end
               && reinterpret_cast<const std::uint8_t*>(nextEvent + 1) + nextEvent->body.size <= end;
             nextEvent = nextEventOf(nextEvent)) {
            const auto time = nextEvent->time.frames;
            if (time >= static_cast<int64_t>(offset) + n)
                break;
            if (nextEvent->body.type != urids.midiEvent || nextEvent->body.size == 0 || nextEvent->body.size > 3)
                continue; // system exclusive and other atoms carry nothing the processor reads
            const int size = static_cast<int>(nextEvent->body.size);
            // Past the reserved room the buffer would allocate: such a flood loses its tail.
            if (bytesHeld + size + 8 > kMidiReserveBytes)
                continue;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(nextEvent + 1);
            const int sample = std::clamp(static_cast<int>(time - static_cast<int64_t>(offset)), 0, n - 1);
            midi.addEvent(bytes, size, sample);
            bytesHeld += size + 8;
        }
    }

    const auto bytes = sizeof(float) * frames;
    const auto copyIn = [&](std::uint32_t port, int channel) {
        const auto* source = static_cast<const float*>(ports[port]);
        float* destination = channels.getWritePointer(channel);
        if (source != nullptr)
            std::memcpy(destination, source + offset, bytes);
        else
            std::memset(destination, 0, bytes);
    };
    copyIn(kAudioInLeft, mainInputChannel[0]);
    copyIn(kAudioInRight, mainInputChannel[1]);
    copyIn(kSideChainInLeft, sideChainChannel[0]);
    copyIn(kSideChainInRight, sideChainChannel[1]);
    processor->setSideChainConnected(ports[kSideChainInLeft] != nullptr || ports[kSideChainInRight] != nullptr);

    juce::AudioBuffer<float> piece(channels.getArrayOfWritePointers(), channels.getNumChannels(), n);
    processor->processBlock(piece, midi);

    for (int c = 0; c < 2; ++c)
        if (auto* destination = static_cast<float*>(ports[kAudioOutLeft + static_cast<std::uint32_t>(c)]))
            std::memcpy(destination + offset, channels.getReadPointer(outputChannel[c]), bytes);
}

void Lv2Plugin::run(std::uint32_t frames) noexcept
{
    applyControlPorts(adoptUnseenPorts.exchange(false, std::memory_order_acquire));

    const auto* sequence = static_cast<const LV2_Atom_Sequence*>(ports[kEventsIn]);
    const LV2_Atom_Event* nextEvent = sequence != nullptr ? firstEventOf(sequence) : nullptr;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t piece = std::min<std::uint32_t>(frames - done, static_cast<std::uint32_t>(pieceFrames));
        processPiece(done, piece, nextEvent);
        done += piece;
    }
    // A program change from MIDI set the processor's values; the host's ports keep theirs, and
    // keep counting as seen, so only the next change on a port applies again.
    bridge.takeProgramChangeNotice();

    if (bridge.takeOutputOverload())
        clipHoldRemaining = clipHoldFrames;
    else
        clipHoldRemaining = std::max(0, clipHoldRemaining - static_cast<int>(frames));
    if (auto* latency = static_cast<float*>(ports[kLatencyOut]))
        *latency = static_cast<float>(bridge.latencySamples());
    if (auto* clip = static_cast<float*>(ports[kClipOut]))
        *clip = clipHoldRemaining > 0 ? 1.0f : 0.0f;
}

LV2_State_Status Lv2Plugin::save(LV2_State_Store_Function store, LV2_State_Handle handle)
{
    if (urids.stateBytes == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    // Values the host put on the ports since the last run() (a host that runs no blocks while its
    // transport is stopped, say) belong to what it saves: it shows them, and restores them with
    // this state.
    applyControlPorts(adoptUnseenPorts.load(std::memory_order_acquire));
    juce::MemoryBlock bytes;
    bridge.saveState(bytes);
    if (bytes.getSize() == 0)
        return LV2_STATE_ERR_UNKNOWN;
    return store(handle, urids.stateBytes, bytes.getData(), bytes.getSize(), urids.atomChunk, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Plugin::restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    if (urids.stateBytes == 0)
        return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    bool loaded = false;
    if (const void* data = retrieve(handle, urids.stateBytes, &size, &type, &flags); data != nullptr && type == urids.atomChunk) {
        loaded = bridge.loadState(data, size);
    } else if (const void* program = retrieve(handle, urids.legacyProgram, &size, &type, &flags);
               program != nullptr && type == urids.atomInt && size == sizeof(int32_t)) {
        // The framework client's presets named a program only.
        int32_t index;
        std::memcpy(&index, program, sizeof(index));
        bridge.selectProgram(index);
        loaded = true;
    } else if (const void* text = retrieve(handle, urids.legacyStateString, &size, &type, &flags);
               text != nullptr && type == urids.atomString) {
        // A project saved by the framework client: its base64 of the same bytes.
        const auto length = std::strlen(static_cast<const char*>(text)) < size ? std::strlen(static_cast<const char*>(text)) : size;
        juce::MemoryBlock bytes;
        if (bytes.fromBase64Encoding(juce::String::fromUTF8(static_cast<const char*>(text), static_cast<int>(length))))
            loaded = bridge.loadState(bytes.getData(), bytes.getSize());
    } else {
        // A preset of port values only: the ports carry it, and the next run() applies them.
        return LV2_STATE_SUCCESS;
    }
    if (!loaded)
        return LV2_STATE_ERR_UNKNOWN;
    bridge.takeProgramChangeNotice();
    takePortValuesAsSeen();
    return LV2_STATE_SUCCESS;
}

} // namespace murmex::lv2
