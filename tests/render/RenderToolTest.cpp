// murmex-render run as a program, on files made here: what it writes in each mode, how it lines
// the output up with the input, how it refuses bad input, and how a saved state reproduces a render.
#include "AudioFile.h"
#include "ProgramBank.h"
#include "src/core/ParameterTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that the tool
// and the helper programs run with the test's own environment, PATH included.
extern char** environ;

namespace fs = std::filesystem;
using murmex::render::AudioData;
using murmex::render::lowerExtension;

namespace {

constexpr double kRateHz = 48000.0;
constexpr size_t kFrames = 48000;       // one second of input
// Half a second in. The alignment checks measure the output's onset against this frame, so the
// voice files and expectVocodedAndAligned have to share it.
constexpr size_t kVoiceOnsetFrame = 24000; // the modulator is silent before this frame

// What one program run left behind. exitCode stays -1 if the program could not be started and is
// 128 if it ended without a normal exit, so neither case can pass for success.
struct ToolRun {
    int exitCode = -1;
    std::string errorText;
    std::string outputText;
};

// Rising ramp from -amplitude to just below +amplitude, starting at its lowest point.
std::vector<float> saw(size_t frames, double hz, float amplitude)
{
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i) {
        // The phase comes from the frame index, not from a running sum, so rounding does not build
        // up. At 110 Hz a period is about 436.4 frames, and fmod keeps the fraction where that
        // does not come out even.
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
        // Unsigned arithmetic wraps at 32 bits by definition, so the same seed gives the same
        // noise on every run and platform.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, fit a float exactly. Divided by 8388608 and lowered by 1
        // they span -1 up to just under 1.
        out[i] = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// Largest absolute sample, or 0 for an empty channel.
float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// Root mean square over the frames from up to but not including to; the range must lie inside x.
// The sum is kept in double, and an empty range gives 0 because the divisor is at least 1.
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
    // A threshold relative to the peak finds the onset at any output level. In a silent channel it
    // is 0, no sample lies strictly above it, and the result is -1.
    const float threshold = 0.1f * peak(x);
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return static_cast<long>(i);
    return -1;
}

// GoogleTest builds a new fixture for each test, so each one works in its own temporary folder
// with freshly written inputs, and no test sees another's files.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/murmex-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        writeWav("carrier.wav", {saw(kFrames, 110.0, 0.5f)});
        writeWav("voice.wav", {burst(kFrames, kVoiceOnsetFrame, 0.3f)});
        // Carrier on the left and modulator on the right, the layout that --input takes; the
        // samples match those of carrier.wav and voice.wav.
        writeWav("stereo.wav", {saw(kFrames, 110.0, 0.5f), burst(kFrames, kVoiceOnsetFrame, 0.3f)});
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Returns void because the ASSERT macros need it. A failure here leaves only this helper, and
    // the calling test goes on.
    void writeWav(const std::string& name, const std::vector<std::vector<float>>& channels, double rateHz = kRateHz)
    {
        std::string temp, error;
        // The writer fills in temp with the name it wrote to, and commitFile then puts that file
        // at its final path. The order matters, since temp is empty before the first call.
        ASSERT_TRUE(murmex::render::writeAudioFileTemp(path(name), channels, rateHz, temp, error)) << error;
        ASSERT_TRUE(murmex::render::commitFile(temp, path(name), error)) << error;
    }

    // Uses EXPECT because a function that returns a value cannot use ASSERT. The reader is not
    // limited to WAV: tests also pass it FLAC names.
    AudioData readWav(const std::string& name) const
    {
        AudioData data;
        std::string error;
        EXPECT_TRUE(murmex::render::readAudioFile(path(name), data, error)) << error;
        return data;
    }

    // Takes the arguments by value so that the tool's path can go in front as argv[0], the place
    // from which run takes the program to start.
    ToolRun render(std::vector<std::string> args) const
    {
        args.insert(args.begin(), MURMEX_RENDER_PATH);
        return run(std::move(args));
    }

