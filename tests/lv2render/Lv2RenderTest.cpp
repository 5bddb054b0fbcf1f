// murmex-lv2-render run as a program on files made here: the pass-through plug-in comes out
// bit for bit at block sizes that do and do not divide the file, input channels go to the ports
// asked for, bad requests are refused, and Murmex's LV2 build, put in input mode by patch:Set, gives
// murmex-render's CLAP output exactly (which also shows the latency is compensated), as it does in
// synth mode with notes held from the first frame.
#include "AudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using murmex::render::AudioData;

namespace {

constexpr double kRateHz = 44100.0;
constexpr const char* kPassThroughUri = "urn:quorvane:murmex:passthrough";

std::vector<float> noise(size_t frames, uint32_t seed)
{
    std::vector<float> out(frames);
    for (auto& v : out) {
        seed = seed * 1664525u + 1013904223u;
        v = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

std::vector<float> saw(size_t frames, double hz)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = 0.4f * static_cast<float>(2.0 * std::fmod(static_cast<double>(i) * hz / kRateHz, 1.0) - 1.0);
    return out;
}

struct ToolRun {
    int exitCode = -1;
    std::string errorText;
};

class Lv2Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/murmex-lv2-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void writeWav(const std::string& name, const std::vector<std::vector<float>>& channels)
    {
        std::string temp;
        std::string error;
        ASSERT_TRUE(murmex::render::writeAudioFileTemp(path(name), channels, kRateHz, temp, error)) << error;
        ASSERT_TRUE(murmex::render::commitFile(temp, path(name), error)) << error;
    }

    AudioData readWav(const std::string& name)
    {
        AudioData data;
        std::string error;
        EXPECT_TRUE(murmex::render::readAudioFile(path(name), data, error)) << error;
        return data;
    }

    // Runs a program with LV2_PATH set; its exit code and standard error.
    ToolRun run(const std::string& lv2Path, const std::vector<std::string>& args)
    {
        std::string command = "LV2_PATH='" + lv2Path + "'";
        for (const auto& arg : args)
            command += " '" + arg + "'";
        command += " 2>'" + path("stderr.txt") + "' >/dev/null";
        const int status = std::system(command.c_str());
        std::ifstream in(path("stderr.txt"));
        ToolRun result;
        result.errorText.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    ToolRun renderPassThrough(std::vector<std::string> options)
    {
        std::vector<std::string> args = {MURMEX_LV2_RENDER_PATH, "-i", path("in.wav"), "-o", path("out.wav")};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(kPassThroughUri);
        return run(MURMEX_LV2_PASSTHROUGH_DIR, args);
    }

    fs::path dir_;
};

TEST_F(Lv2Render, PassThroughIsBitExactAtAnyBlockSize)
{
    // 1000 frames: blocks that divide it, that do not (the last block is padded), and larger than it.
    const std::vector<float> left = noise(1000, 1);
    const std::vector<float> right = noise(1000, 2);
    writeWav("in.wav", {left, right});
    for (const char* block : {"1", "100", "128", "1000", "4096"}) {
        SCOPED_TRACE(std::string("block ") + block);
        const ToolRun result = renderPassThrough({"-b", block, "--stats"});
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        EXPECT_NE(result.errorText.find("latency 0 frames"), std::string::npos) << result.errorText;
        EXPECT_NE(result.errorText.find("run CPU "), std::string::npos) << result.errorText;
        const AudioData out = readWav("out.wav");
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.channels[0], left);
        EXPECT_EQ(out.channels[1], right);
    }
}

TEST_F(Lv2Render, InputChannelsGoToThePortsNamed)
{
    const std::vector<float> left = noise(700, 3);
    const std::vector<float> right = noise(700, 4);
    writeWav("in.wav", {left, right});

    ToolRun result = renderPassThrough({"-c", "1:in_r", "-c", "2:in_l"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    AudioData out = readWav("out.wav");
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], right);
    EXPECT_EQ(out.channels[1], left);

    // A port no channel is routed to gets silence.
    result = renderPassThrough({"-c", "2:in_l"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    out = readWav("out.wav");
    EXPECT_EQ(out.channels[0], right);
    EXPECT_EQ(out.channels[1], std::vector<float>(700, 0.0f));
}

TEST_F(Lv2Render, RefusesWhatItCannotDo)
{
    writeWav("in.wav", {noise(300, 5)});
    struct Case {
        std::vector<std::string> options;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"-c", "1:no_such_port"}, "no audio input port no_such_port"},
        {{"-c", "2:in_l"}, "the input has no channel 2"},
        {{"-p", "gain:1"}, "no control port gain"},
        {{"-s", "gain=1"}, "has no event input for the parameter gain"},
        {{"-b", "0"}, "the block size must be"},
        {{"-n", "128"}, "-n wants a MIDI note number 0..127"},
        {{"-n", "48"}, "has no MIDI input for the notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun result = renderPassThrough(c.options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.errorText.find(c.message), std::string::npos) << result.errorText;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    const ToolRun unknown = run(MURMEX_LV2_PASSTHROUGH_DIR,
                                {MURMEX_LV2_RENDER_PATH, "-i", path("in.wav"), "-o", path("out.wav"), "urn:nothing:here"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.errorText.find("no LV2 plug-in urn:nothing:here"), std::string::npos) << unknown.errorText;
}

#ifdef MURMEX_LV2_DIR
// The framework's LV2 client starts only with the host features this host offers; set to input
// mode by patch:Set and lined up by its reported latency, it gives the CLAP build's samples.
TEST_F(Lv2Render, MurmexLv2EqualsItsClapBuildInInputMode)
{
    const size_t frames = 22050;
    std::vector<float> voice = noise(frames, 6);
    for (size_t i = 0; i < frames; ++i) // syllables: the noise swells and fades four times a second
        voice[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * 4.0 * static_cast<double>(i) / kRateHz));
    writeWav("in.wav", {saw(frames, 110.0), voice});
    const std::string lv2Path = std::string(MURMEX_LV2_DIR);
    const std::vector<std::string> lv2 = {MURMEX_LV2_RENDER_PATH, "-i", path("in.wav"), "-b", "128", "--stats",
                                          "https://quorvane.example/plugins/murmex"};

    std::vector<std::string> inputMode = lv2;
    inputMode.insert(inputMode.end() - 1, {"-o", path("lv2.wav"), "-s", "inputmode=1"});
    ToolRun result = run(lv2Path, inputMode);
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_NE(result.errorText.find("latency 512 frames compensated"), std::string::npos) << result.errorText;
    result = run(lv2Path, {MURMEX_RENDER_PATH, "--plugin", MURMEX_CLAP_PATH, "--input", path("in.wav"), "--block", "128",
                           "--max-tail", "0", "--quiet", "-o", path("clap.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;

    const AudioData fromLv2 = readWav("lv2.wav");
    const AudioData fromClap = readWav("clap.wav");
    ASSERT_EQ(fromLv2.channels.size(), 2u);
    ASSERT_EQ(fromLv2.frames(), frames);
    ASSERT_GE(fromClap.frames(), frames);
    double energy = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t f = 0; f < frames; ++f) {
            ASSERT_EQ(fromLv2.channels[c][f], fromClap.channels[c][f]) << "channel " << c << ", frame " << f;
            energy += static_cast<double>(fromLv2.channels[c][f]) * fromLv2.channels[c][f];
        }
    EXPECT_GT(energy, 1.0); // vocoded sound, not silence

    // Without the patch:Set it stays in synth mode, which with no notes played is another output.
    std::vector<std::string> synthMode = lv2;
    synthMode.insert(synthMode.end() - 1, {"-o", path("lv2-synth.wav")});
    result = run(lv2Path, synthMode);
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_NE(readWav("lv2-synth.wav").channels[0], fromLv2.channels[0]);
}

// The benchmark's heavy synthesiser setting, the voice alone on both inputs: six notes held from the
// first frame by MIDI note-ons, harmonics and chorus by patch:Set. The CLAP render lets the notes go
// at the end of the input, which reaches the output (lined up) a latency earlier: the frames before
// that are the same samples.
TEST_F(Lv2Render, MurmexLv2EqualsItsClapBuildWithHeldNotes)
{
    const size_t frames = 22050;
    std::vector<float> voice = noise(frames, 7);
    for (size_t i = 0; i < frames; ++i)
        voice[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * 3.0 * static_cast<double>(i) / kRateHz));
    writeWav("voice.wav", {voice});
    const std::string lv2Path = std::string(MURMEX_LV2_DIR);
    std::vector<std::string> lv2 = {MURMEX_LV2_RENDER_PATH, "-i", path("voice.wav"), "-o", path("lv2.wav"), "-b", "128",
                                    "-c", "1:audio_in_1", "-c", "1:audio_in_2", "-s", "harmonics=1", "-s", "chorus=1"};
    for (const char* note : {"48", "52", "55", "59", "62", "66"})
        lv2.insert(lv2.end(), {"-n", note});
    lv2.push_back("https://quorvane.example/plugins/murmex");
    ToolRun result = run(lv2Path, lv2);
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    result = run(lv2Path, {MURMEX_RENDER_PATH, "--plugin", MURMEX_CLAP_PATH, "--modulator", path("voice.wav"), "--notes",
                           "48,52,55,59,62,66", "--program", "0", "--set", "harmonics=1", "--set", "chorus=1", "--block",
                           "128", "--max-tail", "0", "--quiet", "-o", path("clap.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;

    const AudioData fromLv2 = readWav("lv2.wav");
    const AudioData fromClap = readWav("clap.wav");
    ASSERT_EQ(fromLv2.channels.size(), 2u);
    ASSERT_EQ(fromClap.channels.size(), 2u);
    const size_t held = frames - 512 - 128;
    ASSERT_GE(fromClap.frames(), held);
    double energy = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t f = 0; f < held; ++f) {
            ASSERT_EQ(fromLv2.channels[c][f], fromClap.channels[c][f]) << "channel " << c << ", frame " << f;
            energy += static_cast<double>(fromLv2.channels[c][f]) * fromLv2.channels[c][f];
        }
    EXPECT_GT(energy, 1.0); // the chord, vocoded
    EXPECT_NE(fromLv2.channels[0], fromLv2.channels[1]); // the chorus widens it
}
#endif

} // namespace
