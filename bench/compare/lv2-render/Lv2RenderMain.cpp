// murmex-lv2-render: the side-by-side benchmark's LV2 host. Renders an audio file through an LV2
// plug-in at a fixed block size (or a list of lengths taken in turn) and reports the CPU time of
// the plug-in's run() calls alone.
//
// Debian's lv2file gives a plug-in no host features, so plug-ins that need them cannot run under
// it. This host offers: urid:map and urid:unmap, options:options (min, max and nominal block length
// = the block size, the atom sequence size and the sample rate), buf-size:boundedBlockLength and,
// for one block size, buf-size:fixedBlockLength (every run() gets exactly the block size: the last
// block reads silence past the input). With --nominal it announces only a nominal length, to run a
// plug-in at lengths above it. Control ports are set with -p; plug-in parameters that are not
// control ports (patch:writable) by patch:Set messages at the start of the first block; notes (and
// a program change) start there too, on the plug-in's MIDI input, and are held to the end. A preset
// or a saved state is applied before the first block, and the state can be saved after the last.
//
// The whole input is read before and the output written after the timed loop, and each block the
// ports are pointed into the whole-file buffers, so the loop holds little but the run() calls: its
// thread CPU time, read once before and once after, is what the plug-in is charged. The output is
// lined up with the input: the frames of the latency the plug-in reports are dropped and as many
// frames are rendered past the input's end.
#include "AudioFile.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using murmex::render::AudioData;

constexpr const char* kUsage =
    "usage: murmex-lv2-render -i IN -o OUT [-b FRAMES[,FRAMES]...] [-c CHANNEL:SYMBOL]... [-p SYMBOL:VALUE]...\n"
    "                         [-s PARAMETER=VALUE]... [--stats] PLUGIN-URI\n"
    "  -i, --input FILE      the input (any file libsndfile reads)\n"
    "  -o, --output FILE     the result, every audio output of the plug-in, lined up with the input\n"
    "  -b, --block FRAMES    frames per run() call (default 128); a list such as 1,17,300 is used in\n"
    "                        turn, over and over (then no fixed block length is promised)\n"
    "  -c CHANNEL:SYMBOL     feed input channel CHANNEL (from 1) to the audio input SYMBOL (repeatable);\n"
    "                        without any, channel n feeds the n-th audio input; other inputs get silence\n"
    "  -p SYMBOL:VALUE       set an input control port (repeatable; others keep their defaults)\n"
    "  -s PARAMETER=VALUE    send patch:Set with a float value for a parameter, by its URI or by the\n"
    "                        part after \"PLUGIN-URI:\" (repeatable)\n"
    "  -n NOTE               hold the MIDI note NOTE (0..127, velocity 100) from the first frame on\n"
    "                        (repeatable)\n"
    "  --nominal FRAMES      tell the plug-in only this nominal block length (no maximum, no bounded or\n"
    "                        fixed length), whatever -b runs it at\n"
    "  --program-change N    send a MIDI program change to N (0..127) at the first frame\n"
    "  --preset URI          apply the plug-in's preset URI (its port values and state) before the first block\n"
    "  --state DIR           restore the state saved in DIR/state.ttl before the first block\n"
    "  --save-state DIR      save the plug-in's state after the render into DIR/state.ttl\n"
    "  --stats               print the latency and the CPU time of the run() calls on standard error\n"
    "Plug-ins are found on LV2_PATH.\n";

// Room in each atom port's buffer; at least what the plug-in asks for (rsz:minimumSize).
constexpr uint32_t kDefaultAtomBytes = 64 * 1024;

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "murmex-lv2-render: %s\n", message.c_str());
    std::exit(1);
}

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// urid:map and urid:unmap over one table; used only from this thread.
class UridTable {
public:
    LV2_URID map(const char* uri)
    {
        const auto found = ids_.find(uri);
        if (found != ids_.end())
            return found->second;
        uris_.emplace_back(uri);
        const auto id = static_cast<LV2_URID>(uris_.size());
        ids_.emplace(uris_.back(), id);
        return id;
    }
    const char* unmap(LV2_URID id) const { return id >= 1 && id <= uris_.size() ? uris_[id - 1].c_str() : nullptr; }

