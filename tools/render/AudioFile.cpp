/*
 * Reads whole audio files into one float vector per channel, and writes such vectors out through a
 * temporary file in the target's folder. For writing, formatFor turns the extension and depth into
 * a libsndfile format, and the questions about depth and encoding are answered from that same
 * table. writeAudioFileTemp checks the format, reserves a temporary name, fills it with one of two
 * writers and hands the name back. The target itself changes only when the caller passes that name
 * to commitFile. Failures come back as false with a message in error, and the functions share no
 * mutable state.
 */
#include "AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace murmex::render {

namespace {

// Frames read or written per libsndfile call; keeps the interleaved scratch buffer small.
constexpr sf_count_t kChunkFrames = 65536;

// The libsndfile format for a container and depth, or 0 when it cannot be written.
int formatFor(const std::string& extension, int bits)
{
    // For WAV and AIFF the default (0) and an explicit 32 give the same float format; FLAC's
    // default equals 24.
    const bool isDefault = bits == kDefaultBits;
    if (extension == "wav" || extension == "aiff" || extension == "aif") {
        const int container = extension == "wav" ? SF_FORMAT_WAV : SF_FORMAT_AIFF;
        if (isDefault || bits == 32)
            return container | SF_FORMAT_FLOAT; // float: no clipping, bit-exact round trips
        if (bits == 24)
            return container | SF_FORMAT_PCM_24;
        return bits == 16 ? container | SF_FORMAT_PCM_16 : 0;
    }
    if (extension == "flac") {
        if (isDefault || bits == 24)
            return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
        return bits == 16 ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : 0;
    }
    // Vorbis is lossy and has no sample depth, so even a plausible 16 or 24 is refused here.
    if (extension == "ogg")
        return isDefault ? SF_FORMAT_OGG | SF_FORMAT_VORBIS : 0;
    // 0 can stand for "not writable" because every real format has non-zero container bits.
    return 0;
}

// The folder part of a path, never empty, so that a "/" can be appended: "take.wav" gives ".",
// "/take.wav" gives "/", "mix/take.wav" gives "mix".
std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The part after the last slash; it is empty when the path ends in a slash.
std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Mono and stereo float WAV, written here rather than by libsndfile: libsndfile's fmt chunk for
// IEEE float lacks the cbSize field that every format but PCM must carry (sox warns "wave header
// missing extended part of fmt chunk"), and sox gives the same warning for its extensible form.
// The layout is the canonical one: fmt (18 bytes, cbSize 0), fact (the frame count), data.
constexpr uint16_t kWaveFormatIeeeFloat = 3;
// Unsigned 32-bit, so the products below stay unsigned.
constexpr uint32_t kFloatBytes = 4;

// Appends the low bytes of value, lowest first, whatever the host's byte order: 18 in 4 bytes
// becomes 18, 0, 0, 0. bytes may be at most 4, because a shift by 32 or more is undefined for this
// type; with 2, the upper half of value is dropped.
void putLe(std::vector<unsigned char>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// Copies exactly four characters, so tag must have at least that many; the terminator is not
// written.
void putTag(std::vector<unsigned char>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Builds the header in memory, then appends the samples chunk by chunk. path serves only for
// messages; the bytes go to tempPath. The frame count comes from the first channel, so every other
// channel must be at least as long.
bool writeFloatWav(const std::string& tempPath, const std::string& path, const std::vector<std::vector<float>>& channels,
                   double sampleRateHz, std::string& error)
{
    const uint32_t channelCount = static_cast<uint32_t>(channels.size());
    const uint64_t frames = channels.empty() ? 0 : channels[0].size();
    const uint64_t dataBytes = frames * channelCount * kFloatBytes;
    // RIFF header 12, fmt 8 + 18, fact 8 + 4 and the data chunk's own header 8: 58 bytes in all.
    // Change this sum together with the chunks written below.
    constexpr uint64_t kHeaderBytes = 12 + 26 + 12 + 8;
    // WAV sizes are 32-bit fields, so the sum is tested in 64 bits before the casts below narrow
    // it. Stereo takes 8 bytes a frame, which allows 536870904 frames.
    if (channelCount == 0 || dataBytes + kHeaderBytes > 0xFFFFFFFFull) {
        error = "cannot write '" + path + "': " + (channelCount == 0 ? "no channels" : "too long for a WAV file (4 GB)");
        return false;
    }
    const uint32_t rateHz = static_cast<uint32_t>(sampleRateHz);
    std::vector<unsigned char> bytes;
    putTag(bytes, "RIFF");
    // The RIFF size leaves out its own tag and size field: 100 stereo frames hold 800 data bytes,
    // so 50 + 800 = 850 is stored.
    putLe(bytes, static_cast<uint32_t>(kHeaderBytes - 8 + dataBytes), 4);
    putTag(bytes, "WAVE");
    putTag(bytes, "fmt ");
    putLe(bytes, 18, 4);
    putLe(bytes, kWaveFormatIeeeFloat, 2);
    putLe(bytes, channelCount, 2);
    putLe(bytes, rateHz, 4);
    // For 48000 Hz stereo this is 48000 * 2 * 4 = 384000, and the frame size after it is 8.
    putLe(bytes, rateHz * channelCount * kFloatBytes, 4); // bytes per second
    putLe(bytes, channelCount * kFloatBytes, 2);          // bytes per frame
    putLe(bytes, 32, 2);                                   // bits per sample
    putLe(bytes, 0, 2);                                    // cbSize: no extension
    putTag(bytes, "fact");
    putLe(bytes, 4, 4);
    putLe(bytes, static_cast<uint32_t>(frames), 4);
    putTag(bytes, "data");
    putLe(bytes, static_cast<uint32_t>(dataBytes), 4);

    std::FILE* file = std::fopen(tempPath.c_str(), "wb");
    // A failed open makes ok false before fwrite is reached, and ok then keeps the loop from
    // touching the null file.
    bool ok = file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    for (uint64_t start = 0; ok && start < frames; start += kChunkFrames) {
        const uint64_t end = std::min<uint64_t>(frames, start + kChunkFrames);
        bytes.clear();
        for (uint64_t f = start; f < end; ++f)
            for (const auto& channel : channels) {
                uint32_t word = 0;
                // Takes over the float's bit pattern without conversion, so values beyond full
                // scale survive; putLe then fixes the byte order.
                std::memcpy(&word, &channel[static_cast<size_t>(f)], sizeof word);
                putLe(bytes, word, 4);
            }
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    // Closing flushes what stdio still buffers, so a full disk may show up only here. The file is
    // closed after a failed write too.
    if (file != nullptr && std::fclose(file) != 0)
        ok = false;
    if (!ok)
        error = "cannot write '" + path + "': " + std::strerror(errno);
    return ok;
}

// Handles the integer, AIFF, FLAC and OGG formats, and float WAV with more than two channels. As
// in writeFloatWav, the first channel sets the frame count, path is only for messages, and a
// fractional sample rate is cut to whole hertz.
bool writeWithLibsndfile(const std::string& tempPath, const std::string& path, int format,
                         const std::vector<std::vector<float>>& channels, double sampleRateHz, std::string& error)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRateHz);
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(tempPath.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    // The PEAK chunk of float files carries the time of writing: without it, the same render
    // gives the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integer containers (FLAC) refuse samples beyond full scale unless asked to clip them.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    // One chunk of whole frames, reused for each write. Sample c of frame f sits at f * channels +
    // c, so the right channel of stereo frame 3 is at index 7.
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames) * channels.size());
    bool ok = true;
    for (size_t start = 0; start < frames && ok; start += static_cast<size_t>(kChunkFrames)) {
        const size_t count = std::min(frames - start, static_cast<size_t>(kChunkFrames));
        for (size_t f = 0; f < count; ++f)
            for (size_t c = 0; c < channels.size(); ++c)
                interleaved[f * channels.size() + c] = channels[c][start + f];
        // The call counts frames, not single samples; a short count ends the loop.
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    }
    if (!ok)
        error = "cannot write '" + path + "': " + sf_strerror(file);
    // The handle is closed in either case, but a close failure is reported only if no write failed
    // before it, so the first cause stays in error.
    if (sf_close(file) != 0 && ok) {
        ok = false;
        error = "cannot write '" + path + "': closing failed";
    }
    return ok;
}

} // namespace