    // Runs a program (looked up on PATH) with its standard output and error captured.
    ToolRun run(std::vector<std::string> args) const
    {
        // These pointers lead into the strings of args, so args must not change until the program
        // has started. No shell is involved, so spaces and quotes in arguments need no escaping.
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string errorFile = (dir_ / "stderr.txt").string();
        const std::string outputFile = (dir_ / "stdout.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's output goes to files and not to pipes, so a talkative program cannot block
        // on a full pipe while waitpid waits for it. It also means that the tool's stderr is not a
        // terminal.
        posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ToolRun run;
        // posix_spawnp searches PATH only for a name without a slash, which is how sox, groff and
        // espeak-ng are found.
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        posix_spawn_file_actions_destroy(&actions);
        std::ifstream in(errorFile);
        std::stringstream text;
        text << in.rdbuf();
        run.errorText = text.str();
        // Both capture files are deleted before returning; otherwise strayFiles would report them
        // as leftovers of the tool.
        fs::remove(errorFile);
        std::ifstream out(outputFile);
        std::stringstream outText;
        outText << out.rdbuf();
        run.outputText = outText.str();
        fs::remove(outputFile);
        return run;
    }

    // The plug-in's own program bank, from the state a render saves: the state's XML text.
    std::string pluginBankXml() const
    {
        // The bank is obtained by saving the state of a short render with no program or parameter
        // options. It leaves bank.state and bank.wav in the folder, which a later strayFiles call
        // would have to expect.
        const ToolRun saved = render({"--modulator", path("voice.wav"), "--notes", "50", "--save-state", path("bank.state"),
                                      "-o", path("bank.wav")});
        EXPECT_EQ(saved.exitCode, 0) << saved.errorText;
        std::ifstream stateFile(path("bank.state"), std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> state((std::istreambuf_iterator<char>(stateFile)), std::istreambuf_iterator<char>());
        std::string xml;
        EXPECT_TRUE(murmex::render::unpackStateXml(state, xml));
        return xml;
    }

    // Names in the folder other than the inputs this fixture wrote.
    std::vector<std::string> strayFiles(const std::vector<std::string>& expected) const
    {
        // Looks at the top level of the folder only, and the order of the names is whatever the
        // file system gives. Callers therefore compare with an empty list.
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
    // Puts the label into each failure message below, since several tests and block sizes share
    // these checks. An ASSERT here ends only this function, not the test that called it.
    SCOPED_TRACE(label);
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.sampleRateHz, kRateHz);
    EXPECT_GE(out.frames(), kFrames);
    EXPECT_LE(out.frames(), kFrames + static_cast<size_t>(kRateHz)); // tail under a second
    const auto& left = out.channels[0];
    // Measures frames 28800 to 48000, starting 100 ms after the onset so that the attack does not
    // pull the level down.
    EXPECT_GT(rms(left, kVoiceOnsetFrame + 4800, kFrames), 1e-3) << "not silent while the voice speaks";
    // Stops 1024 frames before the onset, so a slight spread of the voice to earlier frames does
    // not count as noise.
    EXPECT_LT(rms(left, 0, kVoiceOnsetFrame - 1024), 1e-4) << "silent while the voice is";
    // A silent output gives -1, which is 24001 frames away from the onset and fails too. The
    // tolerance of 256 frames is half of the 512 that uncorrected latency would add.
    const long onset = onsetFrame(left);
    EXPECT_NEAR(static_cast<double>(onset), static_cast<double>(kVoiceOnsetFrame), 256.0) << "output not lined up with the input";
}

TEST_F(RenderTool, InputModeRenderIsVocodedAlignedAndQuietOnAPipe)
{
    const ToolRun run = render({"--carrier", path("carrier.wav"), "--modulator", path("voice.wav"), "-o", path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    // run sends stderr to a file, so the tool must see that it has no terminal and print nothing
    // at all on success.
    EXPECT_EQ(run.errorText, "") << "no progress bar or chatter when stderr is not a terminal";
    expectVocodedAndAligned(readWav("out.wav"), "input mode");
}

TEST_F(RenderTool, SynthModeRenderWithAChordIsVocodedAndAligned)
{
    // The small and the large block must both give an aligned result, so the latency correction
    // may not depend on how the input is cut up.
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
    // --stats writes to stderr, so the figure is looked for in errorText and not in outputText.
    const auto at = run.errorText.find("tail ");
    ASSERT_NE(at, std::string::npos) << run.errorText;
    // Skips the five characters of "tail "; stod then reads the number and ignores the text behind
    // it.
    const double tailSeconds = std::stod(run.errorText.substr(at + 5));
    // The tolerance of 0.001 s is 48 frames, enough for a figure rounded to milliseconds.
    EXPECT_NEAR(tailSeconds, static_cast<double>(out.frames() - kFrames) / kRateHz, 0.001) << "the tail kept is the one reported";
    EXPECT_LT(tailSeconds, 1.0);
}

// A plug-in whose output never falls silent would run to the 30 s cap: --max-tail stops the tail
// sooner, at the input's end for 0.
TEST_F(RenderTool, MaxTailCutsATailShort)
{
    // At 0 the file may have at most 48512 frames, and at 0.25 at most 60512: the input, the
    // allowed tail and 512 frames of slack.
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
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(path("note.mid"), std::ios::binary).write(reinterpret_cast<const char*>(midi), sizeof(midi));
    const ToolRun fromFile = render({"--modulator", path("voice.wav"), "--midi", path("note.mid"), "-o", path("midi.wav")});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.errorText;
    ASSERT_EQ(render({"--modulator", path("voice.wav"), "--notes", "50", "-o", path("held.wav")}).exitCode, 0);
    auto a = readWav("midi.wav").channels[0];
    auto b = readWav("held.wav").channels[0];
    // --notes releases at the input's end; before that the two renders must agree sample for sample.
    a.resize(kFrames - 1024);
    // Both renders are cut to 46976 frames, which leaves out the release and a margin before it.
    // They must have the same length for the vector comparison to hold.
    b.resize(kFrames - 1024);
    EXPECT_EQ(a, b);
    // Two silent renders would also be equal, so this makes sure that there was something to
    // compare.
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
    // The first render is the reference for the other two. The comparison covers length and every
    // sample, so even a different tail would fail it.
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
    // The pairs cover a latency of zero and latencies shorter than, equal to and longer than a
    // block. With a latency of 1000 and blocks of one frame, for example, the delay spans 1000
    // blocks.
    for (const char* latency : {"0", "1", "300", "512", "1000"}) {
        for (const char* block : {"1", "128", "512", "4096"}) {
            SCOPED_TRACE(std::string("latency ") + latency + ", block " + block);
            const ToolRun run = render({"--plugin", MURMEX_PASSTHROUGH_PATH, "--input", path("stereo.wav"), "--set",
                                    std::string("latency=") + latency, "--block", block, "-o", path("pass.wav")});
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            // Vector equality includes the length, so a single frame lost at the start or added at
            // the end fails as surely as a changed sample.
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
    // No --program or --set here: whatever sets this sound apart from the default has to come out
    // of the state file.
    const ToolRun second = render({"--modulator", path("voice.wav"), "--notes", "48,55", "--state", path("s.state"), "-o",
                               path("second.wav")});
    ASSERT_EQ(second.exitCode, 0) << second.errorText;
    // The control render, with the same voice and notes but neither state nor edits. Without it
    // the test would pass even if the options had no effect.
    const ToolRun plain = render({"--modulator", path("voice.wav"), "--notes", "48,55", "-o", path("plain.wav")});
    ASSERT_EQ(plain.exitCode, 0) << plain.errorText;

    const auto a = readWav("first.wav"), b = readWav("second.wav"), c = readWav("plain.wav");
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_NE(a.channels, c.channels) << "the program and the edits must have changed the sound";
    EXPECT_GT(peak(a.channels[0]), 0.001f);
}

// The name in the second render is in lower case, so the match must ignore case. The third render
// uses another program to show that the choice changes the sound.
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
    // The same burst marked as 44100 Hz. Paired with the 48000 Hz carrier it triggers the rate
    // mismatch.
    writeWav("voice44.wav", {burst(kFrames, kVoiceOnsetFrame, 0.3f)}, 44100.0);
    // Every file that may be in the folder during the cases, both the fixture's and those written
    // just above. A file added to this test has to be named here too.
    const std::vector<std::string> inputs = {"carrier.wav", "voice.wav", "stereo.wav", "text.wav", "text.mid",
                                             "text.clap", "voice44.wav"};
    const std::string voice = path("voice.wav");
    // One refusal: a label for the trace, the arguments without any outputs, and a piece of text
    // that the error message must contain.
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
        {"peak above full scale", {"--modulator", voice, "--notes", "60", "--normalize", "3"}, "--normalize takes"},
        {"normalize not a number", {"--modulator", voice, "--notes", "60", "--normalize", "loud"}, "--normalize takes"},
        {"gain and normalize", {"--modulator", voice, "--notes", "60", "--gain", "-3", "--normalize", "-1"}, "either --gain or --normalize"},
        {"gain beyond its range", {"--modulator", voice, "--notes", "60", "--gain", "100"}, "--gain takes"},
        {"odd sample depth", {"--modulator", voice, "--notes", "60", "--bits", "20"}, "--bits takes 16, 24 or 32"},
        {"list format without a list", {"--modulator", voice, "--notes", "60", "--format", "man"}, "--format goes with"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto args = c.args;
        // Every case asks for all three kinds of output, so a refusal that comes after one of them
        // was written would show up as a stray file.
        args.insert(args.end(), {"-o", path("out.wav"), "--save-state", path("out.state"), "--spectrogram", path("out.png")});
        const ToolRun run = render(args);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.errorText.find(c.message), std::string::npos) << run.errorText;
        // Exactly one newline means exactly one line, with no second message or usage text after
        // it.
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << run.errorText;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(run.errorText.rfind("murmex-render: ", 0), 0u) << run.errorText;
        // The folder is shared by all cases, so this has to hold after each one; a leftover would
        // make the following cases fail as well.
        EXPECT_EQ(strayFiles(inputs), std::vector<std::string>{}) << "no output, state, picture or temporary file";
    }
}

TEST_F(RenderTool, SpectrogramIsAPngPictureOfTheResult)
{
    const ToolRun run = render({"--input", path("stereo.wav"), "-o", path("out.flac"), "--spectrogram", path("out.png")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    std::ifstream picture(path("out.png"), std::ios::binary);
    // Zero-filled, so a picture shorter than eight bytes fails the comparison instead of reading
    // unset memory.
    char signature[8] = {};
    picture.read(signature, 8);
    // The fixed eight bytes that open every PNG file. The escape \x89 ends before the P because P
    // is not a hex digit.
    EXPECT_EQ(std::string(signature, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A signature alone would pass the check above; the size rules out an empty or cut-off
    // picture.
    EXPECT_GT(fs::file_size(path("out.png")), 10000u);
    EXPECT_EQ(readWav("out.flac").frames() >= kFrames, true);
}

// ---- the output's level, its bytes and the lists --------------------------------------------

std::string bytesOf(const std::string& file)
{
    // Binary mode keeps line endings as they are. A file that cannot be opened gives an empty
    // string, so callers also check the size or look for known text.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The size is the one stored in the file: the content only, without the eight-byte header or the
// pad byte.
struct Chunk {
    std::string id;
    uint32_t size;
};

// The top-level chunks of a RIFF (WAV, little-endian) or FORM (AIFF, big-endian) file.
std::vector<Chunk> chunksOf(const std::string& file)
{
    const std::string bytes = bytesOf(file);
    const bool bigEndian = bytes.compare(0, 4, "FORM") == 0;
    // Puts four bytes together in the file's own order. The bytes 12 00 00 00 (hex) in a WAV file
    // and 00 00 00 12 in an AIFF file both give 18.
    const auto word = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const auto byte = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]));
            value |= byte << (bigEndian ? 8 * (3 - i) : 8 * i);
        }
        return value;
    };
    std::vector<Chunk> chunks;
    // The first 12 bytes are the outer ID, its size and the form type. The walk goes on while a
    // full eight-byte chunk header is left.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = word(at + 4);
        chunks.push_back({bytes.substr(at, 4), size});
        // Chunks start on even offsets, so an odd size is followed by a pad byte that the size
        // does not count. A chunk of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1u);
    }
    return chunks;
}

std::string dbfsText(double linear)
{
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(linear));
    return text;
}

// Counts over all channels. A sample of exactly 1 or -1 does not count, as it is still at full
// scale.
size_t samplesBeyondFullScale(const AudioData& data)
{
    size_t count = 0;
    for (const auto& channel : data.channels)
        count += static_cast<size_t>(std::count_if(channel.begin(), channel.end(), [](float v) { return std::fabs(v) > 1.0f; }));
    return count;
}

float peakOf(const AudioData& data)
{
    float p = 0.0f;
    for (const auto& channel : data.channels)
        p = std::max(p, peak(channel));
    return p;
}

// The README's example: a sentence from espeak-ng peaking at -1.7 dBFS, the chord 48,55,60 and
// program 0. Its render peaks well above full scale.
TEST_F(RenderTool, AnIntegerFileThatWouldClipTheRenderGetsAWarningWithThePeak)
{
    const ToolRun spoken = run({"espeak-ng", "-s", "140", "-w", path("spoken.wav"), "The quick brown fox jumps over the lazy dog."});
    ASSERT_EQ(spoken.exitCode, 0) << "espeak-ng (scripts/setup installs it): " << spoken.errorText;
    AudioData voice = readWav("spoken.wav");
    // Brings the peak to 10^(-1.7/20), about 0.822. A voice that peaks at 0.5 is multiplied by
    // about 1.64.
    const float scale = static_cast<float>(std::pow(10.0, -1.7 / 20.0)) / peakOf(voice);
    for (auto& channel : voice.channels)
        for (float& v : channel)
            v *= scale;
    // Written at the rate espeak-ng used, because the fixture's default of 48000 Hz could play the
    // speech at another speed.
    writeWav("speech.wav", voice.channels, voice.sampleRateHz);
    const std::vector<std::string> example = {"--modulator", path("speech.wav"), "--notes", "48,55,60", "--program", "0"};
    const auto withArgs = [&](std::vector<std::string> more) {
        auto args = example;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };

    // The float render keeps samples beyond full scale, so its peak and its count of such samples
    // are what the warnings of the integer renders are checked against.
    const ToolRun floatRun = render(withArgs({"-o", path("float.wav"), "--stats"}));
    ASSERT_EQ(floatRun.exitCode, 0) << floatRun.errorText;
    const AudioData kept = readWav("float.wav");
    const float renderPeak = peakOf(kept);
    const size_t beyond = samplesBeyondFullScale(kept);
    // An ASSERT, because a render that stays within full scale would give no case below a reason
    // to warn.
    ASSERT_GT(renderPeak, 1.0f) << "the example is meant to go beyond full scale";
    EXPECT_EQ(floatRun.errorText.find("warning"), std::string::npos) << "a float WAV keeps every sample: " << floatRun.errorText;
    EXPECT_NE(floatRun.errorText.find("peak " + dbfsText(renderPeak)), std::string::npos) << "--stats gives the peak: " << floatRun.errorText;

    struct Case {
        std::vector<std::string> args;
        bool warns;
    };
    // Warnings are due where samples are stored as integers: FLAC, and WAV or AIFF at 16 or 24
    // bits. AIFF without --bits and 32-bit WAV expect none, nor does FLAC once --normalize or
    // --gain has lowered the level.
    const std::vector<Case> cases = {
        {{"-o", path("x.flac")}, true},
        {{"-o", path("x16.flac"), "--bits", "16"}, true},
        {{"-o", path("x24.wav"), "--bits", "24"}, true},
        {{"-o", path("x16.aiff"), "--bits", "16"}, true},
        {{"-o", path("x.aiff")}, false},
        {{"-o", path("x32.wav"), "--bits", "32"}, false},
        {{"-o", path("n.flac"), "--normalize", "-1"}, false},
        {{"-o", path("quiet.flac"), "--gain", "-20"}, false},
    };
    for (const auto& c : cases) {
        // args[0] is "-o" and args[1] the file; an option and its value follow only in some cases,
        // hence the size check.
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] + " " + c.args[3] : std::string()));
        const ToolRun run = render(withArgs(c.args));
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        if (!c.warns) {
            EXPECT_EQ(run.errorText, "");
            continue;
        }
        EXPECT_EQ(std::count(run.errorText.begin(), run.errorText.end(), '\n'), 1) << run.errorText;
        EXPECT_EQ(run.errorText.rfind("murmex-render: warning: ", 0), 0u) << run.errorText;
        EXPECT_NE(run.errorText.find(dbfsText(renderPeak)), std::string::npos) << run.errorText;
        // The space in front stops a count such as 123 from matching inside 5123.
        EXPECT_NE(run.errorText.find(" " + std::to_string(beyond) + " samples"), std::string::npos) << run.errorText;
    }
}

