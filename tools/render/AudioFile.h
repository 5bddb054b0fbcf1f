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

// Sample depth of a written file: the container's own default (32-bit float for WAV and AIFF,
// 24-bit for FLAC, Vorbis for OGG), or 16 or 24-bit integers, or 32-bit float when asked.
constexpr int kDefaultBits = 0;

// Writes the channels as the container the extension names (.wav, .flac, .aiff/.aif, .ogg) into a
// temporary file beside path; the caller renames it with commitFile. The same samples always give
// the same bytes (no time stamp, nothing random) except in OGG, whose stream serial number
// libsndfile draws at random. False with error set.
bool writeAudioFileTemp(const std::string& path, const std::vector<std::vector<float>>& channels,
                        double sampleRateHz, std::string& tempPath, std::string& error, int bits = kDefaultBits);

// True when the extension names a container writeAudioFileTemp can write.
bool isWritableAudioExtension(const std::string& path);
// Empty when the container named by path's extension can hold samples of this depth (16, 24, 32
// or kDefaultBits), else the one-line reason it cannot.
std::string bitsProblem(const std::string& path, int bits);
// True when the file stores integer samples, so that anything beyond full scale is clipped.
bool storesFixedPoint(const std::string& path, int bits);
// How the file stores its samples, for messages: "32-bit float WAV", "24-bit FLAC", "OGG Vorbis".
std::string describeEncoding(const std::string& path, int bits);

// A unique temporary name in path's folder (the file is created empty). False with error set.
bool makeTempFileBeside(const std::string& path, std::string& tempPath, std::string& error);
// Moves tempPath over path. False with error set (the temporary file is removed).
bool commitFile(const std::string& tempPath, const std::string& path, std::string& error);

std::string lowerExtension(const std::string& path);

} // namespace murmex::render