// Only the file name is searched, so a dot in a folder name does not count: "mix.v2/take" gives an
// empty string, "Take.WAV" gives "wav". The cast to unsigned char matters because tolower is
// undefined for negative values other than EOF.
std::string lowerExtension(const std::string& path)
{
    const auto name = fileNameOf(path);
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Asks for the default depth, which each writable container accepts, so a 0 here can only mean an
// unknown extension.
bool isWritableAudioExtension(const std::string& path) { return formatFor(lowerExtension(path), kDefaultBits) != 0; }

// An unknown extension would also end at the last message, which is why writeAudioFileTemp asks
// isWritableAudioExtension first.
std::string bitsProblem(const std::string& path, int bits)
{
    const std::string extension = lowerExtension(path);
    if (formatFor(extension, bits) != 0)
        return {};
    if (extension == "flac")
        return "FLAC holds 16 or 24-bit samples, not " + std::to_string(bits);
    if (extension == "ogg")
        return "OGG Vorbis has no sample depth to choose; leave out --bits";
    return "--bits takes 16, 24 or 32, not " + std::to_string(bits);
}

// A combination that cannot be written has format 0, matches neither subtype and gives false.
bool storesFixedPoint(const std::string& path, int bits)
{
    const int subtype = formatFor(lowerExtension(path), bits) & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;
}

// Expects a path and depth that bitsProblem accepts: the last branch of each choice is a
// catch-all, not a test.
std::string describeEncoding(const std::string& path, int bits)
{
    const int format = formatFor(lowerExtension(path), bits);
    const int container = format & SF_FORMAT_TYPEMASK;
    const int subtype = format & SF_FORMAT_SUBMASK;
    const char* name = container == SF_FORMAT_WAV ? "WAV" : container == SF_FORMAT_AIFF ? "AIFF" : container == SF_FORMAT_FLAC ? "FLAC" : "OGG";
    if (subtype == SF_FORMAT_VORBIS)
        return "OGG Vorbis";
    const char* depth = subtype == SF_FORMAT_FLOAT ? "32-bit float" : subtype == SF_FORMAT_PCM_24 ? "24-bit" : "16-bit";
    return std::string(depth) + " " + name;
}

bool readAudioFile(const std::string& path, AudioData& out, std::string& error)
{
    // Asked first so that a missing file or a lack of permission is reported in the system's own
    // words from errno.
    if (access(path.c_str(), R_OK) != 0) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    // Past this point there is at least one channel, which the buffer sizes and the channel
    // indexing below rely on.
    if (info.channels < 1 || info.frames < 1 || info.samplerate < 1) {
        sf_close(file);
        error = "cannot read '" + path + "': the file holds no audio";
        return false;
    }
    // Decoders clip nothing: float data outside -1..1 stays as it is.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // out is overwritten from here on, so a decoding error further down leaves it partly filled;
    // use it only after true.
    out.path = path;
    out.sampleRateHz = info.samplerate;
    out.channels.assign(static_cast<size_t>(info.channels), {});
    for (auto& channel : out.channels)
        channel.reserve(static_cast<size_t>(info.frames));
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames * info.channels));
    // Reads until the decoder delivers nothing more. The announced info.frames only sizes the
    // reservation, so a wrong count changes neither the result nor its end.
    for (;;) {
        const sf_count_t got = sf_readf_float(file, interleaved.data(), kChunkFrames);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < info.channels; ++c)
                out.channels[static_cast<size_t>(c)].push_back(interleaved[static_cast<size_t>(f * info.channels + c)]);
    }
    // The error state belongs to the handle and must be fetched before closing; sf_error_number
    // needs only the number afterwards.
    const int status = sf_error(file);
    sf_close(file);
    if (status != SF_ERR_NO_ERROR || out.frames() == 0) {
        error = "cannot read '" + path + "': " + (status != SF_ERR_NO_ERROR ? sf_error_number(status) : "no frames decoded");
        return false;
    }
    return true;
}

