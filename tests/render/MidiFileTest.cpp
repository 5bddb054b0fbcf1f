// Standard MIDI file reading: timing through the tempo map, running status, merged tracks, damage.
#include "MidiFile.h"

#include <gtest/gtest.h>

using murmex::render::parseMidiBytes;
using murmex::render::TimedMidiMessage;

namespace {

std::vector<uint8_t> header(uint16_t format, uint16_t tracks, uint16_t division)
{
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), 0, static_cast<uint8_t>(tracks),
            static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division & 0xFF)};
}

void appendTrack(std::vector<uint8_t>& file, const std::vector<uint8_t>& events)
{
    const auto length = static_cast<uint32_t>(events.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                             static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    file.insert(file.end(), events.begin(), events.end());
}

} // namespace

TEST(MidiFile, TimesFollowTheTempoMapAcrossMergedTracks)
{
    // 480 ticks per quarter. Track 0: tempo 120 bpm, then at beat 1 a change to 60 bpm.
    // Track 1: note on at 0, note off at beat 2 using running status (0x90, velocity 0), a
    // two-byte program change at beat 3, end.
    auto file = header(1, 2, 480);
    appendTrack(file, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us per quarter
                       0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // +480: 1000000 us per quarter
                       0x00, 0xFF, 0x2F, 0x00});
    appendTrack(file, {0x00, 0x90, 60, 100,
                       0x87, 0x40, 60, 0,        // +960 ticks, running status
                       0x83, 0x60, 0xC1, 5,      // +480: program change, channel 2
                       0x00, 0xFF, 0x2F, 0x00});
    std::vector<TimedMidiMessage> messages;
    std::string error;
    ASSERT_TRUE(parseMidiBytes(file, "test.mid", messages, error)) << error;
    ASSERT_EQ(messages.size(), 3u);
    // Beat 1 at 0.5 s (120 bpm), then beat 2 one second later (60 bpm), beat 3 another second later.
    EXPECT_DOUBLE_EQ(messages[0].timeSeconds, 0.0);
    EXPECT_EQ(messages[0].bytes, (std::array<uint8_t, 3>{0x90, 60, 100}));
    EXPECT_DOUBLE_EQ(messages[1].timeSeconds, 1.5);
    EXPECT_EQ(messages[1].bytes, (std::array<uint8_t, 3>{0x90, 60, 0}));
    EXPECT_DOUBLE_EQ(messages[2].timeSeconds, 2.5);
    EXPECT_EQ(messages[2].bytes, (std::array<uint8_t, 3>{0xC1, 5, 0}));
}

TEST(MidiFile, DamagedFilesAreRefusedWithAReason)
{
    std::vector<TimedMidiMessage> messages;
    std::string error;
    const std::vector<uint8_t> notMidi = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 0, 0};
    EXPECT_FALSE(parseMidiBytes(notMidi, "a.mid", messages, error));
    EXPECT_NE(error.find("not a standard MIDI file"), std::string::npos) << error;

    auto truncated = header(0, 1, 96);
    appendTrack(truncated, {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00});
    truncated.resize(truncated.size() - 3);
    EXPECT_FALSE(parseMidiBytes(truncated, "b.mid", messages, error));
    EXPECT_NE(error.find("runs past the end"), std::string::npos) << error;

    auto runningWithoutStatus = header(0, 1, 96);
    appendTrack(runningWithoutStatus, {0x00, 60, 100, 0x00, 0xFF, 0x2F, 0x00});
    EXPECT_FALSE(parseMidiBytes(runningWithoutStatus, "c.mid", messages, error));
    EXPECT_NE(error.find("damaged track"), std::string::npos) << error;
}
