// murmex-render: renders audio files through a CLAP plug-in (Murmex by default) on the command line.
#include "AudioFile.h"
#include "Listings.h"
#include "MidiFile.h"
#include "OutputLevel.h"
#include "PresetList.h"
#include "ProgramBank.h"
#include "RenderSession.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this; runProgram passes it on so that the child gets
// the same environment.
extern char** environ;

namespace {

using namespace murmex::render;

constexpr uint32_t kDefaultBlockFrames = 512;
// The upper limit that --block accepts.
constexpr uint32_t kMaxBlockFrames = 16384;
// The progress bar appears only for renders longer than this much audio.
constexpr double kProgressMinSeconds = 1.0;
// Characters between the brackets of the bar.
constexpr int kProgressWidth = 40;
// What --gain and --normalize accept.
constexpr double kMinGainDb = -120.0, kMaxGainDb = 60.0;
// The ceiling of 0 dBFS keeps a normalized peak from being aimed beyond full scale.
constexpr double kMinNormalizeDbfs = -120.0, kMaxNormalizeDbfs = 0.0;

// Limits and defaults are typed out in this text, so a change to kDefaultBlockFrames, to the
// --gain and --normalize ranges or to kMaxTailSeconds has to be repeated here.
constexpr const char* kUsage = R"(usage: murmex-render [--plugin PATH] -o OUT [inputs] [options]

Synth mode (Murmex's own synthesiser is the carrier, played by notes):
  --modulator FILE      the voice, fed to both main input channels
  --notes N,N,...       MIDI note numbers held for the whole file (60 = middle C)
  --midi FILE           a standard MIDI file to play instead
Input mode (an external carrier; sets "inputmode" to 1):
  --carrier FILE        the carrier, fed to the left main input
  --modulator FILE      the voice, fed to the right main input
  --input FILE          one stereo file instead: carrier left, modulator right
  --sidechain FILE      send FILE to the side-chain input; without --carrier or --input
                        the carrier is taken from it (sets "sidechain" to 1)
Options:
  -o, --output FILE     the result (.wav, .flac, .aiff or .ogg), lined up with the input;
                        WAV and AIFF are 32-bit float, FLAC 24-bit, unless --bits says otherwise
  --bits 16|24|32       sample depth of a WAV, AIFF or FLAC file (32 is float; FLAC: 16 or 24)
  --gain DB             scale the whole render by DB decibels (-120..60)
  --normalize DBFS      scale the whole render so that its peak is DBFS (-120..0, e.g. -1)
  --plugin PATH         the .clap to load (default: Murmex.clap from the build folder,
                        <prefix>/lib/clap beside this program, ~/.clap, /usr/local/lib/clap
                        or /usr/lib/clap, the first found)
  --program N|NAME      factory or stored program 0-9, or its name ("C Noise Speech";
                        the names: --list-programs)
  --set ID=VALUE        set a parameter by its ID to a value in 0..1 (repeatable; the IDs:
                        --list-parameters)
  --state FILE          load the plug-in's state from FILE first
  --save-state FILE     write the plug-in's state, as set up for this render, to FILE
  --block N             frames per process call (default 512)
  --max-tail SECONDS    render at most this long after the input ends (0..30, default 30)
  --spectrogram PNG     also draw a spectrogram of the result (needs sox)
  --quiet               no progress bar
  --stats               print the peak, latency, tail and processing time when done
  --list-parameters     print every parameter: ID, name, default and what it does
  --list-programs       print the program numbers and names (those of --state FILE if given)
  --format text|man     how the lists are printed (default text; man: roff for the man page)
  --list-presets        print what a CLAP host's preset browser shows of the plug-in
                        (its load keys, names and flags) and exit
  --version             print the program's version
  -h, --help            this text
Audio files may be WAV, FLAC, AIFF or OGG at any sample rate; all inputs must share one rate.
A fixed-point output (FLAC, 16 or 24-bit WAV or AIFF) that would clip gets a warning with its peak.
)";

// The command line after parsing. An empty string means that the option was not given; a has...
// flag stands beside an option whose default value could also be a real choice, such as a gain of
// 0 dB.
struct Options {
    std::string pluginPath;
    std::string output;
    std::string modulator, carrier, input, sidechain, midi;
    std::vector<int> notes;
    bool hasNotes = false;
    std::string program;
    // Kept in command-line order; the true stored as the third member marks a setting as the
    // user's, where addInputs stores false for its own.
    std::vector<RenderRequest::Setting> settings;
    std::string stateIn, stateOut, spectrogram;
    uint32_t blockFrames = kDefaultBlockFrames;
    double maxTailSeconds = kMaxTailSeconds;
    bool quiet = false;
    bool stats = false;
    int bits = kDefaultBits;
    bool hasGain = false, hasNormalize = false;
    double gainDb = 0.0, normalizeDbfs = 0.0;
    bool listParameters = false, listPrograms = false, hasListingFormat = false;
    ListingFormat listingFormat = ListingFormat::text;
    bool listPresets = false;
};

// Ends the program with one line on stderr. Code 2 is used for errors in the command line and 1
// for failures while working. std::exit does not run the destructors of local objects, so any
// cleanup has to happen before the call, as PendingFiles::abandon does.
[[noreturn]] void fail(const std::string& message, int code = 1)
{
    std::fprintf(stderr, "murmex-render: %s\n", message.c_str());
    std::exit(code);
}

// Asks only whether stat succeeds, so a folder counts as existing too.
bool fileExists(const std::string& path)
{
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// The folder this program runs from, found at run time: no build or install path is compiled in,
// so the same binary works from the build folder, a package or a per-user install.
std::string programFolder()
{
    // readlink writes no terminating zero; the string is cut to the returned length below.
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    // Without a readable link the current folder stands in.
    if (length <= 0)
        return ".";
    path.resize(static_cast<size_t>(length));
    const auto slash = path.rfind('/');
    // "/opt/x/bin/murmex-render" gives "/opt/x/bin". A program directly in the root folder gives
    // "/" and not an empty string.
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Tries the candidates in order and returns the first that exists, so the order of the push_back
// calls is the search order.
std::string defaultPluginPath()
{
    const std::string folder = programFolder();
    std::vector<std::string> candidates;
    // In a build folder (<build>/tools/render/murmex-render) the plug-in built beside it comes
    // first; the CMake cache tells a build folder from any other folder two levels up.
    if (fileExists(folder + "/../../CMakeCache.txt"))
        candidates.push_back(folder + "/../../Murmex.clap");
    // Installed under a prefix: <prefix>/bin/murmex-render and <prefix>/lib/clap/Murmex.clap.
    candidates.push_back(folder + "/../lib/clap/Murmex.clap");
    // A std::string must not be built from a null pointer, so an unset HOME is replaced by an
    // empty text.
    candidates.push_back(std::string(std::getenv("HOME") != nullptr ? std::getenv("HOME") : "") + "/.clap/Murmex.clap");
    candidates.push_back("/usr/local/lib/clap/Murmex.clap");
    candidates.push_back("/usr/lib/clap/Murmex.clap");
    for (const auto& path : candidates) {
        if (!fileExists(path))
            continue;
        // Named without the "..": messages and the host's records show where it really is.
        char* resolved = realpath(path.c_str(), nullptr);
        // realpath allocates its result, so it is copied before being freed. When it fails, the
        // unresolved path is used, and free accepts the null pointer.
        const std::string result = resolved != nullptr ? resolved : path;
        std::free(resolved);
        return result;
    }
    // With no plug-in found, the last candidate is returned all the same, so that the later load
    // has a path to name in its error.
    return candidates.back();
}

// Splits at commas and accepts nothing but whole numbers: "48,55,60" gives three notes, while an
// empty text, "48,,55" and "48,x" end the program with a usage error.
std::vector<int> parseNotes(const std::string& text)
{
    std::vector<int> notes;
    size_t start = 0;
    // The <= lets a trailing comma be noticed: after "48," start equals the size, the item is
    // empty and is refused. After a proper last item start is size + 1 and the loop ends.
    while (start <= text.size()) {
        // find returns npos when no comma is left, and min turns that into the end of the text.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        char* end = nullptr;
        const long note = std::strtol(item.c_str(), &end, 10);
        // *end is the first character strtol did not use, so anything but the terminator means
        // extra text after the number.
        if (item.empty() || *end != '\0' || note < 0 || note > 127)
            fail("--notes takes MIDI note numbers 0..127 separated by commas, not '" + text + "'", 2);
        notes.push_back(static_cast<int>(note));
        start = comma + 1;
    }
    return notes;
}

// A number from text, within min..max, or a usage error naming the option.
double parseNumberOrFail(const std::string& option, const std::string& text, double min, double max, const char* unit)
{
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    // Written as a negated range test so that "nan", which strtod accepts, is refused: every
    // comparison with NaN is false.
    if (text.empty() || *end != '\0' || !(number >= min && number <= max)) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", min, max);
        fail(option + " takes " + unit + " from " + range + ", not '" + text + "'", 2);
    }
    return number;
}

ListingFormat parseListingFormat(const std::string& text)
{
    if (text == "text")
        return ListingFormat::text;
    if (text == "man")
        return ListingFormat::man;
    // fail does not return, so this path needs no return value.
    fail("--format takes text or man, not '" + text + "'", 2);
}

// What a render's options must satisfy together; listing needs none of it.
void checkRenderOptions(const Options& options)
{
    // This function runs only when nothing is to be listed, so a --format seen here has no listing
    // to apply to.
    if (options.hasListingFormat)
        fail("--format goes with --list-parameters or --list-programs", 2);
    if (options.output.empty())
        fail("no output file: give -o OUT.wav (see --help)", 2);
    if (!isWritableAudioExtension(options.output))
        fail("cannot write '" + options.output + "': use a .wav, .flac, .aiff or .ogg name", 2);
    // The depth is checked here, before any rendering, because it depends on the file type as well
    // as on the number.
    if (const std::string problem = bitsProblem(options.output, options.bits); !problem.empty())
        fail("cannot write '" + options.output + "': " + problem, 2);
    if (options.hasGain && options.hasNormalize)
        fail("give either --gain or --normalize, not both", 2);
    if (!options.input.empty() && (!options.carrier.empty() || !options.modulator.empty()))
        fail("give either --input or --carrier/--modulator, not both", 2);
    // The same three options decide the mode in addInputs; the two tests have to stay alike, or a
    // command line could pass here and be set up for the other mode.
    const bool inputMode = !options.carrier.empty() || !options.input.empty() || !options.sidechain.empty();
    if (inputMode && (options.hasNotes || !options.midi.empty()))
        fail("--notes and --midi play the synthesiser; they do not go with --carrier, --input or --sidechain", 2);
    if (options.hasNotes && !options.midi.empty())
        fail("give either --notes or --midi, not both", 2);
    // Past this point either --input or --modulator is present. addInputs relies on that when it
    // takes the first of its inputs.
    if (options.input.empty() && options.modulator.empty())
        fail("no modulator: give --modulator FILE (or --input with the modulator on the right)", 2);
    if (!inputMode && !options.hasNotes && options.midi.empty())
        fail("synth mode needs notes: give --notes 48,55,60 or --midi FILE (or a --carrier for input mode)", 2);
}

// Walks the arguments once, from left to right. A repeated option replaces its earlier value,
// except --set, which adds to a list. Checks on a single value happen on the spot; checks on
// combinations wait until every argument has been seen, so options may come in any order.
Options parseOptions(int argc, char** argv)
{
    Options options;
    // Takes i by reference and moves it onto the value, so the loop does not read the value as an
    // option. The value is not inspected, which lets "--gain -6" work although it begins with a
    // minus.
    const auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            fail(std::string(argv[i]) + " needs a value (see --help)", 2);
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("murmex-render %s\n", MURMEX_VERSION);
            std::exit(0);
        } else if (arg == "--list-presets") {
            options.listPresets = true;
        } else if (arg == "--plugin") {
            options.pluginPath = value(i);
        } else if (arg == "-o" || arg == "--output") {
            options.output = value(i);
        } else if (arg == "--modulator") {
            options.modulator = value(i);
        } else if (arg == "--carrier") {
            options.carrier = value(i);
        } else if (arg == "--input") {
            options.input = value(i);
        } else if (arg == "--sidechain") {
            options.sidechain = value(i);
        } else if (arg == "--notes") {
            options.notes = parseNotes(value(i));
            options.hasNotes = true;
        } else if (arg == "--midi") {
            options.midi = value(i);
        } else if (arg == "--program") {
            options.program = value(i);
            if (options.program.empty())
                fail("--program needs a number or a name", 2);
        } else if (arg == "--set") {
            const std::string setting = value(i);
            const auto equals = setting.find('=');
            // Splits at the first equals sign and refuses an empty ID. The value's text is passed
            // on without a check here.
            if (equals == std::string::npos || equals == 0)
                fail("--set takes ID=VALUE, not '" + setting + "'", 2);
            options.settings.push_back({setting.substr(0, equals), setting.substr(equals + 1), true});
        } else if (arg == "--state") {
            options.stateIn = value(i);
        } else if (arg == "--save-state") {
            options.stateOut = value(i);
        } else if (arg == "--max-tail") {
            const std::string text = value(i);
            char* end = nullptr;
            const double seconds = std::strtod(text.c_str(), &end);
            // The negated test refuses NaN as well as values outside the range.
            if (text.empty() || *end != '\0' || !(seconds >= 0.0 && seconds <= kMaxTailSeconds))
                fail("--max-tail takes seconds from 0 to " + std::to_string(int(kMaxTailSeconds)) + ", not '" + text + "'", 2);
            options.maxTailSeconds = seconds;
        } else if (arg == "--block") {
            const std::string text = value(i);
            char* end = nullptr;
            const long frames = std::strtol(text.c_str(), &end, 10);
            // The range is checked while the number is still a long, before it is narrowed to
            // uint32_t.
            if (text.empty() || *end != '\0' || frames < 1 || frames > static_cast<long>(kMaxBlockFrames))
                fail("--block takes a frame count from 1 to " + std::to_string(kMaxBlockFrames) + ", not '" + text + "'", 2);
            options.blockFrames = static_cast<uint32_t>(frames);
        } else if (arg == "--spectrogram") {
            options.spectrogram = value(i);
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "--bits") {
            const std::string text = value(i);
            if (text != "16" && text != "24" && text != "32")
                fail("--bits takes 16, 24 or 32, not '" + text + "'", 2);
            // The text is one of three known numbers by now, so atoi cannot fail.
            options.bits = std::atoi(text.c_str());
        } else if (arg == "--gain") {
            options.gainDb = parseNumberOrFail(arg, value(i), kMinGainDb, kMaxGainDb, "decibels");
            options.hasGain = true;
        } else if (arg == "--normalize") {
            options.normalizeDbfs = parseNumberOrFail(arg, value(i), kMinNormalizeDbfs, kMaxNormalizeDbfs, "a peak in dBFS");
            options.hasNormalize = true;
        } else if (arg == "--list-parameters") {
            options.listParameters = true;
        } else if (arg == "--list-programs") {
            options.listPrograms = true;
        } else if (arg == "--format") {
            options.listingFormat = parseListingFormat(value(i));
            options.hasListingFormat = true;
        } else {
            fail("unknown option '" + arg + "' (see --help)", 2);
        }
    }
    // A listing needs no output, modulator or notes, so the checks for a render are skipped.
    if (!options.listParameters && !options.listPrograms && !options.listPresets)
        checkRenderOptions(options);
    return options;
}

