// murmex-render run as a program, on files made here: what it writes in each mode, how it lines
// the output up with the input, how it refuses bad input, and how a saved state reproduces a render.
#include "AudioFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

namespace fs = std::filesystem;
using murmex::render::AudioData;

namespace {

constexpr double kRateHz = 48000.0;
constexpr size_t kFrames = 48000;       // one second of input
constexpr size_t kVoiceOnsetFrame = 24000; // the modulator is silent before this frame

struct ToolRun {
    int exitCode = -1;
    std::string errorText;
};

std::vector<float> saw(size_t frames, double hz, float amplitude)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(static_cast<double>(i) * hz / kRateHz, 1.0);
        out[i] = amplitude * static_cast<float>(2.0 * phase - 1.0);
    }
    return out;
}

// Silence, then a fixed-seed noise burst: a voice-like modulator with a sharp, known onset.
std::vector<float> burst(size_t frames, size_t onset, float amplitude, uint32_t seed = 12345)
{
    std::vector<float> out(frames, 0.0f);
    for (size_t i = onset; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
}

// First frame above 10 % of the peak.
long onsetFrame(const std::vector<float>& x)
{
    const float threshold = 0.1f * peak(x);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/murmex-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        writeWav("carrier.wav", {saw(kFrames, 110.0, 0.5f)});
        writeWav("voice.wav", {burst(kFrames, kVoiceOnsetFrame, 0.3f)});
        writeWav("stereo.wav", {saw(kFrames, 110.0, 0.5f), burst(kFrames, kVoiceOnsetFrame, 0.3f)});
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void writeWav(const std::string& name, const std::vector<std::vector<float>>& channels, double rateHz = kRateHz)
    {
        std::string temp, error;
        ASSERT_TRUE(murmex::render::writeAudioFileTemp(path(name), channels, rateHz, temp, error)) << error;
        ASSERT_TRUE(murmex::render::commitFile(temp, path(name), error)) << error;
    }

    AudioData readWav(const std::string& name) const
    {
        AudioData data;
        std::string error;
        EXPECT_TRUE(murmex::render::readAudioFile(path(name), data, error)) << error;
        return data;
    }

    ToolRun render(std::vector<std::string> args) const
    {
        args.insert(args.begin(), MURMEX_RENDER_PATH);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string errorFile = (dir_ / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        ToolRun run;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        posix_spawn_file_actions_destroy(&actions);
        std::ifstream in(errorFile);
        std::stringstream text;
        text << in.rdbuf();
        run.errorText = text.str();
        fs::remove(errorFile);
        return run;
    }

    // Names in the folder other than the inputs this fixture wrote.
    std::vector<std::string> strayFiles(const std::vector<std::string>& expected) const
    {
        std::vector<std::string> stray;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const auto name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end())
                stray.push_back(name);
        }
        return stray;
    }

    fs::path dir_;
};

// Output of a render in either mode: as long as the input plus a short tail, silent while the
// modulator is, loud once it speaks, and starting where the voice starts (the plug-in's latency
// taken out; left in, the onset would come about 512 frames late).
void expectVocodedAndAligned(const AudioData& out, const std::string& label)
{
    SCOPED_TRACE(label);
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.sampleRateHz, kRateHz);
    EXPECT_GE(out.frames(), kFrames);
    EXPECT_LE(out.frames(), kFrames + static_cast<size_t>(kRateHz)); // tail under a second
    const auto& left = out.channels[0];
    EXPECT_GT(rms(left, kVoiceOnsetFrame + 4800, kFrames), 1e-3) << "not silent while the voice speaks";
    EXPECT_LT(rms(left, 0, kVoiceOnsetFrame - 1024), 1e-4) << "silent while the voice is";
    const long onset = onsetFrame(left);
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(kVoiceOnsetFrame), 256.0) << "output not lined up with the input";
}

