// murmex-compare: the side-by-side benchmark. Renders one stereo file (carrier left, modulator
// right) through Murmex in input mode, as a CLAP plug-in with murmex-render and as an LV2 plug-in
// with murmex-lv2-render, and through the Debian LV2 vocoders with murmex-lv2-render too, all at
// the same block size, several times in turn; prints the CPU seconds each plug-in spent on
// processing, the realtime factor and each one's cost relative to Murmex on the same host, as
// medians. Every output is checked to be neither silent nor a copy of the input, and Murmex's LV2
// output is compared with its CLAP output.
//
// What a plug-in is charged: murmex-lv2-render times the LV2 plug-ins' run() calls alone (thread CPU
// time of a loop that holds little else), so every LV2 row is measured by one host in one way;
// murmex-render times the CLAP plug-ins' process calls alone (the monotonic clock around each call:
// a thread-CPU clock read is a system call as long as a block's processing). The pass-through rows
// show what each host's timed calls cost with a plug-in that only copies.
#include "AudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using murmex::render::AudioData;

constexpr const char* kCalfVocoder = "http://calf.sourceforge.net/plugins/Vocoder";
constexpr const char* kMdaVocoder = "http://drobilla.net/plugins/mda/Vocoder";
constexpr const char* kLv2PassThrough = "urn:quorvane:murmex:passthrough";
constexpr const char* kMurmexLv2 = "https://quorvane.example/plugins/murmex";

// Output checks: louder than this RMS (about -60 dBFS) is not silent; a least-squares fit of the
// output by any scaled, shifted input channel leaving less than this share of its energy is a copy.
constexpr double kSilentRms = 1e-3;
constexpr double kCopyResidualShare = 0.05;
constexpr size_t kMaxCopyLagFrames = 1024;
constexpr double kCopyCheckSeconds = 0.5;
// Murmex's LV2 and CLAP outputs may differ by rounding at most (about -120 dBFS); they are expected
// to be identical.
constexpr double kFormatDifferenceLimit = 1e-6;

struct Config {
    std::string pluginPath;
    std::string lv2Path;
    std::string renderPath;
    std::string lv2RenderPath;
    std::string inputPath;
    std::string modulatorPath; // optional: adds the synthesiser row
    std::string workDir;
    uint32_t blockFrames = 128;
    int repeats = 5;
};

struct Contender {
    std::string name;      // as printed
    std::string host;      // "clap" (process calls timed by murmex-render) or "lv2" (run() calls timed)
    bool isReference;      // the pass-through itself
    std::vector<std::string> args;
    std::string output;
    std::vector<double> cpuSeconds;       // the whole process, per round
    std::vector<double> pluginSeconds; // the plug-in's calls alone, per round
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "murmex-compare: %s\n", message.c_str());
    std::exit(1);
}

// Runs a program with its standard output discarded and its standard error in errorFile (or
// discarded); the child's user plus system CPU seconds.
double runMeasured(const std::vector<std::string>& args, const std::string& lv2Path, const std::string& errorFile = {})
{
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LV2_PATH=", 9) != 0)
            environment.emplace_back(*e);
    environment.push_back("LV2_PATH=" + lv2Path);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.empty() ? "/dev/null" : errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        fail("cannot start " + args[0] + " (is it installed? scripts/setup installs it)");
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const auto& arg : args)
            command += arg + " ";
        fail("this run failed (" + (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                                          : "signal " + std::to_string(WTERMSIG(status)))
             + "): " + command);
    }
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename... Values>
std::string formatted(const char* format, Values... values)
{
    char text[128];
    std::snprintf(text, sizeof(text), format, values...);
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double rms(const std::vector<float>& x)
{
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, x.size())));
}

// Smallest share of the output excerpt's energy left after the best fit g·input[t - lag].
double copyResidualShare(const std::vector<float>& out, const std::vector<float>& in, size_t start, size_t length)
{
    double outEnergy = 0.0;
    for (size_t i = start; i < start + length; ++i)
        outEnergy += static_cast<double>(out[i]) * out[i];
    if (outEnergy <= 0.0)
        return 0.0;
    double best = 1.0;
    for (size_t lag = 0; lag <= kMaxCopyLagFrames && lag <= start; ++lag) {
        double cross = 0.0;
        double inEnergy = 0.0;
        for (size_t i = start; i < start + length; ++i) {
            const double x = in[i - lag];
            cross += x * out[i];
            inEnergy += x * x;
        }
        if (inEnergy > 0.0)
            best = std::min(best, 1.0 - cross * cross / (inEnergy * outEnergy));
    }
    return best;
}