    static LV2_URID mapCallback(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridTable*>(handle)->map(uri); }
    static const char* unmapCallback(LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<UridTable*>(handle)->unmap(id); }

private:
    std::map<std::string, LV2_URID> ids_;
    std::deque<std::string> uris_; // uris_[id - 1]; a deque, so unmapped strings stay put
};

struct Options {
    std::string input, output, pluginUri;
    std::string preset, stateDir, saveStateDir;
    uint32_t blockFrames = 128;            // the largest of blockSequence
    std::vector<uint32_t> blockSequence{128}; // run() lengths, used in turn
    std::vector<std::pair<int, std::string>> channelToPort; // input channel from 0, port symbol
    std::vector<std::pair<std::string, float>> controls;
    std::vector<std::pair<std::string, float>> parameters;
    std::vector<uint8_t> notes;
    int programChange = -1;
    uint32_t nominalOnly = 0; // 0: announce -b's lengths as usual
    bool stats = false;
};

float parseFloat(const std::string& text, const std::string& what)
{
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value))
        fail("not a number in " + what + ": " + text);
    return value;
}

Options parseArgs(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-i" || arg == "--input") {
            options.input = value();
        } else if (arg == "-o" || arg == "--output") {
            options.output = value();
        } else if (arg == "-b" || arg == "--block") {
            const std::string text = value();
            options.blockSequence.clear();
            for (size_t start = 0; start <= text.size();) {
                const size_t comma = std::min(text.find(',', start), text.size());
                const long frames = std::strtol(text.substr(start, comma - start).c_str(), nullptr, 10);
                if (frames < 1 || frames > 65536)
                    fail("the block size must be 1..65536 frames: " + text);
                options.blockSequence.push_back(static_cast<uint32_t>(frames));
                start = comma + 1;
            }
            options.blockFrames = *std::max_element(options.blockSequence.begin(), options.blockSequence.end());
        } else if (arg == "-c") {
            const std::string text = value();
            const auto colon = text.find(':');
            const int channel = colon == std::string::npos ? 0 : std::atoi(text.substr(0, colon).c_str());
            if (channel < 1 || colon + 1 >= text.size())
                fail("-c wants CHANNEL:SYMBOL with CHANNEL from 1: " + text);
            options.channelToPort.emplace_back(channel - 1, text.substr(colon + 1));
        } else if (arg == "-p") {
            const std::string text = value();
            const auto colon = text.rfind(':');
            if (colon == std::string::npos || colon == 0)
                fail("-p wants SYMBOL:VALUE: " + text);
            options.controls.emplace_back(text.substr(0, colon), parseFloat(text.substr(colon + 1), "-p " + text));
        } else if (arg == "-s") {
            const std::string text = value();
            const auto equals = text.rfind('=');
            if (equals == std::string::npos || equals == 0)
                fail("-s wants PARAMETER=VALUE: " + text);
            options.parameters.emplace_back(text.substr(0, equals), parseFloat(text.substr(equals + 1), "-s " + text));
        } else if (arg == "-n") {
            const std::string text = value();
            char* end = nullptr;
            const long note = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || note < 0 || note > 127)
                fail("-n wants a MIDI note number 0..127: " + text);
            options.notes.push_back(static_cast<uint8_t>(note));
        } else if (arg == "--nominal") {
            const long frames = std::strtol(value().c_str(), nullptr, 10);
            if (frames < 1 || frames > 65536)
                fail("--nominal wants 1..65536 frames");
            options.nominalOnly = static_cast<uint32_t>(frames);
        } else if (arg == "--program-change") {
            const std::string text = value();
            char* end = nullptr;
            const long program = std::strtol(text.c_str(), &end, 10);
            if (text.empty() || *end != '\0' || program < 0 || program > 127)
                fail("--program-change wants a program number 0..127: " + text);
            options.programChange = static_cast<int>(program);
        } else if (arg == "--preset") {
            options.preset = value();
        } else if (arg == "--state") {
            options.stateDir = value();
        } else if (arg == "--save-state") {
            options.saveStateDir = value();
        } else if (arg == "--stats") {
            options.stats = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            fail("unknown option " + arg + "\n" + kUsage);
        } else if (options.pluginUri.empty()) {
            options.pluginUri = arg;
        } else {
            fail("one plug-in URI only: " + arg);
        }
    }
    if (options.input.empty() || options.output.empty() || options.pluginUri.empty())
        fail(std::string("an input, an output and a plug-in URI are needed\n") + kUsage);
    return options;
}