TEST_F(RenderTool, NormalizeSetsThePeakAndGainScalesTheWholeRender)
{
    const std::vector<std::string> synth = {"--modulator", path("voice.wav"), "--notes", "48,55,60"};
    const auto with = [&](std::vector<std::string> more) {
        auto args = synth;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Rendered without level options, this is the copy that each scaled render below is compared
    // with.
    ASSERT_EQ(render(with({"-o", path("plain.wav")})).exitCode, 0);
    const AudioData plain = readWav("plain.wav");
    ASSERT_GT(peakOf(plain), 0.01f);

    // The same render scaled by a known factor, sample for sample.
    const auto expectScaledCopy = [&](const AudioData& out, double factor) {
        ASSERT_EQ(out.channels.size(), plain.channels.size());
        // Keeps only the largest error, so a wrong factor gives one failure and not one for every
        // sample.
        double largestError = 0.0;
        for (size_t c = 0; c < plain.channels.size(); ++c) {
            ASSERT_EQ(out.channels[c].size(), plain.channels[c].size());
            for (size_t f = 0; f < plain.channels[c].size(); ++f)
                largestError = std::max(largestError, std::fabs(out.channels[c][f] - plain.channels[c][f] * factor));
        }
        // Leaves room for float rounding and for 24-bit steps of about 1.2e-7 in the FLAC files.
        // Rounding to 16 bits can be off by about 1.5e-5, which is already too much.
        EXPECT_LT(largestError, 1e-5);
    };
    for (const double target : {-1.0, -0.1, -12.0, -40.0}) {
        for (const char* name : {"n.wav", "n.flac"}) {
            SCOPED_TRACE(std::string(name) + " normalized to " + std::to_string(target));
            const ToolRun run = render(with({"-o", path(name), "--normalize", std::to_string(target)}));
            ASSERT_EQ(run.exitCode, 0) << run.errorText;
            const AudioData out = readWav(name);
            EXPECT_NEAR(20.0 * std::log10(peakOf(out)), target, 0.01);
            // The factor is the target level divided by the plain peak. For -12 dB and a plain
            // peak of 0.5 that is 0.251 / 0.5, about 0.50.
            expectScaledCopy(out, std::pow(10.0, target / 20.0) / peakOf(plain));
        }
    }
    // The factors are about 0.50, 1 and 2.99. The output is a float WAV, so a result raised beyond
    // full scale is still compared without clipping.
    for (const double gainDb : {-6.0, 0.0, 9.5}) {
        SCOPED_TRACE("gain " + std::to_string(gainDb));
        const ToolRun run = render(with({"-o", path("g.wav"), "--gain", std::to_string(gainDb)}));
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        expectScaledCopy(readWav("g.wav"), std::pow(10.0, gainDb / 20.0));
    }
}

// Scaling to a target divides by the peak, which is zero here. The tool has to mention the
// silence, exit with 0 and write the samples unscaled.
TEST_F(RenderTool, NormalizingASilentRenderLeavesItSilent)
{
    writeWav("silence.wav", {std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)});
    const ToolRun run = render({"--plugin", MURMEX_PASSTHROUGH_PATH, "--input", path("silence.wav"), "--normalize", "-1",
                                "-o", path("out.wav")});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_NE(run.errorText.find("silent"), std::string::npos) << run.errorText;
    const AudioData out = readWav("out.wav");
    // NaN is unequal to everything, itself included, so zero samples multiplied by an infinite
    // gain would fail here.
    EXPECT_EQ(out.channels, (std::vector<std::vector<float>>{std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, 0.0f)}))
        << "no gain from a peak of zero";
}

