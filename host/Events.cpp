/*
 * Copies CLAP events into one growing block of bytes and serves them through the C event-list
 * structs. What a host pushes is read back by the plug-in through inSize and inGet, while events
 * the plug-in pushes arrive at outTryPush and land in the same storage. Events keep their push
 * order and are not sorted, so input must be pushed in time order, as CLAP requires.
 */
#include "host/Events.h"

namespace murmex::host {

EventList::EventList()
{
    in_.ctx = this;
    in_.size = inSize;
    in_.get = inGet;
    out_.ctx = this;
    out_.try_push = outTryPush;
}

void EventList::push(const clap_event_header* event)
{
    // Rounding to a multiple of 8 keeps each event aligned: 20 bytes take (20 + 7) & ~7 = 24,
    // three words, and the next event starts at byte 24. The resize may move the storage, so a
    // pointer from get() lasts only until the next push or clear, and event must not point into
    // this list.
    const size_t alignedBytes = (event->size + 7u) & ~size_t{7};
    storage_.resize((usedBytes_ + alignedBytes) / 8);
    std::memcpy(reinterpret_cast<char*>(storage_.data()) + usedBytes_, event, event->size);
    offsets_.push_back(usedBytes_);
    usedBytes_ += alignedBytes;
}

void EventList::clear() noexcept
{
    offsets_.clear();
    storage_.clear();
    usedBytes_ = 0;
}

const clap_event_header* EventList::get(uint32_t index) const noexcept
{
    if (index >= offsets_.size())
        return nullptr;
    return reinterpret_cast<const clap_event_header*>(reinterpret_cast<const char*>(storage_.data()) + offsets_[index]);
}

uint32_t CLAP_ABI EventList::inSize(const clap_input_events* list) { return static_cast<const EventList*>(list->ctx)->size(); }

const clap_event_header* CLAP_ABI EventList::inGet(const clap_input_events* list, uint32_t index)
{
    return static_cast<const EventList*>(list->ctx)->get(index);
}

bool CLAP_ABI EventList::outTryPush(const clap_output_events* list, const clap_event_header* event)
{
    auto* self = static_cast<EventList*>(list->ctx);
    // A refused event is counted but not stored, so size() shows accepted events only.
    if (!self->acceptPushes) {
        ++self->refusedPushes;
        return false;
    }
    self->push(event);
    return true;
}

clap_event_param_value EventList::paramValue(uint32_t time, clap_id id, double value, void* cookie)
{
    clap_event_param_value event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.cookie = cookie;
    // In CLAP, -1 is a wildcard: the value applies to the whole parameter, not to one note, port,
    // channel or key.
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

clap_event_note EventList::noteOn(uint32_t time, int16_t channel, int16_t key, double velocity)
{
    clap_event_note event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    event.note_id = -1;
    event.port_index = 0;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

clap_event_note EventList::noteOff(uint32_t time, int16_t channel, int16_t key, double velocity)
{
    auto event = noteOn(time, channel, key, velocity);
    event.header.type = CLAP_EVENT_NOTE_OFF;
    return event;
}

clap_event_midi EventList::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2)
{
    clap_event_midi event{};
    event.header = {sizeof(event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    event.port_index = 0;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    return event;
}

} // namespace murmex::host
