#pragma once
// CLAP event lists: an input list the host fills, and an output list that captures what the
// plug-in pushes. Events are stored as copies of their bytes, in order.
#include "clap_ext_missing.h"

#include <cstring>
#include <vector>

namespace murmex::host {

class EventList {
public:
    EventList();
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    const clap_input_events* in() const noexcept { return &in_; }
    const clap_output_events* out() const noexcept { return &out_; }

    // Appends a copy of any event (its header's size bytes).
    void push(const clap_event_header* event);
    template <typename Event>
    void push(const Event& event) { push(&event.header); }
    void clear() noexcept;

    uint32_t size() const noexcept { return static_cast<uint32_t>(offsets_.size()); }
    const clap_event_header* get(uint32_t index) const noexcept;
    template <typename Event>
    const Event* getAs(uint32_t index) const noexcept { return reinterpret_cast<const Event*>(get(index)); }

    // When false, try_push refuses every event (a full host list).
    bool acceptPushes = true;
    int refusedPushes = 0;

    // Event builders with the core event space and no flags.
    static clap_event_param_value paramValue(uint32_t time, clap_id id, double value, void* cookie = nullptr);
    static clap_event_note noteOn(uint32_t time, int16_t channel, int16_t key, double velocity);
    static clap_event_note noteOff(uint32_t time, int16_t channel, int16_t key, double velocity);
    static clap_event_midi midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);

private:
    static uint32_t CLAP_ABI inSize(const clap_input_events* list);
    static const clap_event_header* CLAP_ABI inGet(const clap_input_events* list, uint32_t index);
    static bool CLAP_ABI outTryPush(const clap_output_events* list, const clap_event_header* event);

    clap_input_events in_{};
    clap_output_events out_{};
    std::vector<size_t> offsets_;
    std::vector<uint64_t> storage_; // 8-byte aligned event bytes
    size_t usedBytes_ = 0;
};

} // namespace murmex::host