TEST_F(RenderTool, TheSameCommandWritesTheSameBytesWithNoTimeStamp)
{
    struct Case {
        const char* name;
        std::vector<std::string> more;
    };
    const std::vector<Case> cases = {
        {"a.wav", {}}, {"a24.wav", {"--bits", "24"}}, {"a16.wav", {"--bits", "16"}}, {"a.aiff", {}}, {"a.flac", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"--modulator", path("voice.wav"), "--notes", "48,55,60"};
        args.insert(args.end(), c.more.begin(), c.more.end());
        args.insert(args.end(), {"-o", path(std::string("first-") + c.name)});
        ASSERT_EQ(render(args).exitCode, 0);
        // The output path was added last, so replacing the last argument changes the file name and
        // leaves the rest of the command as it was.
        args.back() = path(std::string("second-") + c.name);
        ASSERT_EQ(render(args).exitCode, 0);
        const std::string first = bytesOf(path(std::string("first-") + c.name));
        // Two empty or missing files would compare as equal, so the size is checked first.
        ASSERT_GT(first.size(), 1000u);
        // Compared inside EXPECT_TRUE so that a failure prints the short message and not two whole
        // binary files.
        EXPECT_TRUE(first == bytesOf(path(std::string("second-") + c.name))) << "the two renders differ";
        // A PEAK chunk carries the time of writing: two renders a second apart would differ.
        if (lowerExtension(c.name) != "flac") {
            // FLAC is left out because its container is not made of RIFF or FORM chunks, and
            // chunksOf would read nonsense from it.
            for (const Chunk& chunk : chunksOf(path(std::string("first-") + c.name)))
                EXPECT_NE(chunk.id, "PEAK");
        }
    }
    // The float WAV's layout: an 18-byte fmt chunk (IEEE float with its cbSize), fact, data.
    const auto chunks = chunksOf(path("first-a.wav"));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].id, "fmt ");
    // 16 bytes of format fields and the two-byte cbSize.
    EXPECT_EQ(chunks[0].size, 18u);
    EXPECT_EQ(chunks[1].id, "fact");
    EXPECT_EQ(chunks[2].id, "data");
    // Two channels of four bytes each make a frame of eight bytes.
    EXPECT_EQ(chunks[2].size % 8u, 0u) << "whole stereo float frames";
}

