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

int formatForExtension(const std::string& extension)
{
    if (extension == "wav")
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT; // float: no clipping, bit-exact round trips
    if (extension == "aiff" || extension == "aif")
        return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    if (extension == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (extension == "ogg")
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    return 0;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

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

bool isWritableAudioExtension(const std::string& path) { return formatForExtension(lowerExtension(path)) != 0; }

bool readAudioFile(const std::string& path, AudioData& out, std::string& error)
{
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
    if (info.channels < 1 || info.frames < 1 || info.samplerate < 1) {
        sf_close(file);
        error = "cannot read '" + path + "': the file holds no audio";
        return false;
    }
    // Decoders clip nothing: float data outside -1..1 stays as it is.
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    out.path = path;
    out.sampleRateHz = info.samplerate;
    out.channels.assign(static_cast<size_t>(info.channels), {});
    for (auto& channel : out.channels)
        channel.reserve(static_cast<size_t>(info.frames));
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames * info.channels));
    for (;;) {
        const sf_count_t got = sf_readf_float(file, interleaved.data(), kChunkFrames);
        if (got <= 0)
            break;
        for (sf_count_t f = 0; f < got; ++f)
            for (int c = 0; c < info.channels; ++c)
                out.channels[static_cast<size_t>(c)].push_back(interleaved[static_cast<size_t>(f * info.channels + c)]);
    }
    const int status = sf_error(file);
    sf_close(file);
    if (status != SF_ERR_NO_ERROR || out.frames() == 0) {
        error = "cannot read '" + path + "': " + (status != SF_ERR_NO_ERROR ? sf_error_number(status) : "no frames decoded");
        return false;
    }
    return true;
}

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
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    tempPath = name.data();
    return true;
}

bool commitFile(const std::string& tempPath, const std::string& path, std::string& error)
{
    if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        std::remove(tempPath.c_str());
        return false;
    }
    return true;
}

bool writeAudioFileTemp(const std::string& path, const std::vector<std::vector<float>>& channels,
                        double sampleRateHz, std::string& tempPath, std::string& error)
{
    const int format = formatForExtension(lowerExtension(path));
    if (format == 0) {
        error = "cannot write '" + path + "': use a .wav, .flac, .aiff or .ogg name";
        return false;
    }
    if (!makeTempFileBeside(path, tempPath, error))
        return false;
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRateHz);
    info.channels = static_cast<int>(channels.size());
    info.format = format;
    SNDFILE* file = sf_open(tempPath.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        std::remove(tempPath.c_str());
        return false;
    }
    // Integer containers (FLAC) refuse samples beyond full scale unless asked to clip them.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const size_t frames = channels.empty() ? 0 : channels[0].size();
    std::vector<float> interleaved(static_cast<size_t>(kChunkFrames) * channels.size());
    bool ok = true;
    for (size_t start = 0; start < frames && ok; start += static_cast<size_t>(kChunkFrames)) {
        const size_t count = std::min(frames - start, static_cast<size_t>(kChunkFrames));
        for (size_t f = 0; f < count; ++f)
            for (size_t c = 0; c < channels.size(); ++c)
                interleaved[f * channels.size() + c] = channels[c][start + f];
        ok = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(count)) == static_cast<sf_count_t>(count);
    }
    if (!ok)
        error = "cannot write '" + path + "': " + sf_strerror(file);
    if (sf_close(file) != 0 && ok) {
        ok = false;
        error = "cannot write '" + path + "': closing failed";
    }
    if (!ok)
        std::remove(tempPath.c_str());
    return ok;
}

} // namespace murmex::render