AudioData readAudioOrFail(const std::string& path)
{
    AudioData data;
    std::string error;
    if (!readAudioFile(path, data, error))
        fail(error);
    return data;
}

// Averages the channels, so the mix is never louder than the loudest one: 0.8 and 0.4 give 0.6.
// The scale is applied to each sample as it is added.
std::vector<float> monoMix(const AudioData& data)
{
    std::vector<float> mono(data.frames(), 0.0f);
    const float scale = 1.0f / static_cast<float>(data.channels.size());
    for (const auto& channel : data.channels)
        for (size_t f = 0; f < mono.size(); ++f)
            mono[f] += channel[f] * scale;
    return mono;
}

std::vector<uint8_t> readBytesOrFail(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        fail("cannot read state file '" + path + "': no such file or not readable");
    // The extra parentheses round the first argument keep the line from being read as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        fail("cannot read state file '" + path + "': read error");
    // An empty file opens and reads without an error, so it needs a test of its own.
    if (bytes.empty())
        fail("cannot read state file '" + path + "': the file is empty");
    return bytes;
}

// Runs a program and waits for it; its exit status, or -1 when it could not be started.
int runProgram(const std::vector<std::string>& args)
{
    // Holds pointers into args, which therefore has to stay unchanged until the program has been
    // started. posix_spawnp takes non-const pointers, hence the cast.
    std::vector<char*> argv;
    for (const auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Searches PATH and involves no shell, so spaces or quotes in file names need no escaping.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0)
        return -1;
    // A program ended by a signal has no exit status; 128 makes it count as a failure, distinct
    // from the -1 for not started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Maps the extension to the type name that sox knows. The type is passed explicitly, so sox need
// not judge it from the temporary file's name.
std::string soxTypeFor(const std::string& path)
{
    const std::string extension = lowerExtension(path);
    if (extension == "ogg")
        return "vorbis";
    if (extension == "aif")
        return "aiff";
    return extension;
}

// Draws a bar on stderr that overwrites itself through a carriage return. update may be called as
// often as the renderer likes, and finish ends the line; a disabled bar prints nothing.
class ProgressBar {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    void update(double fraction)
    {
        if (!enabled_)
            return;
        // fraction has to lie within 0..1: a larger one would make the count of dots below
        // negative, and it is converted to size_t.
        const int percent = static_cast<int>(fraction * 100.0);
        // Redraws only when the whole percentage changes, which limits a render to about a hundred
        // writes however small its blocks are.
        if (percent == shown_)
            return;
        shown_ = percent;
        // Integer division rounds down: 37 percent gives 37 * 40 / 100 = 14 marks and 26 dots.
        const int filled = percent * kProgressWidth / 100;
        std::fprintf(stderr, "\rrendering [%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kProgressWidth - filled), '.').c_str(), percent);
        // No newline is written, so the text is flushed to make it appear at once.
        std::fflush(stderr);
    }
    void finish()
    {
        // Without a drawn bar there is no line to end, so a quiet run gets no stray blank line.
        if (enabled_ && shown_ >= 0)
            std::fputs("\n", stderr);
        shown_ = -1;
    }

private:
    bool enabled_;
    // The last percentage drawn; -1 stands for none, so that 0 percent is drawn too.
    int shown_ = -1;
};

// --list-parameters and --list-programs: the plug-in's table and programs, nothing rendered.
int printListings(const Options& options)
{
    // Both listings are collected first and written in one go, so a state file that cannot be read
    // ends the run before anything is printed.
    std::string text;
    if (options.listParameters)
        text += parameterListing(options.listingFormat);
    if (options.listPrograms) {
        std::vector<std::string> names = factoryProgramNames();
        if (!options.stateIn.empty()) {
            std::string xml;
            if (!unpackStateXml(readBytesOrFail(options.stateIn), xml))
                fail("cannot read state file '" + options.stateIn + "': not a Murmex state");
            // The names in the state replace the factory names completely.
            names = programNames(xml);
        }
        // A blank line separates the two lists in the text format only.
        if (!text.empty() && options.listingFormat == ListingFormat::text)
            text += "\n";
        text += programListing(names, options.listingFormat);
    }
    std::fputs(text.c_str(), stdout);
    // Flushing here brings out write errors, such as a full disk behind a redirect, that buffering
    // would hide until after the exit code was chosen.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Carries the outcome of applyLevelOptions to the clipping warning and the statistics.
struct LevelChange {
    double gainDb = 0.0;  // what --gain or --normalize applied
    OutputLevel written;  // the level of what goes into the file
};

// --gain and --normalize scale the whole render before it is written.
LevelChange applyLevelOptions(const Options& options, std::vector<std::vector<float>>& output)
{
    LevelChange change;
    if (options.hasGain)
        change.gainDb = options.gainDb;
    // checkRenderOptions refuses --gain together with --normalize, so at most one of the two
    // blocks sets the gain.
    if (options.hasNormalize) {
        const float peak = measureLevel(output).peak;
        // Silence has no finite level to scale from, so the gain stays 0 and the user is told.
        if (peak > 0.0f)
            change.gainDb = normalizingGainDb(peak, options.normalizeDbfs);
        else
            std::fprintf(stderr, "murmex-render: the output is silent; --normalize leaves it as it is\n");
    }
    applyGainDb(output, change.gainDb);
    // Measured again after scaling, because the warning and the statistics describe the samples
    // that go into the file, not those the plug-in delivered.
    change.written = measureLevel(output);
    return change;
}

// An integer file clips what lies beyond full scale: say so, with the peak and the count.
void warnIfClipped(const Options& options, const OutputLevel& level)
{
    // A floating-point file keeps samples beyond full scale, so only fixed-point output can clip.
    if (level.samplesBeyondFullScale == 0 || !storesFixedPoint(options.output, options.bits))
        return;
    std::fprintf(stderr,
                 "murmex-render: warning: %s is clipped: the render peaks at %s and %zu samples beyond full scale "
                 "were clipped in the %s file; lower it with --normalize -1, or write a 32-bit float WAV, to keep them\n",
                 options.output.c_str(), formatDbfs(levelDbfs(level.peak)).c_str(), level.samplesBeyondFullScale,
                 describeEncoding(options.output, options.bits).c_str());
}

// Writes to stderr, which keeps stdout free of it. The duration is that of the input, without the
// tail.
void printStats(const Options& options, const RenderRequest& request, const RenderResult& result, const LevelChange& level)
{
    const double seconds = static_cast<double>(request.inputFrames) / request.sampleRateHz;
    std::string peak = "peak " + formatDbfs(levelDbfs(level.written.peak));
    // The gain is named only when one was applied, so the peak reads as the level after it.
    if (level.gainDb != 0.0) {
        char gain[48];
        std::snprintf(gain, sizeof gain, " after a gain of %+.2f dB", level.gainDb);
        peak += gain;
    }
    // The last figure is input duration over processing time: 10 s handled in 0.5 s print as
    // 20.0x. A processing time of zero prints 0.0 instead of dividing by it.
    std::fprintf(stderr,
                 "murmex-render: %s: %.3f s at %.0f Hz, %s, latency %u frames compensated, tail %.3f s, "
                 "process time %.3f s (%.1fx realtime)\n",
                 options.output.c_str(), seconds, request.sampleRateHz, peak.c_str(), result.latencyFrames,
                 static_cast<double>(result.tailFrames) / request.sampleRateHz, result.processSeconds,
                 result.processSeconds > 0.0 ? seconds / result.processSeconds : 0.0);
}

// The inputs, all read before the plug-in is loaded so a bad file costs nothing. Input mode takes a
// stereo file, or a carrier and a modulator, and a side-chain; synth mode plays the notes or the
// MIDI file with the modulator on both channels.
void addInputs(const Options& options, RenderRequest& request)
{
    // inputs holds pointers to these four objects, so they are declared here to live as long as
    // the list. One that was not read has no channels, and the code below uses that as the sign
    // that its option is absent.
    AudioData modulator, carrier, stereo, sidechain;
    std::vector<const AudioData*> inputs;
    if (!options.modulator.empty())
        inputs.push_back(&(modulator = readAudioOrFail(options.modulator)));
    if (!options.carrier.empty())
        inputs.push_back(&(carrier = readAudioOrFail(options.carrier)));
    if (!options.input.empty()) {
        inputs.push_back(&(stereo = readAudioOrFail(options.input)));
        if (stereo.channels.size() < 2)
            fail("'" + options.input + "' is mono; --input needs a stereo file (carrier left, modulator right)");
    }
    if (!options.sidechain.empty())
        inputs.push_back(&(sidechain = readAudioOrFail(options.sidechain)));
    // checkRenderOptions guarantees a modulator or a stereo input, so the list is not empty.
    const AudioData& first = *inputs.front();
    // Comparing each input with the first is enough to make all the rates equal.
    for (const AudioData* data : inputs)
        if (data->sampleRateHz != first.sampleRateHz)
            fail("sample-rate mismatch: '" + first.path + "' is " + std::to_string(static_cast<long>(first.sampleRateHz))
                 + " Hz but '" + data->path + "' is " + std::to_string(static_cast<long>(data->sampleRateHz)) + " Hz");
    request.sampleRateHz = first.sampleRateHz;
    // The longest input sets the length. This has to come before the moves below, which empty the
    // channels of the stereo input.
    for (const AudioData* data : inputs)
        request.inputFrames = std::max(request.inputFrames, data->frames());

    const bool inputMode = !options.carrier.empty() || !options.input.empty() || !options.sidechain.empty();
    // Tells whether a --set names this ID, so that the automatic switches below are left out where
    // the user has decided.
    const auto userSets = [&](const char* id) {
        return std::any_of(options.settings.begin(), options.settings.end(), [&](const auto& s) { return s.id == id; });
    };
    if (inputMode) {
        if (!stereo.channels.empty()) {
            // Moving the samples avoids a copy. The two emptied channels stay in the list, so the
            // later test on stereo.channels still sees that --input was given.
            request.mainLeft = std::move(stereo.channels[0]);
            request.mainRight = std::move(stereo.channels[1]);
        } else {
            // With only a side-chain and a modulator, the left main input is left unset.
            if (!carrier.channels.empty())
                request.mainLeft = monoMix(carrier);
            request.mainRight = monoMix(modulator);
        }
        if (!sidechain.channels.empty()) {
            request.hasSidechain = true;
            request.sidechainLeft = sidechain.channelOrLast(0);
            request.sidechainRight = sidechain.channelOrLast(1);
        }
        // Murmex's own switches; a plug-in without them (a reference plug-in) simply skips them.
        if (!userSets("inputmode"))
            request.settings.push_back({"inputmode", "1", false});
        // The side-chain becomes the carrier only when neither --carrier nor --input supplies one;
        // otherwise it is sent along without switching the parameter.
        if (request.hasSidechain && carrier.channels.empty() && stereo.channels.empty() && !userSets("sidechain"))
            request.settings.push_back({"sidechain", "1", false});
    } else {
        request.mainLeft = monoMix(modulator);
        request.mainRight = request.mainLeft;
        // Set even for synth mode, since a loaded state or program may hold the other mode.
        if (!userSets("inputmode"))
            request.settings.push_back({"inputmode", "0", false});
        request.heldNotes = options.notes;
        if (!options.midi.empty()) {
            std::string error;
            // Read here with the other inputs, so a bad MIDI file also ends the run before the
            // plug-in is loaded.
            if (!readMidiFile(options.midi, request.midiMessages, error))
                fail(error);
        }
    }
}

// What the command line asks of the plug-in: inputs, notes, program, settings (the mode switches
// first, so the user's --set wins) and the state to load and to save.
RenderRequest requestFor(const Options& options)
{
    RenderRequest request;
    // --plugin is taken as given, without a search or a test whether it exists; the default search
    // runs only when it is absent.
    request.pluginPath = options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath;
    request.blockFrames = options.blockFrames;
    request.maxTailSeconds = options.maxTailSeconds;
    request.program = options.program;
    addInputs(options, request);
    request.settings.insert(request.settings.end(), options.settings.begin(), options.settings.end());
    if (!options.stateIn.empty()) {
        // A separate flag tells the renderer that there is a state to load; the name travels along
        // with the bytes.
        request.loadState = true;
        request.stateToLoad = readBytesOrFail(options.stateIn);
        request.stateName = options.stateIn;
    }
    // Only the wish is recorded here; writeState writes the bytes from the result once the render
    // is done.
    request.saveState = !options.stateOut.empty();
    return request;
}

// Every file goes to a temporary file beside its final name first, and all are renamed only when
// all of them were written: a failed run leaves nothing behind and nothing overwritten.
class PendingFiles {
public:
    // Removes the registered temporary files and ends the program. It has to be used instead of
    // fail once a file is pending, because fail exits without cleaning up.
    [[noreturn]] void abandon(const std::string& message)
    {
        for (const auto& [temp, final] : pending_)
            std::remove(temp.c_str());
        fail(message);
    }
    void add(const std::string& temp, const std::string& final) { pending_.push_back({temp, final}); }
    // Creates and registers a temporary file in one step, so no failure between the two can leave
    // it behind. The caller fills the returned path before commit.
    std::string addBeside(const std::string& final)
    {
        std::string temp, error;
        if (!makeTempFileBeside(final, temp, error))
            abandon(error);
        add(temp, final);
        return temp;
    }
    // Has to be the last step, once every file has been written and closed.
    void commit()
    {
        std::string error;
        for (const auto& [temp, final] : pending_)
            if (!commitFile(temp, final, error))
                abandon(error);
    }

private:
    std::vector<std::pair<std::string, std::string>> pending_; // temporary, final
};

void writeState(const Options& options, const RenderResult& result, PendingFiles& files)
{
    const std::string temp = files.addBeside(options.stateOut);
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(result.savedState.data()), static_cast<std::streamsize>(result.savedState.size()));
    // Closing before the test flushes the buffer, so a write that fails only at that point is
    // caught as well.
    file.close();
    if (!file)
        files.abandon("cannot write state file '" + options.stateOut + "'");
}

// The spectrogram is drawn by sox from the audio file just written.
void drawSpectrogram(const Options& options, const std::string& audioTemp, PendingFiles& files)
{
    const std::string pictureTemp = files.addBeside(options.spectrogram);
    std::string title = options.output;
    // The picture is titled with the output's file name, without its folders.
    if (const auto slash = title.find_last_of('/'); slash != std::string::npos)
        title = title.substr(slash + 1);
    // The first -t gives the type of the input file and the one after "spectrogram" the title. -n
    // asks for no audio output, and "remix -" mixes all channels into one, so a single picture is
    // drawn.
    const int status = runProgram({"sox", "-V1", "-t", soxTypeFor(options.output), audioTemp, "-n", "remix", "-",
                                   "spectrogram", "-x", "1000", "-y", "257", "-z", "100", "-t", title, "-o", pictureTemp});
    // The two failures are told apart: -1 means that sox did not run, any other non-zero status
    // that it ran and failed.
    if (status == -1)
        files.abandon("cannot draw the spectrogram: sox is not installed (apt-get install sox)");
    if (status != 0)
        files.abandon("cannot draw the spectrogram: sox failed with status " + std::to_string(status));
}

// The order matters: the audio file is written first because the spectrogram is drawn from it, and
// commit follows when all the requested files are complete.
void writeOutputs(const Options& options, const RenderRequest& request, const RenderResult& result)
{
    PendingFiles files;
    std::string audioTemp, error;
    if (!writeAudioFileTemp(options.output, result.output, request.sampleRateHz, audioTemp, error, options.bits))
        files.abandon(error);
    // The audio file's temporary is created by the writer and not by addBeside, so it is
    // registered by hand for abandon and commit to find it.
    files.add(audioTemp, options.output);
    if (!options.stateOut.empty())
        writeState(options, result, files);
    if (!options.spectrogram.empty())
        drawSpectrogram(options, audioTemp, files);
    files.commit();
}

} // namespace

// Parses the options, answers listing requests without rendering, and otherwise gathers the
// request, renders, sets the level and writes the files. Errors on the way end the program through
// fail, so reaching the end means success.
int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    // Comes before the preset listing, so when both kinds are requested only this one is printed.
    if (options.listParameters || options.listPrograms)
        return printListings(options);
    if (options.listPresets)
        return murmex::render::listPresets(options.pluginPath.empty() ? defaultPluginPath() : options.pluginPath, stdout, stderr);

    RenderRequest request = requestFor(options);
    const double seconds = static_cast<double>(request.inputFrames) / request.sampleRateHz;
    // The bar is for a person watching: it stays off when stderr goes to a file or pipe, where the
    // carriage returns would pile up as text.
    ProgressBar progress(!options.quiet && isatty(STDERR_FILENO) && seconds > kProgressMinSeconds);
    // Captures progress by reference, so the bar has to outlive the render call; both are locals
    // of main.
    request.progress = [&progress](double fraction) { progress.update(fraction); };

    RenderResult result;
    std::string error;
    const bool rendered = renderThroughPlugin(request, result, error);
    // Called before the error test, so that a message from fail starts on a line of its own and
    // not behind the bar.
    progress.finish();
    if (!rendered)
        fail(error);

    // Changes result.output in place, so it has to run before writeOutputs.
    const LevelChange level = applyLevelOptions(options, result.output);
    writeOutputs(options, request, result);
    // Follows the writing, since the warning speaks of a file that already exists.
    warnIfClipped(options, level.written);
    if (options.stats)
        printStats(options, request, result, level);
    return 0;
}
