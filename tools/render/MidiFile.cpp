/*
 * Turns the bytes of a standard MIDI file into one list of channel messages with times in seconds.
 * parseTrack collects each track's channel and tempo events in ticks, all tracks sharing one list
 * and one order counter. parseMidiBytes then sorts that list and walks it once, converting ticks
 * to seconds as the tempo changes. Sorting must come first, since a tempo event in one track
 * governs the notes of the others.
 */
#include "MidiFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace murmex::render {

namespace {

// Equals 0.5 seconds per quarter note.
constexpr double kDefaultMicrosPerQuarter = 500000.0; // 120 beats per minute until a tempo event

// Either a tempo change, where only microsPerQuarter counts, or a channel message, where only
// bytes counts; isTempo tells which.
struct TickEvent {
    uint64_t tick;
    uint32_t order; // file order, keeps simultaneous events stable
    bool isTempo;
    uint32_t microsPerQuarter;
    std::array<uint8_t, 3> bytes;
};

// A forward cursor over data from begin up to, but not including, end. It refers to the vector
// without copying it, so the vector must outlive it. Reads that would pass the end return false.
class Reader {
public:
    Reader(const std::vector<uint8_t>& data, size_t begin, size_t end) : data_(data), pos_(begin), end_(end) {}
    bool atEnd() const noexcept { return pos_ >= end_; }
    bool byte(uint8_t& value)
    {
        if (pos_ >= end_)
            return false;
        value = data_[pos_++];
        return true;
    }
    // Seven bits per byte, highest group first; a set top bit means that another byte follows.
    // 0x81 0x48 gives (1 << 7) | 0x48 = 200. A fourth byte that still announces another is
    // refused, so values stay below 2^28.
    bool variableLength(uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            if (!byte(b))
                return false;
            value = (value << 7) | (b & 0x7Fu);
            if ((b & 0x80u) == 0)
                return true;
        }
        return false;
    }
    // Compares with what is left instead of adding to pos_, so a huge count cannot overflow; pos_
    // never passes end_.
    bool skip(uint32_t count)
    {
        if (end_ - pos_ < count)
            return false;
        pos_ += count;
        return true;
    }
    size_t position() const noexcept { return pos_; }

private:
    const std::vector<uint8_t>& data_;
    size_t pos_;
    size_t end_;
};

// Does no bounds check: callers must have made sure that the bytes exist. The three bytes 07 A1 20
// give 500000.
uint32_t bigEndian(const std::vector<uint8_t>& data, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | data[at + static_cast<size_t>(i)];
    return value;
}

// Appends one track's events with absolute ticks, summed from the deltas. order is passed by
// reference and runs on from track to track, so it is unique in the whole file. False means
// malformed data; events already appended stay in the list, and the caller gives up on the file.
bool parseTrack(const std::vector<uint8_t>& data, size_t begin, size_t end, uint32_t& order, std::vector<TickEvent>& events)
{
    Reader reader(data, begin, end);
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    while (!reader.atEnd()) {
        uint32_t delta = 0;
        if (!reader.variableLength(delta))
            return false;
        tick += delta;
        uint8_t first = 0;
        if (!reader.byte(first))
            return false;
        if (first == 0xFF) { // meta event
            uint8_t type = 0;
            uint32_t length = 0;
            if (!reader.byte(type) || !reader.variableLength(length))
                return false;
            const size_t at = reader.position();
            if (!reader.skip(length))
                return false;
            // skip has already shown that these bytes lie inside the track, so reading from the
            // remembered position is in range. Other meta events are passed over by their length.
            if (type == 0x51 && length == 3)
                events.push_back({tick, order++, true, bigEndian(data, at, 3), {}});
            // End of track: anything left in the chunk is ignored.
            if (type == 0x2F)
                return true;
            continue;
        }
        if (first == 0xF0 || first == 0xF7) { // system exclusive: not passed on
            uint32_t length = 0;
            if (!reader.variableLength(length) || !reader.skip(length))
                return false;
            // A data byte straight after a system exclusive event therefore has no status to
            // reuse, and the track is refused.
            runningStatus = 0;
            continue;
        }
        uint8_t status = first;
        std::array<uint8_t, 3> bytes{};
        size_t have = 0;
        // After 90 3C 40, an event that holds only 3E 40 is read as 90 3E 40.
        if (first < 0x80) { // running status: first is already the first data byte
            if (runningStatus == 0)
                return false;
            status = runningStatus;
            bytes[1] = first;
            have = 1;
        }
        if (status >= 0xF0) // system common or real time inside a track: not valid here
            return false;
        runningStatus = status;
        bytes[0] = status;
        // The low four bits are the channel. Program change (C0) and channel pressure (D0) carry
        // one data byte, and their third byte stays 0.
        const uint8_t kind = status & 0xF0u;
        const size_t dataBytes = (kind == 0xC0 || kind == 0xD0) ? 1 : 2;
        // Starts at have, so a data byte already taken under running status is not read again.
        for (size_t i = have; i < dataBytes; ++i)
            if (!reader.byte(bytes[1 + i]))
                return false;
        events.push_back({tick, order++, false, 0, bytes});
    }
    return true; // a track without an end-of-track event is accepted
}

} // namespace

