#pragma once
// Standard MIDI files (format 0 and 1): the channel messages of every track, merged and timed in
// seconds through the file's tempo map.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace murmex::render {

struct TimedMidiMessage {
    double timeSeconds = 0.0;
    std::array<uint8_t, 3> bytes{}; // status, data1, data2 (data2 is 0 for two-byte messages)
};

// False with error set (one line) when the file is missing or is not a well-formed MIDI file.
bool readMidiFile(const std::string& path, std::vector<TimedMidiMessage>& out, std::string& error);

// The same from bytes already in memory; name is used in the error text.
bool parseMidiBytes(const std::vector<uint8_t>& data, const std::string& name, std::vector<TimedMidiMessage>& out,
                    std::string& error);

} // namespace murmex::render