// "ok", or what is wrong with the output.
std::string checkOutput(const std::string& path, const AudioData& input)
{
    AudioData out;
    std::string error;
    if (!murmex::render::readAudioFile(path, out, error))
        return error;
    if (out.frames() < input.frames() / 2)
        return "too short";
    const double level = rms(out.channels[0]);
    if (level < kSilentRms)
        return "silent";
    const auto length = static_cast<size_t>(kCopyCheckSeconds * input.sampleRateHz);
    const size_t start = std::min(input.frames(), out.frames()) / 2;
    if (start + length > std::min(input.frames(), out.frames()))
        return "too short to check";
    for (size_t c = 0; c < input.channels.size(); ++c)
        if (copyResidualShare(out.channels[0], input.channels[c], start, length) < kCopyResidualShare)
            return c == 0 ? "a copy of the carrier" : "a copy of the modulator";
    return "ok";
}

Config parseArgs(int argc, char** argv)
{
    Config config;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--render")
            config.renderPath = value();
        else if (arg == "--lv2-render")
            config.lv2RenderPath = value();
        else if (arg == "--plugin")
            config.pluginPath = value();
        else if (arg == "--lv2-path")
            config.lv2Path = value();
        else if (arg == "--input")
            config.inputPath = value();
        else if (arg == "--modulator")
            config.modulatorPath = value();
        else if (arg == "--work")
            config.workDir = value();
        else if (arg == "--block")
            config.blockFrames = static_cast<uint32_t>(std::stoul(value()));
        else if (arg == "--repeats")
            config.repeats = std::max(1, std::stoi(value()));
        else
            fail("unknown option " + arg);
    }
    if (config.renderPath.empty() || config.pluginPath.empty() || config.inputPath.empty() || config.workDir.empty()
        || config.lv2Path.empty() || config.lv2RenderPath.empty())
        fail("usage: murmex-compare --render murmex-render --lv2-render murmex-lv2-render --plugin Murmex.clap "
             "--lv2-path PATH --input in.wav "
             "--work DIR [--modulator mono.wav] [--block 128] [--repeats 5]");
    return config;
}

} // namespace

