// murmex-lv2-render run as a program on files made here: the pass-through plug-in comes out
// bit for bit at block sizes that do and do not divide the file, input channels go to the ports
// asked for, bad requests are refused; Murmex's LV2 build, set through its control ports, a preset
// or a saved state, gives murmex-render's CLAP output exactly (which also shows the latency is
// compensated) at any block length.
#include "AudioFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    for (const char* block : {"1", "100", "128", "1000", "4096", "1,17,300"}) {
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
constexpr const char* kMurmexUri = "https://quorvane.example/plugins/murmex";

// The block lengths the LV2 build is compared at: single frames, a length that divides nothing,
// the usual one, a long one, and lengths above the nominal length the host announced (fixed, and
// changing from call to call), which the plug-in processes in pieces.
const std::vector<std::vector<std::string>> kBlockLengths = {
    {"-b", "1"}, {"-b", "17"}, {"-b", "128"}, {"-b", "4096"},
    {"-b", "5000", "--nominal", "512"}, {"-b", "1,17,300,4096,5,1000,128", "--nominal", "256"},
};

std::string describe(const std::vector<std::string>& options)
{
    std::string text;
    for (const auto& option : options)
        text += (text.empty() ? "" : " ") + option;
    return text;
}

// A voice-like signal: noise that swells and fades syllablesPerSecond times a second.
std::vector<float> syllables(size_t frames, uint32_t seed, double syllablesPerSecond)
{
    std::vector<float> voice = noise(frames, seed);
    for (size_t i = 0; i < frames; ++i)
        voice[i] *= static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * syllablesPerSecond * static_cast<double>(i) / kRateHz));
    return voice;
}

struct Comparison {
    double largestDifference = 0.0;
    double energy = 0.0; // of a, over the frames compared
};

// Both channels of a and b over their first `frames` frames.
Comparison compare(const AudioData& a, const AudioData& b, size_t frames)
{
    Comparison result;
    EXPECT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(b.channels.size(), 2u);
    EXPECT_GE(a.frames(), frames);
    EXPECT_GE(b.frames(), frames);
    if (a.channels.size() != 2 || b.channels.size() != 2 || a.frames() < frames || b.frames() < frames) {
        result.largestDifference = INFINITY;
        return result;
    }
    for (size_t c = 0; c < 2; ++c)
        for (size_t f = 0; f < frames; ++f) {
            result.largestDifference = std::max(result.largestDifference, std::abs(static_cast<double>(a.channels[c][f]) - b.channels[c][f]));
            result.energy += static_cast<double>(a.channels[c][f]) * a.channels[c][f];
        }
    return result;
}

