#pragma once
// One offline render through a CLAP plug-in: load, set up (state, program, parameters), activate
// at the inputs' rate, feed the blocks with their note or MIDI events, compensate the latency the
// plug-in reports and run on until the output falls silent.
#include "MidiFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace murmex::render {

// Output below this level (-80 dBFS) counts as silent, as hosts judge a tail: well above the
// constant offset of about -91 dBFS that the chorus's DC blocker leaves, which would otherwise keep
// every render with the chorus on running to the cap.
constexpr float kSilenceLevel = 1.0e-4f;
// The tail ends once this much output in a row has stayed silent.
constexpr double kSilenceWindowSeconds = 0.1;
// A plug-in that never falls silent is cut off this long after the input's end.
constexpr double kMaxTailSeconds = 30.0;

struct RenderRequest {
    std::string pluginPath;
    double sampleRateHz = 44100.0;
    // Input frames; the main and side-chain channels are this long (or empty: silence).
    size_t inputFrames = 0;
    std::vector<float> mainLeft, mainRight;
    std::vector<float> sidechainLeft, sidechainRight;
    bool hasSidechain = false;

    std::vector<int> heldNotes;                // note numbers held from the first frame to the last
    std::vector<TimedMidiMessage> midiMessages; // timed from the first input frame

    std::string program;                                       // empty: keep the current program
    struct Setting {
        std::string id;
        std::string value; // as typed
        bool required = true; // false: skipped when the plug-in has no such parameter
    };
    std::vector<Setting> settings; // applied in order, after the state and the program
    bool loadState = false;
    std::vector<uint8_t> stateToLoad;
    std::string stateName; // for messages
    bool saveState = false;

    uint32_t blockFrames = 512;
    double maxTailSeconds = kMaxTailSeconds; // rendering after the input ends stops by then at the latest
    std::function<void(double fraction)> progress; // called now and then with 0..1; may be empty
};

struct RenderResult {
    std::vector<std::vector<float>> output; // the main output's channels, aligned with the input
    std::vector<uint8_t> savedState;
    uint32_t latencyFrames = 0;
    size_t tailFrames = 0;              // frames past the input's end before the output fell silent
    double processSeconds = 0.0;        // time spent inside the plug-in's process calls
};

// The CLAP id a parameter ID string gets: the 32-bit string hash h = 31 h + c over its code points.
uint32_t parameterIdHash(const std::string& utf8Id);

// False with error set (one line) on any failure; nothing is written anywhere.
bool renderThroughPlugin(const RenderRequest& request, RenderResult& result, std::string& error);

} // namespace murmex::render