bool parseMidiBytes(const std::vector<uint8_t>& data, const std::string& name, std::vector<TimedMidiMessage>& out,
                    std::string& error)
{
    const auto fail = [&](const char* why) {
        error = "cannot read MIDI file '" + name + "': " + why;
        return false;
    };
    // 14 bytes are the tag, the length and the three 16-bit fields, so the fixed offsets below are
    // in range.
    if (data.size() < 14 || !std::equal(data.begin(), data.begin() + 4, "MThd"))
        return fail("not a standard MIDI file");
    const uint32_t headerLength = bigEndian(data, 4, 4);
    // A header longer than 6 bytes is accepted; its extra bytes are skipped, since the tracks
    // start after the announced length.
    if (headerLength < 6 || 8 + static_cast<size_t>(headerLength) > data.size())
        return fail("damaged header");
    const uint32_t format = bigEndian(data, 8, 2);
    const uint32_t trackCount = bigEndian(data, 10, 2);
    const uint32_t division = bigEndian(data, 12, 2);
    if (format > 1)
        return fail("only formats 0 and 1 are supported");
    if (division == 0)
        return fail("damaged header");

    std::vector<TickEvent> events;
    uint32_t order = 0;
    size_t at = 8 + headerLength;
    for (uint32_t track = 0; track < trackCount; ++track) {
        if (at + 8 > data.size())
            return fail("fewer tracks than the header announces");
        const uint32_t length = bigEndian(data, at + 4, 4);
        if (at + 8 + static_cast<size_t>(length) > data.size())
            return fail("a track runs past the end of the file");
        // A chunk with another tag is passed over by its length.
        if (std::equal(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + 4, "MTrk")
            && !parseTrack(data, at + 8, at + 8 + length, order, events))
            return fail("damaged track data");
        at += 8 + length;
    }
    // At equal ticks file order decides, so a tempo event in the first track takes effect before
    // notes of later tracks at that tick.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });

    const bool smpte = (division & 0x8000u) != 0;
    double secondsPerTick = 0.0;
    if (smpte) {
        // In the SMPTE form the high byte is the negated frame rate in two's complement: 0xE7 is
        // -25, so 25 frames. With 40 ticks per frame, a tick lasts 1 / 1000 second.
        const int framesPerSecond = -static_cast<int8_t>(static_cast<uint8_t>(division >> 8));
        const int ticksPerFrame = static_cast<int>(division & 0xFFu);
        if (framesPerSecond <= 0 || ticksPerFrame <= 0)
            return fail("damaged header");
        secondsPerTick = 1.0 / (framesPerSecond * ticksPerFrame);
    } else {
        secondsPerTick = kDefaultMicrosPerQuarter * 1e-6 / division;
    }
    // Cleared only once nothing can fail any more, so a refused file leaves the caller's list as
    // it was.
    out.clear();
    uint64_t lastTick = 0;
    double seconds = 0.0;
    for (const auto& event : events) {
        // The stretch since the last event is timed at the old rate before a tempo event changes
        // it. With 480 ticks per quarter, 480 ticks at the default add 0.5 s; after a tempo of
        // 250000, the next 480 add 0.25 s.
        seconds += static_cast<double>(event.tick - lastTick) * secondsPerTick;
        lastTick = event.tick;
        if (event.isTempo) {
            // SMPTE ticks have a fixed length, so tempo does not apply to them; a tempo of 0 is
            // ignored, as it would stop time.
            if (!smpte && event.microsPerQuarter > 0)
                secondsPerTick = event.microsPerQuarter * 1e-6 / division;
            continue;
        }
        out.push_back({seconds, event.bytes});
    }
    return true;
}

bool readMidiFile(const std::string& path, std::vector<TimedMidiMessage>& out, std::string& error)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot read MIDI file '" + path + "': no such file or not readable";
        return false;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = "cannot read MIDI file '" + path + "': read error";
        return false;
    }
    return parseMidiBytes(data, path, out, error);
}

} // namespace murmex::render