TEST_F(RenderTool, SoxReadsTheWavFilesWithoutAWarning)
{
    // Below full scale: sox rightly warns about samples it clips when it reads a louder float file.
    const std::vector<std::string> synth = {"--modulator", path("voice.wav"), "--notes", "48,55", "--normalize", "-1"};
    // Only the first element spells out std::pair; the loop's list takes its type from that one,
    // and the others convert to it.
    for (const auto& [bits, name] : {std::pair{"32", "float.wav"}, {"24", "int24.wav"}, {"16", "int16.wav"}}) {
        auto args = synth;
        args.insert(args.end(), {"--bits", bits, "-o", path(name)});
        ASSERT_EQ(render(args).exitCode, 0) << name;
    }
    struct Case {
        const char* name;
        const char* encoding;
        size_t channels;
    };
    // voice.wav is the fixture's mono float file, written by the same code.
    for (const Case& c : {Case{"voice.wav", "32-bit Floating Point PCM", 1}, Case{"float.wav", "32-bit Floating Point PCM", 2},
                          Case{"int24.wav", "24-bit Signed Integer PCM", 2}, Case{"int16.wav", "16-bit Signed Integer PCM", 2}}) {
        SCOPED_TRACE(c.name);
        // This form prints only what the file's header says, on standard output.
        const ToolRun info = run({"sox", "--i", path(c.name)});
        ASSERT_EQ(info.exitCode, 0) << info.errorText;
        EXPECT_EQ(info.errorText, "");
        EXPECT_NE(info.outputText.find(c.encoding), std::string::npos) << info.outputText;
        EXPECT_NE(info.outputText.find("Channels       : " + std::to_string(c.channels)), std::string::npos) << info.outputText;
        // Reads the file to its end without writing audio. sox prints these statistics on stderr,
        // which is why the checks look in errorText.
        const ToolRun stat = run({"sox", path(c.name), "-n", "stat"});
        ASSERT_EQ(stat.exitCode, 0) << stat.errorText;
        EXPECT_EQ(stat.errorText.find("WARN"), std::string::npos) << stat.errorText;
        EXPECT_NE(stat.errorText.find("Samples read:"), std::string::npos) << stat.errorText;
        // sox counts the samples of all channels together, so a stereo file of 48000 frames is
        // reported as 96000.
        const std::string expectedSamples = std::to_string(readWav(c.name).frames() * c.channels);
        EXPECT_NE(stat.errorText.find(expectedSamples), std::string::npos) << "sox reads every sample: " << stat.errorText;
    }
}