int main(int argc, char** argv)
{
    const Config config = parseArgs(argc, argv);
    AudioData input;
    std::string error;
    if (!murmex::render::readAudioFile(config.inputPath, input, error))
        fail(error);
    if (input.channels.size() != 2)
        fail("the input must be stereo: carrier left, modulator right");
    const double audioSeconds = static_cast<double>(input.frames()) / input.sampleRateHz;
    const std::string block = std::to_string(config.blockFrames);
    const std::string passThroughClap = config.renderPath.substr(0, config.renderPath.find_last_of('/') + 1) + "MurmexPassThrough.clap";

    const auto renderRun = [&](const std::string& plugin, const std::string& output) {
        return std::vector<std::string>{config.renderPath, "--plugin", plugin, "--input", config.inputPath,
                                        "--block", block, "--quiet", "-o", output};
    };
    const auto lv2Run = [&](const std::vector<std::string>& ports, const std::vector<std::string>& params,
                            const std::string& uri, const std::string& output, const std::string& inputPath = std::string()) {
        std::vector<std::string> args = {config.lv2RenderPath, "-b", block, "--stats", "-i",
                                         inputPath.empty() ? config.inputPath : inputPath, "-o", output};
        for (const auto& port : ports)
            args.insert(args.end(), {"-c", port});
        for (const auto& param : params)
            args.insert(args.end(), {param.find('=') != std::string::npos ? "-s" : "-p", param});
        args.push_back(uri);
        return args;
    };
    const std::string w = config.workDir + "/";
    // Calf: carrier on the main input, modulator on the side-chain; bands 1 = 12, 2 = 16.
    const std::vector<std::string> calfPorts = {"1:in_l", "1:in_r", "2:sidechain", "2:sidechain2"};
    // mda: both on its stereo input; mod_in 1 takes the modulator from the right; quality 0 = 8
    // bands, 1 = 16 (measured: the toggle's 1 costs about three times as much).
    const std::vector<std::string> mdaPorts = {"1:left_in", "2:right_in"};
    std::vector<Contender> contenders = {
        {"Murmex (input mode, CLAP)", "clap", false, renderRun(config.pluginPath, w + "murmex.wav"), w + "murmex.wav", {}, {}},
        {"Murmex LV2, input mode", "lv2", false, lv2Run({"1:audio_in_1", "2:audio_in_2"}, {"inputmode:1"}, kMurmexLv2, w + "murmex-lv2.wav"),
         w + "murmex-lv2.wav", {}, {}},
        {"Calf Vocoder, 12 bands", "lv2", false, lv2Run(calfPorts, {"bands:1"}, kCalfVocoder, w + "calf12.wav"), w + "calf12.wav", {}, {}},
        {"Calf Vocoder, 16 bands", "lv2", false, lv2Run(calfPorts, {"bands:2"}, kCalfVocoder, w + "calf16.wav"), w + "calf16.wav", {}, {}},
        {"mda Vocoder, 8 bands", "lv2", false, lv2Run(mdaPorts, {"mod_in:1", "quality:0"}, kMdaVocoder, w + "mda8.wav"), w + "mda8.wav", {}, {}},
        {"mda Vocoder, 16 bands", "lv2", false, lv2Run(mdaPorts, {"mod_in:1", "quality:1"}, kMdaVocoder, w + "mda16.wav"), w + "mda16.wav", {}, {}},
        {"pass-through (CLAP, murmex-render)", "clap", true, renderRun(passThroughClap, w + "pass-clap.wav"), w + "pass-clap.wav", {}, {}},
        {"pass-through (LV2, murmex-lv2-render)", "lv2", true, lv2Run({"1:in_l", "2:in_r"}, {}, kLv2PassThrough, w + "pass-lv2.wav"), w + "pass-lv2.wav", {}, {}},
    };

    // Murmex the way most people use it: its own six-voice synthesiser on the heaviest setting
    // (factory program 0, six notes held, harmonics 1, chorus on), the modulator alone as input.
    // No tail: the chorus's high-pass leaves a constant offset of about -90 dBFS that the renderer's
    // silence test would otherwise follow for its whole 30 s, so the run covers the input's 60 s
    // like the others.
    if (!config.modulatorPath.empty())
        contenders.insert(contenders.begin() + 1,
                          Contender{"Murmex synth mode, heavy", "clap", false,
                                    {config.renderPath, "--plugin", config.pluginPath, "--modulator", config.modulatorPath,
                                     "--notes", "48,52,55,59,62,66", "--program", "0", "--set", "harmonics=1", "--set",
                                     "chorus=1", "--block", block, "--max-tail", "0", "--quiet", "-o", w + "murmex-synth.wav"},
                                    w + "murmex-synth.wav", {}, {}});
    // The same setting through the LV2 build, charged like the other LV2 rows (the run() calls
    // alone): the notes as MIDI note-ons from the first frame, the speech on both inputs.
    if (!config.modulatorPath.empty()) {
        std::vector<std::string> args = lv2Run({"1:audio_in_1", "1:audio_in_2"}, {"harmonics:1", "chorus:1"}, kMurmexLv2,
                                               w + "murmex-lv2-synth.wav", config.modulatorPath);
        for (const char* note : {"48", "52", "55", "59", "62", "66"})
            args.insert(args.end() - 1, {"-n", note});
        contenders.insert(contenders.begin() + 3, Contender{"Murmex LV2, synth mode, heavy", "lv2", false, args,
                                                            w + "murmex-lv2-synth.wav", {}, {}});
    }

    // Each renderer times the plug-in's calls alone: murmex-render its process calls (the monotonic
    // clock around each), murmex-lv2-render its run() calls (thread CPU time over the whole run).
    const std::string statsFile = w + "stats.txt";
    for (auto& contender : contenders)
        if (contender.host == "clap")
            contender.args.push_back("--stats");
    const auto readStatsValue = [&](const std::string& label) {
        std::ifstream in(statsFile);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto at = text.find(label);
        if (at == std::string::npos)
            fail("no \"" + label + "\" in " + statsFile + ": " + text);
        return std::atof(text.c_str() + at + label.size());
    };

    std::fprintf(stderr, "murmex-compare: %.1f s of audio at %.0f Hz, block %u, %d rounds\n", audioSeconds,
                 input.sampleRateHz, config.blockFrames, config.repeats);
    // Round robin, so a slow spell on the shared machine touches every contender alike.
    for (int round = 0; round < config.repeats; ++round) {
        for (size_t i = 0; i < contenders.size(); ++i) {
            Contender& contender = contenders[i];
            const bool lv2 = contender.host == "lv2";
            contender.cpuSeconds.push_back(runMeasured(contender.args, config.lv2Path, statsFile));
            contender.pluginSeconds.push_back(readStatsValue(lv2 ? "run CPU " : "process time "));
        }
        std::fprintf(stderr, "  round %d of %d done\n", round + 1, config.repeats);
    }

    // Each row is set against Murmex in input mode on its own host.
    std::map<std::string, double> murmexCharged;
    for (const auto& contender : contenders)
        if (contender.name == "Murmex (input mode, CLAP)" || contender.name == "Murmex LV2, input mode")
            murmexCharged[contender.host] = median(contender.pluginSeconds);

    bool allOk = true;
    std::ostringstream table;
    table << "| Vocoder | Host | CPU s (median, whole process) | Plug-in s | Realtime factor | Cost relative to Murmex on the same host | Output check |\n";
    table << "|---|---|---|---|---|---|---|\n";
    char line[512];
    for (const auto& contender : contenders) {
        const double gross = median(contender.cpuSeconds);
        const std::string check = checkOutput(contender.output, input);
        const bool expectCopy = contender.isReference;
        const bool ok = expectCopy ? check.find("a copy of") == 0 : check == "ok";
        allOk = allOk && ok;
        const std::string hostName = contender.host == "clap" ? "murmex-render" : "murmex-lv2-render";
        const std::string checkText = check + (expectCopy ? (ok ? " (as it must be)" : " (WRONG: the check is blind)") : "");
        const double charged = median(contender.pluginSeconds);
        const double murmex = murmexCharged[contender.host];
        std::snprintf(line, sizeof(line), "| %s | %s | %.3f | %.4f | %.0f× | %s | %s |\n", contender.name.c_str(),
                      hostName.c_str(), gross, charged, charged > 0.0 ? audioSeconds / charged : 0.0,
                      contender.isReference || murmex <= 0.0 ? "—" : formatted("%.2f×", charged / murmex).c_str(),
                      checkText.c_str());
        table << line;
    }

    // Murmex's two formats, same input, settings and block size: the samples both cover.
    std::string formatCheck;
    {
        AudioData clap;
        AudioData lv2;
        if (!murmex::render::readAudioFile(w + "murmex.wav", clap, error) || !murmex::render::readAudioFile(w + "murmex-lv2.wav", lv2, error))
            fail(error);
        double largest = 0.0;
        size_t compared = 0;
        for (size_t c = 0; c < std::min(clap.channels.size(), lv2.channels.size()); ++c)
            for (size_t f = 0; f < std::min(clap.frames(), lv2.frames()); ++f, ++compared)
                largest = std::max(largest, std::fabs(static_cast<double>(clap.channels[c][f]) - lv2.channels[c][f]));
        const bool same = compared > 0 && largest <= kFormatDifferenceLimit;
        allOk = allOk && same;
        std::snprintf(line, sizeof(line), "\nMurmex LV2 against Murmex CLAP, input mode: %zu samples compared, largest difference %s%s.\n",
                      compared, largest == 0.0 ? "0 (identical)" : formatted("%.3g (%.1f dBFS)", largest, 20.0 * std::log10(largest)).c_str(),
                      same ? "" : ", MORE THAN ROUNDING");
        formatCheck = line;
    }
    table << formatCheck;
    std::printf("%.0f s of speech (modulator) and a three-saw chord (carrier) at %.0f Hz, block %u frames, "
                "median of %d rounds; plug-in time: LV2 rows, the run() calls' CPU time; CLAP rows, the process calls "
                "by the monotonic clock around each.\n\n%s",
                audioSeconds, input.sampleRateHz, config.blockFrames, config.repeats, table.str().c_str());
    std::ofstream(w + "results.md") << table.str();
    if (!allOk)
        fail("an output failed its check (see the table)");
    return 0;
}