TEST_F(RenderTool, InputModeRenderIsVocodedAlignedAndQuietOnAPipe)
{
    const ToolRun run = render({"--carrier", path("carrier.wav"), "--modulator", path("voice.wav"), "-o", path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText, "") << "no progress bar or chatter when stderr is not a terminal";
    expectVocodedAndAligned(readWav("out.wav"), "input mode");
}

TEST_F(RenderTool, SynthModeRenderWithAChordIsVocodedAndAligned)
{
    for (const uint32_t block : {64u, 512u}) {
        const ToolRun run = render({"--modulator", path("voice.wav"), "--notes", "48,55,60", "--block", std::to_string(block),
                                "-o", path("synth.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        expectVocodedAndAligned(readWav("synth.wav"), "synth mode, block " + std::to_string(block));
    }
}

TEST_F(RenderTool, WithTheChorusOnTheTailEndsWhenTheMusicDoes)
{
    // The chorus leaves a tiny constant offset after the music; the tail must not run to the cap.
    const ToolRun run = render({"--modulator", path("voice.wav"), "--notes", "48,55,60", "--set", "chorus=1", "--stats",
                                "-o", path("chorus.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto out = readWav("chorus.wav");
    EXPECT_LE(out.frames(), kFrames + static_cast<size_t>(kRateHz)); // tail under a second, not 30 s
    const auto at = run.errorText.find("tail ");
    ASSERT_NE(at, std::string::npos) << run.errorText;
    const double tailSeconds = std::stod(run.errorText.substr(at + 5));
    EXPECT_NEAR(tailSeconds, static_cast<double>(out.frames() - kFrames) / kRateHz, 0.001) << "the tail kept is the one reported";
    EXPECT_LT(tailSeconds, 1.0);
}

// A plug-in whose output never falls silent would run to the 30 s cap: --max-tail stops the tail
// sooner, at the input's end for 0.
TEST_F(RenderTool, MaxTailCutsATailShort)
{
    for (const double seconds : {0.0, 0.25}) {
        const ToolRun run = render({"--modulator", path("voice.wav"), "--notes", "48,55", "--set", "chorus=1", "--max-tail",
                                    std::to_string(seconds), "-o", path("tail.wav")});
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const AudioData out = readWav("tail.wav");
        EXPECT_GE(out.frames(), kFrames) << seconds << " s";
        EXPECT_LE(out.frames(), kFrames + static_cast<size_t>(seconds * kRateHz) + 512) << seconds << " s";
    }
}

TEST_F(RenderTool, NotesFromAMidiFilePlayLikeHeldNotes)
{
    // Format 0, 96 ticks per quarter: note 50 on at tick 0 and never released within the file.
    const unsigned char midi[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                  'M', 'T', 'r', 'k', 0, 0, 0, 8, 0x00, 0x90, 50, 100, 0x00, 0xFF, 0x2F, 0x00};
    std::ofstream(path("note.mid"), std::ios::binary).write(reinterpret_cast<const char*>(midi), sizeof(midi));
    const ToolRun fromFile = render({"--modulator", path("voice.wav"), "--midi", path("note.mid"), "-o", path("midi.wav")});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.errorText;
    ASSERT_EQ(render({"--modulator", path("voice.wav"), "--notes", "50", "-o", path("held.wav")}).exitCode, 0);
    auto a = readWav("midi.wav").channels[0];
    auto b = readWav("held.wav").channels[0];
    // --notes releases at the input's end; before that the two renders must agree sample for sample.
    a.resize(kFrames - 1024);
    b.resize(kFrames - 1024);
    EXPECT_EQ(a, b);
    EXPECT_GT(peak(a), 0.01f);
}

TEST_F(RenderTool, TheThreeWaysOfGivingTheCarrierRenderTheSameAudio)
{
    ASSERT_EQ(render({"--carrier", path("carrier.wav"), "--modulator", path("voice.wav"), "-o", path("a.wav")}).exitCode, 0);
    ASSERT_EQ(render({"--input", path("stereo.wav"), "-o", path("b.wav")}).exitCode, 0);
    // Carrier on the side-chain: the renderer switches "sidechain" on, so the side-chain's right
    // channel (the same saw) replaces the main left input.
    const ToolRun sidechain = render({"--modulator", path("voice.wav"), "--sidechain", path("carrier.wav"), "-o", path("c.wav")});
    ASSERT_EQ(sidechain.exitCode, 0) << sidechain.errorText;
    const auto a = readWav("a.wav"), b = readWav("b.wav"), c = readWav("c.wav");
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_GT(peak(a.channels[0]), 0.01f);
}

TEST_F(RenderTool, ReportedLatencyIsRemovedExactlyForAnyBlockSize)
{
    // The reference plug-in delays by exactly the latency it reports, so a compensating host
    // gives back the input sample for sample, with nothing added at either end.
    const AudioData in = readWav("stereo.wav");
    for (const char* latency : {"0", "1", "300", "512", "1000"}) {
        for (const char* block : {"1", "128", "512", "4096"}) {
            SCOPED_TRACE(std::string("latency ") + latency + ", block " + block);
            const ToolRun run = render({"--plugin", MURMEX_PASSTHROUGH_PATH, "--input", path("stereo.wav"), "--set",
                                    std::string("latency=") + latency, "--block", block, "-o", path("pass.wav")});
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            EXPECT_EQ(readWav("pass.wav").channels, in.channels);
        }
    }
}

TEST_F(RenderTool, SavedStateReproducesTheSameAudio)
{
    // Program 2 ("C Noise Speech") with two edits, saved; then rendered again from the state alone.
    const ToolRun first = render({"--modulator", path("voice.wav"), "--notes", "48,55", "--program", "2", "--set",
                              "volume=0.3", "--set", "enveloperelease=0.9", "--save-state", path("s.state"), "-o",
                              path("first.wav")});
    ASSERT_EQ(first.exitCode, 0) << first.errorText;
    ASSERT_TRUE(fs::exists(path("s.state")));
    const ToolRun second = render({"--modulator", path("voice.wav"), "--notes", "48,55", "--state", path("s.state"), "-o",
                               path("second.wav")});
    ASSERT_EQ(second.exitCode, 0) << second.errorText;
    const ToolRun plain = render({"--modulator", path("voice.wav"), "--notes", "48,55", "-o", path("plain.wav")});
    ASSERT_EQ(plain.exitCode, 0) << plain.errorText;

    const auto a = readWav("first.wav"), b = readWav("second.wav"), c = readWav("plain.wav");
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_NE(a.channels, c.channels) << "the program and the edits must have changed the sound";
    EXPECT_GT(peak(a.channels[0]), 0.001f);
}

TEST_F(RenderTool, ProgramsAreChosenByNumberOrByName)
{
    ASSERT_EQ(render({"--modulator", path("voice.wav"), "--notes", "50", "--program", "2", "-o", path("n.wav")}).exitCode, 0);
    ASSERT_EQ(render({"--modulator", path("voice.wav"), "--notes", "50", "--program", "c noise speech", "-o", path("m.wav")}).exitCode, 0);
    ASSERT_EQ(render({"--modulator", path("voice.wav"), "--notes", "50", "--program", "A Voice Robot 1", "-o", path("z.wav")}).exitCode, 0);
    EXPECT_EQ(readWav("n.wav").channels, readWav("m.wav").channels);
    EXPECT_NE(readWav("n.wav").channels, readWav("z.wav").channels);
}

TEST_F(RenderTool, BadInputGetsOneLineNonZeroExitAndNoOutputFile)
{
    std::ofstream(path("text.wav")) << "this is not audio\n";
    std::ofstream(path("text.mid")) << "this is not MIDI\n";
    std::ofstream(path("text.clap")) << "this is not a plug-in\n";
    writeWav("voice44.wav", {burst(kFrames, kVoiceOnsetFrame, 0.3f)}, 44100.0);
    const std::vector<std::string> inputs = {"carrier.wav", "voice.wav", "stereo.wav", "text.wav", "text.mid",
                                             "text.clap", "voice44.wav"};
    const std::string voice = path("voice.wav");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"missing file", {"--modulator", path("nothere.wav"), "--notes", "60"}, "cannot read"},
        {"unreadable file", {"--modulator", path("text.wav"), "--notes", "60"}, "cannot read"},
        {"rate mismatch", {"--carrier", path("carrier.wav"), "--modulator", path("voice44.wav")}, "sample-rate mismatch"},
        {"unknown parameter", {"--modulator", voice, "--notes", "60", "--set", "volumee=0.5"}, "unknown parameter ID 'volumee'"},
        {"value above 1", {"--modulator", voice, "--notes", "60", "--set", "volume=1.5"}, "outside 0..1"},
        {"value below 0", {"--modulator", voice, "--notes", "60", "--set", "chorus=-0.1"}, "outside 0..1"},
        {"value not a number", {"--modulator", voice, "--notes", "60", "--set", "volume=loud"}, "not a number"},
        {"program too high", {"--modulator", voice, "--notes", "60", "--program", "10"}, "out of range 0..9"},
        {"program negative", {"--modulator", voice, "--notes", "60", "--program", "-1"}, "out of range 0..9"},
        {"unknown program", {"--modulator", voice, "--notes", "60", "--program", "Z Nothing"}, "unknown program"},
        {"plug-in missing", {"--modulator", voice, "--notes", "60", "--plugin", path("none.clap")}, "cannot load plug-in"},
        {"plug-in not a library", {"--modulator", voice, "--notes", "60", "--plugin", path("text.clap")}, "cannot load plug-in"},
        {"state missing", {"--modulator", voice, "--notes", "60", "--state", path("none.state")}, "cannot read state file"},
        {"MIDI file damaged", {"--modulator", voice, "--midi", path("text.mid")}, "cannot read MIDI file"},
        {"no notes in synth mode", {"--modulator", voice}, "synth mode needs notes"},
        {"note out of range", {"--modulator", voice, "--notes", "60,128"}, "--notes"},
        {"mono file as --input", {"--input", voice}, "needs a stereo file"},
        {"tail over the cap", {"--modulator", voice, "--notes", "60", "--max-tail", "31"}, "--max-tail"},
        {"tail not a number", {"--modulator", voice, "--notes", "60", "--max-tail", "long"}, "--max-tail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto args = c.args;
        args.insert(args.end(), {"-o", path("out.wav"), "--save-state", path("out.state"), "--spectrogram", path("out.png")});
        const ToolRun run = render(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << run.errorText;
        EXPECT_EQ(run.errorText.rfind("murmex-render: ", 0), 0u) << run.errorText;
        EXPECT_EQ(strayFiles(inputs), std::vector<std::string>{}) << "no output, state, picture or temporary file";
    }
}

TEST_F(RenderTool, SpectrogramIsAPngPictureOfTheResult)
{
    const ToolRun run = render({"--input", path("stereo.wav"), "-o", path("out.flac"), "--spectrogram", path("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    std::ifstream picture(path("out.png"), std::ios::binary);
    char signature[8] = {};
    picture.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_GT(fs::file_size(path("out.png")), 10000u);
    EXPECT_EQ(readWav("out.flac").frames() >= kFrames, true);
}

} // namespace