// A buffer for an atom port, 8-byte aligned as atoms must be.
struct AtomBuffer {
    std::vector<uint64_t> words;
    uint32_t capacityBytes() const { return static_cast<uint32_t>(words.size() * sizeof(uint64_t)); }
    LV2_Atom_Sequence* sequence() { return reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
};

// Appends an event of bodyBytes at frame 0 to an input sequence, zeroed, with its body's type and
// size set; the caller writes the body after the header. what names the events in the refusal.
LV2_Atom_Event* appendEvent(AtomBuffer& buffer, LV2_URID type, uint32_t bodyBytes, const char* what)
{
    LV2_Atom_Sequence* seq = buffer.sequence();
    auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<uint8_t*>(seq) + sizeof(LV2_Atom) + seq->atom.size);
    const uint32_t eventBytes = lv2_atom_pad_size(static_cast<uint32_t>(sizeof(LV2_Atom_Event) + bodyBytes));
    if (sizeof(LV2_Atom) + seq->atom.size + eventBytes > buffer.capacityBytes())
        fail(std::string("too many ") + what + " for the plug-in's event buffer");
    std::memset(event, 0, eventBytes);
    event->time.frames = 0;
    event->body.type = type;
    event->body.size = bodyBytes;
    seq->atom.size += eventBytes;
    return event;
}

// Appends a patch:Set of a float to an input sequence at frame 0.
void appendPatchSet(AtomBuffer& buffer, UridTable& urids, LV2_URID property, float value)
{
    // The event's body: an object of two properties (no patch:subject: the plug-in).
    // Properties: patch:property → URID, patch:value → Float. Each property body is key, context,
    // then the value atom; LV2_Atom_Property_Body holds key, context and the value's header.
    const uint32_t propertySize = sizeof(LV2_Atom_Property_Body) + sizeof(LV2_URID) + 4; // URID body padded to 8
    const uint32_t valueSize = sizeof(LV2_Atom_Property_Body) + sizeof(float) + 4;
    const uint32_t objectBodySize = sizeof(LV2_Atom_Object_Body) + propertySize + valueSize;
    LV2_Atom_Event* event = appendEvent(buffer, urids.map(LV2_ATOM__Object), objectBodySize, "parameters");
    auto* body = reinterpret_cast<LV2_Atom_Object_Body*>(event + 1);
    body->id = 0;
    body->otype = urids.map(LV2_PATCH__Set);
    auto* key = reinterpret_cast<LV2_Atom_Property_Body*>(body + 1);
    key->key = urids.map(LV2_PATCH__property);
    key->value.type = urids.map(LV2_ATOM__URID);
    key->value.size = sizeof(LV2_URID);
    *reinterpret_cast<LV2_URID*>(key + 1) = property;
    auto* val = reinterpret_cast<LV2_Atom_Property_Body*>(reinterpret_cast<uint8_t*>(key) + propertySize);
    val->key = urids.map(LV2_PATCH__value);
    val->value.type = urids.map(LV2_ATOM__Float);
    val->value.size = sizeof(float);
    std::memcpy(val + 1, &value, sizeof(float));
}

// Appends a MIDI note-on (channel 1, velocity 100) to an input sequence at frame 0.
void appendNoteOn(AtomBuffer& buffer, UridTable& urids, uint8_t note)
{
    const uint8_t message[3] = {LV2_MIDI_MSG_NOTE_ON, note, 100};
    LV2_Atom_Event* event = appendEvent(buffer, urids.map(LV2_MIDI__MidiEvent), sizeof(message), "notes");
    std::memcpy(event + 1, message, sizeof(message));
}

