#pragma once
// Audio files through libsndfile: whole-file reads into de-interleaved float channels, and writes
// that never leave a partial file behind (a temporary file in the same folder, renamed at the end).
#include <cstdint>
#include <string>
#include <vector>

namespace murmex::render {

struct AudioData {
    std::string path;
    double sampleRateHz = 0.0;
    std::vector<std::vector<float>> channels; // channels[c][frame]

    size_t frames() const noexcept { return channels.empty() ? 0 : channels[0].size(); }
    // Channel c, or the last channel when the file has fewer (a mono file feeds both sides).
    const std::vector<float>& channelOrLast(size_t c) const { return channels[c < channels.size() ? c : channels.size() - 1]; }
};

// Reads the whole file. False with error set (one line) when it is missing, unreadable or empty.
bool readAudioFile(const std::string& path, AudioData& out, std::string& error);

// Writes the channels as the container the extension names (.wav, .flac, .aiff/.aif, .ogg) into a
// temporary file beside path; the caller renames it with commitFile. False with error set.
bool writeAudioFileTemp(const std::string& path, const std::vector<std::vector<float>>& channels,
                        double sampleRateHz, std::string& tempPath, std::string& error);

// True when the extension names a container writeAudioFileTemp can write.
bool isWritableAudioExtension(const std::string& path);

// A unique temporary name in path's folder (the file is created empty). False with error set.
bool makeTempFileBeside(const std::string& path, std::string& tempPath, std::string& error);
// Moves tempPath over path. False with error set (the temporary file is removed).
bool commitFile(const std::string& tempPath, const std::string& path, std::string& error);

std::string lowerExtension(const std::string& path);

} // namespace murmex::render