TEST_F(RenderTool, FloatFilesKeepSamplesBeyondFullScaleExactly)
{
    // 3.5, -2.25 and 8 would be clipped and 1e-30 rounded to zero if the samples passed through an
    // integer format on the way.
    const std::vector<float> values = {0.0f, 0.5f, -1.0f, 3.5f, -2.25f, 1e-30f, 8.0f, -0.0f};
    for (size_t channelCount : {1u, 2u, 3u}) {
        SCOPED_TRACE(std::to_string(channelCount) + " channels");
        std::vector<std::vector<float>> channels;
        for (size_t c = 0; c < channelCount; ++c) {
            channels.push_back(values);
            // Each channel starts one value further on, so channels that were swapped or
            // interleaved wrongly would not match.
            std::rotate(channels.back().begin(), channels.back().begin() + static_cast<long>(c), channels.back().end());
        }
        writeWav("loud.wav", channels);
        const AudioData back = readWav("loud.wav");
        // Bits are not compared: 0.0 and -0.0 count as equal, so the sign of zero is not tested.
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.sampleRateHz, kRateHz);
    }
    std::string temp, error;
    // The last argument asks for 32-bit samples, which the writer must refuse for a .flac name
    // with a reason in error.
    EXPECT_FALSE(murmex::render::writeAudioFileTemp(path("deep.flac"), {values}, kRateHz, temp, error, 32));
    EXPECT_NE(error.find("FLAC holds 16 or 24-bit samples"), std::string::npos) << error;
    // loud.wav is the one file this test adds, so a temporary file left by the refused FLAC would
    // show up here.
    EXPECT_EQ(strayFiles({"carrier.wav", "voice.wav", "stereo.wav", "loud.wav"}), std::vector<std::string>{});
}

