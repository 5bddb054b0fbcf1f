#pragma once
// The byte format of the event-stream fuzz target, shared by the target and the seed writer.
//
// Input: blocks until the bytes run out. Block: frames (u16, modulo kMaxFrames + 1, so 0 occurs),
// event count (u8, modulo 32), a control byte (bit 0: deliver the framework's messages afterwards;
// bit 1: hand the events to params.flush instead of process; bit 2: pass a transport; bits 3-4:
// input signal: silence, a sine, a loud sine of amplitude 1000, a denormal-level sine), then the
// events. Event: type (u8, modulo 16: the thirteen core types and three unknown ones), space (u8:
// 250 and above choose another event space), time (u16, modulo frames + 64, so some lie past the
// block), then the type's fields as read in fuzz_events.cpp. Parameter values are always legal
// (0..1 including the edges); everything else takes any value its field can hold.
#include <cstdint>
#include <vector>

namespace murmex::fuzz {

enum EventBits : uint8_t {
    kPumpMessages = 1,
    kUseFlush = 2,
    kWithTransport = 4,
};

// Appends bytes in the format above, for the seed writer.
class EventScript {
public:
    void block(uint16_t frames, uint8_t eventCount, uint8_t control)
    {
        u16(frames);
        u8(eventCount);
        u8(control);
    }
    void eventHeader(uint8_t type, uint16_t time, uint8_t space = 0)
    {
        u8(type);
        u8(space);
        u16(time);
    }
    void note(uint8_t type, uint16_t time, uint8_t channel, uint8_t key, uint8_t velocity)
    {
        eventHeader(type, time);
        u16(0xffff); // note id -1
        u8(0);       // port
        u8(channel);
        u8(key);
        u8(velocity);
    }
    // Parameter value: paramSelector below 34 picks that parameter; cookieChoice 0 none, 1 its own.
    void paramValue(uint16_t time, uint8_t paramSelector, uint8_t cookieChoice, uint16_t value)
    {
        eventHeader(5, time);
        u8(paramSelector);
        u8(cookieChoice);
        u16(value);
    }
    void midi(uint16_t time, uint8_t status, uint8_t data1, uint8_t data2)
    {
        eventHeader(10, time);
        u8(0);
        u8(status);
        u8(data1);
        u8(data2);
    }

    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v)
    {
        u8(static_cast<uint8_t>(v & 0xff));
        u8(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v)
    {
        u16(static_cast<uint16_t>(v & 0xffff));
        u16(static_cast<uint16_t>(v >> 16));
    }

    std::vector<uint8_t> bytes;
};

} // namespace murmex::fuzz