// Appends a MIDI program change (channel 1) to an input sequence at frame 0.
void appendProgramChange(AtomBuffer& buffer, UridTable& urids, uint8_t program)
{
    const uint8_t message[2] = {LV2_MIDI_MSG_PGM_CHANGE, program};
    LV2_Atom_Event* event = appendEvent(buffer, urids.map(LV2_MIDI__MidiEvent), sizeof(message), "notes");
    std::memcpy(event + 1, message, sizeof(message));
}

// The input control ports' values by symbol, for lilv's state calls.
struct PortValues {
    const std::vector<std::string>* symbols;
    std::vector<float>* values;
    std::vector<bool> isInputControl;
    LV2_URID floatType;
    int find(const char* symbol) const
    {
        for (size_t p = 0; p < symbols->size(); ++p)
            if (isInputControl[p] && (*symbols)[p] == symbol)
                return static_cast<int>(p);
        return -1;
    }
};

const void* portValueOf(const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
    auto* ports = static_cast<PortValues*>(userData);
    const int p = ports->find(symbol);
    if (p < 0) {
        *size = 0;
        *type = 0;
        return nullptr;
    }
    *size = sizeof(float);
    *type = ports->floatType;
    return &(*ports->values)[static_cast<size_t>(p)];
}

void setPortValue(const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    auto* ports = static_cast<PortValues*>(userData);
    const int p = ports->find(symbol);
    if (p >= 0 && size == sizeof(float) && type == ports->floatType)
        std::memcpy(&(*ports->values)[static_cast<size_t>(p)], value, sizeof(float));
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseArgs(argc, argv);
    AudioData input;
    std::string error;
    if (!murmex::render::readAudioFile(options.input, input, error))
        fail(error);
    const uint32_t block = options.blockFrames;
    const size_t inputFrames = input.frames();

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* uriNode = lilv_new_uri(world, options.pluginUri.c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uriNode);
    if (plugin == nullptr)
        fail("no LV2 plug-in " + options.pluginUri + " on LV2_PATH");

    // The host features.
    UridTable urids;
    LV2_URID_Map map{&urids, UridTable::mapCallback};
    LV2_URID_Unmap unmap{&urids, UridTable::unmapCallback};
    const LV2_URID atomInt = urids.map(LV2_ATOM__Int);
    const auto blockLength = static_cast<int32_t>(block);
    const auto shortestBlock = static_cast<int32_t>(*std::min_element(options.blockSequence.begin(), options.blockSequence.end()));
    auto sequenceBytes = static_cast<int32_t>(kDefaultAtomBytes);
    const auto sampleRate = static_cast<float>(input.sampleRateHz);

    // Audio, control and atom ports.
    const uint32_t portCount = lilv_plugin_get_num_ports(plugin);
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    LilvNode* minimumSize = lilv_new_uri(world, "http://lv2plug.in/ns/ext/resize-port#minimumSize");
    std::vector<float> portDefaults(portCount, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, portDefaults.data());
    for (float& value : portDefaults)
        if (std::isnan(value))
            value = 0.0f;

    enum class Kind { audioIn, audioOut, control, atomIn, atomOut, other };
    std::vector<Kind> kinds(portCount, Kind::other);
    std::vector<std::string> symbols(portCount);
    std::vector<uint32_t> audioInputs, audioOutputs;
    for (uint32_t p = 0; p < portCount; ++p) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
        symbols[p] = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        const bool isInput = lilv_port_is_a(plugin, port, inputClass);
        if (lilv_port_is_a(plugin, port, audioClass)) {
            kinds[p] = isInput ? Kind::audioIn : Kind::audioOut;
            (isInput ? audioInputs : audioOutputs).push_back(p);
        } else if (lilv_port_is_a(plugin, port, controlClass)) {
            kinds[p] = Kind::control;
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            kinds[p] = isInput ? Kind::atomIn : Kind::atomOut;
            if (LilvNodes* sizes = lilv_port_get_value(plugin, port, minimumSize)) {
                if (lilv_nodes_size(sizes) > 0)
                    sequenceBytes = std::max(sequenceBytes, lilv_node_as_int(lilv_nodes_get_first(sizes)));
                lilv_nodes_free(sizes);
            }
        }
    }
    if (audioOutputs.empty())
        fail(options.pluginUri + " has no audio output");

    // Which input channel feeds which audio input (-1: silence).
    std::vector<int> channelOfPort(portCount, -1);
    if (options.channelToPort.empty()) {
        for (size_t i = 0; i < audioInputs.size() && i < input.channels.size(); ++i)
            channelOfPort[audioInputs[i]] = static_cast<int>(i);
    } else {
        for (const auto& [channel, symbol] : options.channelToPort) {
            const auto port = std::find(symbols.begin(), symbols.end(), symbol);
            if (port == symbols.end() || kinds[static_cast<size_t>(port - symbols.begin())] != Kind::audioIn)
                fail("no audio input port " + symbol);
            if (channel >= static_cast<int>(input.channels.size()))
                fail("the input has no channel " + std::to_string(channel + 1));
            channelOfPort[static_cast<size_t>(port - symbols.begin())] = channel;
        }
    }
    std::vector<float> controlValues = portDefaults;
    for (const auto& [symbol, value] : options.controls) {
        const auto port = std::find(symbols.begin(), symbols.end(), symbol);
        if (port == symbols.end() || kinds[static_cast<size_t>(port - symbols.begin())] != Kind::control)
            fail("no control port " + symbol);
        controlValues[static_cast<size_t>(port - symbols.begin())] = value;
    }

    // The options array lives as long as the instance (the plug-in may keep pointers into it).
    const LV2_URID atomFloat = urids.map(LV2_ATOM__Float);
    const auto nominalLength = static_cast<int32_t>(options.nominalOnly);
    const LV2_Options_Option blockOptions[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &shortestBlock},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE_PREFIX "nominalBlockLength"), sizeof(int32_t), atomInt, &blockLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt, &sequenceBytes},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Options_Option nominalOptions[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE_PREFIX "nominalBlockLength"), sizeof(int32_t), atomInt, &nominalLength},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__sequenceSize), sizeof(int32_t), atomInt, &sequenceBytes},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Options_Option* hostOptions = options.nominalOnly > 0 ? nominalOptions : blockOptions;
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(hostOptions)};
    const LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    const LV2_Feature fixedFeature{LV2_BUF_SIZE__fixedBlockLength, nullptr};
    // A list of block lengths promises no fixed length.
    // Only a nominal length promises neither.
    const LV2_Feature* features[] = {&mapFeature, &unmapFeature, &optionsFeature,
                                     options.nominalOnly > 0 ? nullptr : &boundedFeature,
                                     options.blockSequence.size() == 1 ? &fixedFeature : nullptr, nullptr};

    // A plug-in that needs a feature not offered here would refuse to start; say which.
    if (LilvNodes* required = lilv_plugin_get_required_features(plugin)) {
        LILV_FOREACH (nodes, i, required) {
            const std::string feature = lilv_node_as_uri(lilv_nodes_get(required, i));
            const bool offered = std::any_of(std::begin(features), std::end(features) - 1,
                                             [&](const LV2_Feature* f) { return f != nullptr && feature == f->URI; });
            if (!offered && feature != LV2_CORE__hardRTCapable && feature != LV2_CORE__isLive)
                fail(options.pluginUri + " needs the host feature " + feature + ", which this host does not offer");
        }
        lilv_nodes_free(required);
    }

    LilvInstance* instance = lilv_plugin_instantiate(plugin, input.sampleRateHz, features);
    if (instance == nullptr)
        fail("cannot instantiate " + options.pluginUri);

    // Whole-file buffers, padded by one longest block; one silent block for unfed inputs and the
    // frames past the input's end.
    const size_t paddedFrames = inputFrames + block;
    std::vector<std::vector<float>> inputChannels(input.channels.size());
    for (size_t c = 0; c < input.channels.size(); ++c) {
        inputChannels[c] = input.channels[c];
        inputChannels[c].resize(paddedFrames, 0.0f);
    }
    std::vector<float> silence(block, 0.0f);
    std::vector<float> scratch(block, 0.0f); // for ports the host does not read (CV, unknown kinds)
    std::vector<std::vector<float>> outputChannels(audioOutputs.size(), std::vector<float>(paddedFrames, 0.0f));
    std::vector<AtomBuffer> atomBuffers(portCount);
    const uint32_t atomWords = (static_cast<uint32_t>(sequenceBytes) + 7) / 8;
    for (uint32_t p = 0; p < portCount; ++p)
        if (kinds[p] == Kind::atomIn || kinds[p] == Kind::atomOut)
            atomBuffers[p].words.assign(atomWords, 0);
    const LV2_URID sequenceType = urids.map(LV2_ATOM__Sequence);
    const LV2_URID chunkType = urids.map(LV2_ATOM__Chunk);

    const LilvPort* latencyPort = nullptr;
    if (lilv_plugin_has_latency(plugin))
        latencyPort = lilv_plugin_get_port_by_index(plugin, lilv_plugin_get_latency_port_index(plugin));
    const uint32_t latencyIndex = latencyPort != nullptr ? lilv_port_get_index(plugin, latencyPort) : portCount;

    for (uint32_t p = 0; p < portCount; ++p) {
        if (kinds[p] == Kind::control)
            lilv_instance_connect_port(instance, p, &controlValues[p]);
        else if (kinds[p] == Kind::atomIn || kinds[p] == Kind::atomOut)
            lilv_instance_connect_port(instance, p, atomBuffers[p].words.data());
        else if (kinds[p] == Kind::other)
            lilv_instance_connect_port(instance, p, scratch.data());
    }
    // A preset or a saved state: port values and the plug-in's own state; -p still has the last word.
    PortValues portValues{&symbols, &controlValues, std::vector<bool>(portCount, false), urids.map(LV2_ATOM__Float)};
    for (uint32_t p = 0; p < portCount; ++p)
        portValues.isInputControl[p] = kinds[p] == Kind::control && lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, p), inputClass);
    if (!options.preset.empty() || !options.stateDir.empty()) {
        LilvState* state = nullptr;
        if (!options.preset.empty()) {
            LilvNode* presetNode = lilv_new_uri(world, options.preset.c_str());
            lilv_world_load_resource(world, presetNode);
            state = lilv_state_new_from_world(world, &map, presetNode);
            lilv_node_free(presetNode);
        } else {
            const std::string path = options.stateDir + "/state.ttl";
            state = lilv_state_new_from_file(world, &map, nullptr, path.c_str());
        }
        if (state == nullptr)
            fail("cannot read the state " + (options.preset.empty() ? options.stateDir : options.preset));
        lilv_state_restore(state, instance, setPortValue, &portValues, 0, features);
        lilv_state_free(state);
        for (const auto& [symbol, value] : options.controls)
            controlValues[static_cast<size_t>(portValues.find(symbol.c_str()))] = value;
    }
    const auto resetAtomPorts = [&]() {
        for (uint32_t p = 0; p < portCount; ++p) {
            if (kinds[p] == Kind::atomIn) {
                LV2_Atom_Sequence* seq = atomBuffers[p].sequence();
                seq->atom.type = sequenceType;
                seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
                seq->body.unit = 0;
                seq->body.pad = 0;
            } else if (kinds[p] == Kind::atomOut) {
                LV2_Atom_Sequence* seq = atomBuffers[p].sequence();
                seq->atom.type = chunkType;
                seq->atom.size = atomBuffers[p].capacityBytes() - sizeof(LV2_Atom);
            }
        }
    };
    resetAtomPorts();

    // Parameters: patch:Set at frame 0 of the first block, on every atom input.
    const std::string parameterPrefix = options.pluginUri + ":";
    for (const auto& [name, value] : options.parameters) {
        const std::string uri = name.find(':') != std::string::npos ? name : parameterPrefix + name;
        bool sent = false;
        for (uint32_t p = 0; p < portCount; ++p)
            if (kinds[p] == Kind::atomIn) {
                appendPatchSet(atomBuffers[p], urids, urids.map(uri.c_str()), value);
                sent = true;
            }
        if (!sent)
            fail(options.pluginUri + " has no event input for the parameter " + name);
    }

    // Notes (and a program change before them): at frame 0 of the first block, on the atom inputs that take MIDI.
    if (!options.notes.empty() || options.programChange >= 0) {
        LilvNode* midiEvent = lilv_new_uri(world, LV2_MIDI__MidiEvent);
        bool sent = false;
        for (uint32_t p = 0; p < portCount; ++p)
            if (kinds[p] == Kind::atomIn && lilv_port_supports_event(plugin, lilv_plugin_get_port_by_index(plugin, p), midiEvent)) {
                if (options.programChange >= 0)
                    appendProgramChange(atomBuffers[p], urids, static_cast<uint8_t>(options.programChange));
                for (const uint8_t note : options.notes)
                    appendNoteOn(atomBuffers[p], urids, note);
                sent = true;
            }
        lilv_node_free(midiEvent);
        if (!sent)
            fail(options.pluginUri + " has no MIDI input for the notes");
    }

    lilv_instance_activate(instance);
    // run() calls from frame `position` until `endFrame` is reached, their lengths taken in turn
    // from the sequence; input from the whole-file buffers while it lasts, then silence.
    size_t position = 0, nextLength = 0;
    const auto runUntil = [&](size_t endFrame) {
        while (position < endFrame) {
            const uint32_t frames = options.blockSequence[nextLength++ % options.blockSequence.size()];
            for (uint32_t p : audioInputs) {
                const int channel = channelOfPort[p];
                lilv_instance_connect_port(instance, p,
                                           channel >= 0 && position < inputFrames ? inputChannels[static_cast<size_t>(channel)].data() + position
                                                                                  : silence.data());
            }
            for (size_t o = 0; o < audioOutputs.size(); ++o) {
                if (outputChannels[o].size() < position + frames)
                    outputChannels[o].resize(position + frames + block, 0.0f);
                lilv_instance_connect_port(instance, audioOutputs[o], outputChannels[o].data() + position);
            }
            lilv_instance_run(instance, frames);
            resetAtomPorts(); // the parameters and note-ons go with the first block only
            position += frames;
        }
    };
    // Room for the latency's frames past the input, so the loop below does not grow the buffers.
    for (auto& channel : outputChannels)
        channel.resize(paddedFrames + 8192, 0.0f);
    double runCpuSeconds = 0.0;
    double start = threadCpuSeconds();
    runUntil(inputFrames);
    runCpuSeconds += threadCpuSeconds() - start;

    // The latency the plug-in reports now: render as many frames past the input's end.
    const float latencyValue = latencyIndex < portCount ? controlValues[latencyIndex] : 0.0f;
    const size_t latencyFrames = latencyValue > 0.0f ? static_cast<size_t>(std::lround(latencyValue)) : 0;
    for (auto& channel : outputChannels)
        channel.resize(std::max(channel.size(), inputFrames + latencyFrames + 2 * block), 0.0f);
    start = threadCpuSeconds();
    runUntil(inputFrames + latencyFrames);
    runCpuSeconds += threadCpuSeconds() - start;
    lilv_instance_deactivate(instance);

    if (!options.saveStateDir.empty()) {
        LilvState* state = lilv_state_new_from_instance(plugin, instance, &map, nullptr, nullptr, nullptr, options.saveStateDir.c_str(),
                                                        portValueOf, &portValues, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features);
        if (state == nullptr || lilv_state_save(world, &map, &unmap, state, nullptr, options.saveStateDir.c_str(), "state.ttl") != 0)
            fail("cannot save the plug-in's state into " + options.saveStateDir);
        lilv_state_free(state);
    }

    for (auto& channel : outputChannels) {
        channel.erase(channel.begin(), channel.begin() + static_cast<std::ptrdiff_t>(latencyFrames));
        channel.resize(inputFrames);
    }
    std::string tempPath;
    if (!murmex::render::writeAudioFileTemp(options.output, outputChannels, input.sampleRateHz, tempPath, error)
        || !murmex::render::commitFile(tempPath, options.output, error))
        fail(error);
    if (options.stats)
        std::fprintf(stderr, "murmex-lv2-render: %s: %zu frames at %.0f Hz, block %u, latency %zu frames compensated, run CPU %.6f s\n",
                     options.output.c_str(), inputFrames, input.sampleRateHz, block, latencyFrames, runCpuSeconds);

    lilv_instance_free(instance);
    for (LilvNode* node : {uriNode, audioClass, controlClass, atomClass, inputClass, minimumSize})
        lilv_node_free(node);
    lilv_world_free(world);
    return 0;
}