class Lv2Murmex : public Lv2Render {
protected:
    ToolRun renderLv2(const std::string& output, std::vector<std::string> options)
    {
        std::vector<std::string> args = {MURMEX_LV2_RENDER_PATH, "-o", path(output)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(kMurmexUri);
        return run(MURMEX_LV2_DIR, args);
    }
    ToolRun renderClap(const std::string& output, std::vector<std::string> options)
    {
        std::vector<std::string> args = {MURMEX_RENDER_PATH, "--plugin", MURMEX_CLAP_PATH, "--block", "128", "--max-tail", "0",
                                         "--quiet", "-o", path(output)};
        args.insert(args.end(), options.begin(), options.end());
        return run(MURMEX_LV2_DIR, args);
    }
};

// Input mode set through its control port, lined up by the reported latency: the CLAP build's
// samples at every block length, and another output without the port set.
TEST_F(Lv2Murmex, EqualsItsClapBuildInInputModeAtAnyBlockLength)
{
    const size_t frames = 22050;
    writeWav("in.wav", {saw(frames, 110.0), syllables(frames, 6, 4.0)});
    ToolRun result = renderClap("clap.wav", {"--input", path("in.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const AudioData fromClap = readWav("clap.wav");

    for (const auto& block : kBlockLengths) {
        SCOPED_TRACE(describe(block));
        std::vector<std::string> options = {"-i", path("in.wav"), "--stats", "-p", "inputmode:1"};
        options.insert(options.end(), block.begin(), block.end());
        result = renderLv2("lv2.wav", options);
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        EXPECT_NE(result.errorText.find("latency 512 frames compensated"), std::string::npos) << result.errorText;
        const AudioData fromLv2 = readWav("lv2.wav");
        ASSERT_EQ(fromLv2.frames(), frames);
        const Comparison same = compare(fromLv2, fromClap, frames);
        std::printf("[ figure   ] input mode, LV2 %s: largest difference from CLAP %g\n", describe(block).c_str(),
                    same.largestDifference);
        EXPECT_EQ(same.largestDifference, 0.0);
        EXPECT_GT(same.energy, 1.0); // vocoded sound, not silence
    }

    // Without the port set it stays in synth mode, which with no notes played is another output.
    result = renderLv2("lv2-synth.wav", {"-i", path("in.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_GT(compare(readWav("lv2-synth.wav"), fromClap, frames).largestDifference, 0.01);
}

// The benchmark's heavy synthesiser setting, the voice alone on both inputs: six notes held from the
// first frame by MIDI note-ons, harmonics and chorus by their ports. The CLAP render lets the notes
// go at the end of the input, which reaches the output (lined up) a latency earlier: the frames
// before that are the same samples, at every block length.
TEST_F(Lv2Murmex, EqualsItsClapBuildWithHeldNotesAtAnyBlockLength)
{
    const size_t frames = 22050;
    writeWav("voice.wav", {syllables(frames, 7, 3.0)});
    ToolRun result = renderClap("clap.wav", {"--modulator", path("voice.wav"), "--notes", "48,52,55,59,62,66", "--program", "0",
                                             "--set", "harmonics=1", "--set", "chorus=1"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const AudioData fromClap = readWav("clap.wav");
    const size_t held = frames - 512 - 128;

    for (const auto& block : kBlockLengths) {
        SCOPED_TRACE(describe(block));
        std::vector<std::string> options = {"-i", path("voice.wav"), "-c", "1:audio_in_1", "-c", "1:audio_in_2",
                                            "-p", "harmonics:1", "-p", "chorus:1"};
        options.insert(options.end(), block.begin(), block.end());
        for (const char* note : {"48", "52", "55", "59", "62", "66"})
            options.insert(options.end(), {"-n", note});
        result = renderLv2("lv2.wav", options);
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        const AudioData fromLv2 = readWav("lv2.wav");
        const Comparison same = compare(fromLv2, fromClap, held);
        std::printf("[ figure   ] held notes, LV2 %s: largest difference from CLAP %g\n", describe(block).c_str(),
                    same.largestDifference);
        EXPECT_EQ(same.largestDifference, 0.0);
        EXPECT_GT(same.energy, 1.0);                          // the chord, vocoded
        EXPECT_NE(fromLv2.channels[0], fromLv2.channels[1]); // the chorus widens it
    }
}

// Each factory preset, applied by lilv from its port values, sounds as choosing that program in
// the CLAP build: a chord over the voice in synth mode, the same voice as carrier and voice
// where a program is in input mode.
TEST_F(Lv2Murmex, EachPresetSoundsAsTheClapProgram)
{
    const size_t frames = 16384;
    writeWav("voice.wav", {syllables(frames, 8, 3.0)});
    const size_t held = frames - 512 - 128;
    std::vector<AudioData> renders;
    for (int program = 0; program < 10; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        std::vector<std::string> options = {"-i", path("voice.wav"), "-c", "1:audio_in_1", "-c", "1:audio_in_2", "--preset",
                                            std::string(kMurmexUri) + ":preset" + std::to_string(program + 1)};
        for (const char* note : {"48", "55", "63"})
            options.insert(options.end(), {"-n", note});
        ToolRun result = renderLv2("lv2.wav", options);
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        result = renderClap("clap.wav", {"--modulator", path("voice.wav"), "--notes", "48,55,63", "--program", std::to_string(program)});
        ASSERT_EQ(result.exitCode, 0) << result.errorText;
        renders.push_back(readWav("lv2.wav"));
        const Comparison same = compare(renders.back(), readWav("clap.wav"), held);
        EXPECT_EQ(same.largestDifference, 0.0);
        EXPECT_GT(same.energy, 0.1);
    }
    // The presets are not all one sound, so the comparisons above tell them apart.
    EXPECT_GT(compare(renders[0], renders[1], held).largestDifference, 0.01);
    EXPECT_GT(compare(renders[0], renders[2], held).largestDifference, 0.01);
}

// A MIDI program change in the first block selects the program, and the host's ports, unchanged
// at their defaults on every later block, do not undo it: the output is the CLAP build's with that
// program chosen, over all the blocks of the render.
TEST_F(Lv2Murmex, ProgramChangeIsNotUndoneByUnchangedPorts)
{
    const size_t frames = 16384;
    writeWav("voice.wav", {syllables(frames, 11, 3.0)});
    const size_t held = frames - 512 - 128;
    ToolRun result = renderLv2("lv2.wav", {"-i", path("voice.wav"), "-c", "1:audio_in_1", "-c", "1:audio_in_2", "-b", "64",
                                           "--program-change", "2", "-n", "48", "-n", "55", "-n", "63"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    result = renderClap("clap.wav", {"--modulator", path("voice.wav"), "--notes", "48,55,63", "--program", "2"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const Comparison same = compare(readWav("lv2.wav"), readWav("clap.wav"), held);
    EXPECT_EQ(same.largestDifference, 0.0);
    EXPECT_GT(same.energy, 0.1);
    result = renderClap("clap-0.wav", {"--modulator", path("voice.wav"), "--notes", "48,55,63", "--program", "0"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_GT(compare(readWav("lv2.wav"), readWav("clap-0.wav"), held).largestDifference, 0.01);
}

// A state saved by the framework's LV2 client (tests/fixtures/lv2-framework-client-state: program 0
// with five values changed, input mode among them) restores to the CLAP build's sound with the
// same values; without it the plug-in sounds otherwise.
TEST_F(Lv2Murmex, StateSavedByTheFrameworkClientRestoresTheSameSound)
{
    const size_t frames = 22050;
    writeWav("in.wav", {saw(frames, 110.0), syllables(frames, 9, 4.0)});
    ToolRun result = renderLv2("lv2.wav", {"-i", path("in.wav"), "--state", MURMEX_LV2_STATE_FIXTURE});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    result = renderClap("clap.wav", {"--input", path("in.wav"), "--set", "volume=0.8", "--set", "vocoderband03=0.9", "--set",
                                     "enveloperelease=0.65", "--set", "chorus=1"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const Comparison same = compare(readWav("lv2.wav"), readWav("clap.wav"), frames);
    EXPECT_EQ(same.largestDifference, 0.0);
    EXPECT_GT(same.energy, 1.0);

    result = renderClap("clap-plain.wav", {"--input", path("in.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_GT(compare(readWav("lv2.wav"), readWav("clap-plain.wav"), frames).largestDifference, 0.01);
}

// The plug-in's own state is the processor's bytes: saved after ports set one way, it restores the
// same sound into a new instance whose ports were never set, with the saved port values taken out
// of the state so only the bytes can carry the sound.
TEST_F(Lv2Murmex, OwnStateRestoresTheSoundWithoutThePortValues)
{
    const size_t frames = 22050;
    writeWav("in.wav", {saw(frames, 110.0), syllables(frames, 10, 4.0)});
    const std::string saved = path("saved");
    ToolRun result = renderLv2("first.wav", {"-i", path("in.wav"), "-p", "inputmode:1", "-p", "vocoderband05:0.05", "-p", "chorus:1",
                                             "--save-state", saved});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;

    std::ifstream in(saved + "/state.ttl");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto portsStart = text.find("lv2:port [");
    const auto stateStart = text.find("state:state [");
    ASSERT_NE(portsStart, std::string::npos) << text;
    ASSERT_NE(stateStart, std::string::npos) << text;
    ASSERT_LT(portsStart, stateStart) << text;
    std::ofstream(saved + "/state.ttl", std::ios::trunc) << text.substr(0, portsStart) << text.substr(stateStart);

    // The first render started from the new instance too, so the restored one must equal it.
    result = renderLv2("second.wav", {"-i", path("in.wav"), "--state", saved});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    const Comparison same = compare(readWav("second.wav"), readWav("first.wav"), frames);
    EXPECT_EQ(same.largestDifference, 0.0);
    EXPECT_GT(same.energy, 1.0);
    result = renderLv2("plain.wav", {"-i", path("in.wav"), "-p", "inputmode:1"});
    ASSERT_EQ(result.exitCode, 0) << result.errorText;
    EXPECT_GT(compare(readWav("second.wav"), readWav("plain.wav"), frames).largestDifference, 0.01);
}
#endif

} // namespace