// A newline at the end of the text does not add an empty last line, so the callers' line counts
// are exact.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST_F(RenderTool, ListParametersPrintsEveryRowOfTheParameterTable)
{
    const ToolRun run = render({"--list-parameters"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    EXPECT_EQ(run.errorText, "");
    const auto lines = linesOf(run.outputText);
    // One header line and one row per parameter. The ASSERT also keeps the indexing below within
    // bounds.
    ASSERT_EQ(lines.size(), static_cast<size_t>(murmex::kNumParameters) + 1) << run.outputText;
    EXPECT_EQ(lines[0].rfind("ID", 0), 0u) << "a header line first";
    for (int i = 0; i < murmex::kNumParameters; ++i) {
        const auto& info = murmex::kParameterTable[static_cast<size_t>(i)];
        SCOPED_TRACE(info.id);
        std::istringstream row(lines[static_cast<size_t>(i) + 1]);
        std::string id, name, defaultText, description;
        // The first three columns hold no spaces, so >> can split them. std::ws then drops the
        // padding, and getline takes the description with its spaces.
        row >> id >> name >> defaultText >> std::ws;
        std::getline(row, description);
        EXPECT_EQ(id, info.id);
        EXPECT_EQ(name, info.name);
        // Allows only the last few bits of a float to differ, so the listing has to print enough
        // digits to give the default back.
        EXPECT_FLOAT_EQ(std::stof(defaultText), info.defaultValue);
        EXPECT_EQ(description, info.description);
    }
}

TEST_F(RenderTool, ListProgramsPrintsThePluginsProgramsOrThoseOfAState)
{
    std::string xml = pluginBankXml();
    std::vector<std::string> names = murmex::render::programNames(xml);
    // Slot 3 is renamed further down, so the number of names is checked before anything is
    // indexed.
    ASSERT_EQ(names.size(), 10u);

    const auto expectListed = [&](const ToolRun& run, const std::vector<std::string>& expected) {
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        const auto lines = linesOf(run.outputText);
        ASSERT_EQ(lines.size(), expected.size() + 1) << run.outputText;
        // Row 0 is the heading, so slot n stands on line n + 1, written as the number, two spaces
        // and the name.
        for (size_t slot = 0; slot < expected.size(); ++slot)
            EXPECT_EQ(lines[slot + 1], std::to_string(slot) + "  " + expected[slot]);
    };
    expectListed(render({"--list-programs"}), names);

    // A state whose program 3 was renamed lists that name.
    const std::string from = "programname=\"" + names[3] + "\"";
    const auto at = xml.find(from);
    ASSERT_NE(at, std::string::npos);
    // Edits the XML text directly, and only where the old name first occurs. The new name has a
    // different length, so the state is packed again as a whole and not patched in place.
    xml.replace(at, from.size(), "programname=\"My Own Speech\"");
    const auto packed = murmex::render::packStateXml(xml);
    std::ofstream(path("mine.state"), std::ios::binary).write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    names[3] = "My Own Speech";
    expectListed(render({"--list-programs", "--state", path("mine.state")}), names);
}

TEST_F(RenderTool, TheManPageListsEveryParameterAndProgram)
{
    const std::string page = bytesOf(MURMEX_RENDER_MAN_PATH);
    ASSERT_NE(page.find(".TH MURMEX-RENDER 1"), std::string::npos);
    EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder left unfilled";
    // The roff text with its minus signs as plain hyphens, as a reader sees it.
    std::string readable = page;
    // Each pass removes one backslash and leaves the hyphen, so "\-\-notes" becomes "--notes" and
    // the loop ends once none are left.
    for (size_t at; (at = readable.find("\\-")) != std::string::npos;)
        readable.erase(at, 1);
    size_t from = readable.find(".SH PARAMETERS");
    ASSERT_NE(from, std::string::npos);
    for (const auto& info : murmex::kParameterTable) {
        SCOPED_TRACE(info.id);
        // Each search starts at the entry found before, so a parameter that comes too early in the
        // page is not found. The newline after the ID stops it from matching a longer ID that
        // begins the same way.
        from = readable.find(std::string(".TP\n.B ") + info.id + "\n", from);
        ASSERT_NE(from, std::string::npos) << "missing, or out of the table's order";
        // The ".TP", its newline and ".B " are seven characters, so from + 7 is the start of the
        // ID. The next newline ends that line, and the entry's text begins right after it.
        const size_t text = readable.find('\n', from + 7) + 1;
        const std::string entry = readable.substr(text, readable.find('\n', text) - text);
        char defaultText[32];
        // %g drops trailing zeros, so a default of 0.5 must read "Default 0.5" and one of 1
        // "Default 1".
        std::snprintf(defaultText, sizeof defaultText, "Default %g", static_cast<double>(info.defaultValue));
        EXPECT_EQ(entry.rfind(defaultText, 0), 0u) << entry;
        EXPECT_NE(entry.find(info.description), std::string::npos) << entry;
    }
    from = readable.find(".SH PROGRAMS");
    ASSERT_NE(from, std::string::npos);
    const std::vector<std::string> factory = murmex::render::programNames(pluginBankXml());
    ASSERT_EQ(factory.size(), 10u);
    // Number and name are matched together, so a name under the wrong slot fails. Unlike the
    // parameters, the search position does not move on, so the order of the entries is not tested.
    for (size_t slot = 0; slot < factory.size(); ++slot)
        EXPECT_NE(readable.find(".B " + std::to_string(slot) + "\n" + factory[slot] + "\n", from), std::string::npos) << factory[slot];

    // Formats the page with all warnings switched on and the formatted output suppressed, so
    // anything on stderr is a complaint about the page.
    const ToolRun groff = run({"groff", "-man", "-ww", "-z", MURMEX_RENDER_MAN_PATH});
    EXPECT_EQ(groff.exitCode, 0);
    EXPECT_EQ(groff.errorText, "") << "roff warnings";
}

} // namespace