// For "mix/take.wav" the pattern is "mix/.take.wav.partial-XXXXXX". Staying in the same folder
// keeps the later rename within one file system. mkstemp replaces the X's in place, hence the
// writable, null-terminated copy.
bool makeTempFileBeside(const std::string& path, std::string& tempPath, std::string& error)
{
    std::string pattern = folderOf(path) + "/." + fileNameOf(path) + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    // mkstemp creates the file private; the result gets the usual permissions of a new file.
    const mode_t mask = umask(0);
    // The mask can be read only by setting it, so the old one is put back at once.
    umask(mask);
    // With a mask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
    // Only the name is needed: the empty file keeps it reserved until a writer opens it again by
    // name.
    close(fd);
    tempPath = name.data();
    return true;
}

// rename replaces an existing target in one step, so others see the old file or the complete new
// one.
bool commitFile(const std::string& tempPath, const std::string& path, std::string& error)
{
    if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(tempPath.c_str());
        return false;
    }
    return true;
}

// The format is checked before anything is created, so a refused name or depth leaves no file
// behind. On success the temporary file belongs to the caller, who must commit or remove it.
bool writeAudioFileTemp(const std::string& path, const std::vector<std::vector<float>>& channels,
                        double sampleRateHz, std::string& tempPath, std::string& error, int bits)
{
    const int format = formatFor(lowerExtension(path), bits);
    if (format == 0) {
        error = "cannot write '" + path + "': " + (isWritableAudioExtension(path) ? bitsProblem(path, bits)
                                                                                    : "use a .wav, .flac, .aiff or .ogg name");
        return false;
    }
    if (!makeTempFileBeside(path, tempPath, error))
        return false;
    // Both writers take the reserved name and truncate the empty file.
    const bool ok = format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT) && channels.size() <= 2
        ? writeFloatWav(tempPath, path, channels, sampleRateHz, error)
        : writeWithLibsndfile(tempPath, path, format, channels, sampleRateHz, error);
    if (!ok)
        std::remove(tempPath.c_str());
    return ok;
}

} // namespace murmex::render
