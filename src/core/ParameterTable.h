#pragma once
// The plug-in's 34 parameters, declared once. Everything else — the parameter objects, the
// initial program values, the XML attribute table, the editor's bindings — is derived from
// this table. A row's position is the parameter's index: the host-visible index, the slot in
// a program's value array and the engine's setParameter index. Every parameter is a plain
// float 0..1; the engine turns the value into musical units.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace murmex {

// How a 0..1 value is shown as text.
enum class DisplayRule {
    twoDecimals, // v with two decimals ("0.50")
    semitones,   // 24·v − 12 truncated toward zero, shown as a plain number ("-12", "0", "12")
    bipolar,     // 2·v − 1 with two decimals ("-1.00" … "1.00")
};

// The pages a hardware controller steps through, eight knobs each, in the order it shows them.
enum class ControlPage : std::uint8_t { none, main, bands1to8, bands9to11, oscillators, synth };

struct ControlPageInfo {
    ControlPage page;
    const char* section; // pages of one section sit under one button of the controller
    const char* name;
};

inline constexpr int kKnobsPerControlPage = 8;
inline constexpr std::array<ControlPageInfo, 5> kControlPages { {
    { ControlPage::main,        "Main",        "Main" },
    { ControlPage::bands1to8,   "Bands",       "Bands 1-8" },
    { ControlPage::bands9to11,  "Bands",       "Bands 9-11" },
    { ControlPage::oscillators, "Oscillators", "Oscillators" },
    { ControlPage::synth,       "Synth",       "Synth" },
} };

// Where a controller shows a parameter: its page and its knob there (0..7).
struct ControlPlace {
    ControlPage page = ControlPage::none; // none: on no page (the placeholders)
    std::uint8_t knob = 0;
};

struct ParameterInfo {
    const char* id;       // text ID: APVTS key, XML attribute name, host-visible identity
    const char* name;     // name shown to the host
    float defaultValue;   // parameter default and the value of a freshly created program
    DisplayRule display;
    const char* description; // one sentence for a musician (the LV2 metadata's comment)
    ControlPlace control;    // remote-control page and knob
};

// The rows; code reads them as kParameterTable below.
inline constexpr ParameterInfo kParameterRows[] = {
    { "unknown",         "unknown",         0.0f, DisplayRule::twoDecimals,
      "Kept in the stored state; changes nothing in the sound.", {} }, // placeholder, changes nothing
    { "volume",          "volume",          0.5f, DisplayRule::twoDecimals,
      "Output level: 0.5 is unity gain, 1 is +26 dB, 0 is silent.", { ControlPage::main, 0 } },
    { "harmonics",       "harmonics",       0.0f, DisplayRule::twoDecimals,
      "Thickens the carrier with modulated, high-passed copies of itself before vocoding.", { ControlPage::main, 3 } },
    { "noisevolume",     "noisevolume",     0.0f, DisplayRule::twoDecimals,
      "Level of white noise in the synthesiser's carrier: whispering, breathy speech.", { ControlPage::oscillators, 7 } },
    { "pulsevolume",     "pulsevolume",     0.0f, DisplayRule::twoDecimals,
      "Level of the pulse oscillator: hollower, reedy.", { ControlPage::oscillators, 3 } },
    { "sawvolume",       "sawvolume",       0.5f, DisplayRule::twoDecimals,
      "Level of the sawtooth oscillator: the bright, classic vocoder buzz.", { ControlPage::oscillators, 0 } },
    { "suboscvolume",    "suboscvolume",    0.0f, DisplayRule::twoDecimals,
      "Level of the sub oscillator, an octave below: weight and body.", { ControlPage::oscillators, 6 } },
    { "osctranspose",    "osctranspose",    0.0f, DisplayRule::twoDecimals,
      "Octave of the synthesiser: -1, 0, +1 or +2 octaves across the range.", { ControlPage::synth, 0 } },
    { "subOscOctave",    "suboscoctave",    0.0f, DisplayRule::twoDecimals,
      "Kept in the stored state; changes nothing in the sound.", {} }, // stored only; mixed-case ID
    { "oscsync",         "oscsync",         0.0f, DisplayRule::twoDecimals,
      "Above 0: hard-syncs the saw and pulse oscillators for a harder, formant-like edge.", { ControlPage::synth, 2 } },
    { "pulsetune",       "pulsetune",       0.5f, DisplayRule::semitones,
      "Coarse tune of the pulse oscillator, -12 to +12 semitones (0.5 is none).", { ControlPage::oscillators, 4 } },
    { "sawtune",         "sawtune",         0.5f, DisplayRule::semitones,
      "Coarse tune of the saw oscillator, -12 to +12 semitones (0.5 is none).", { ControlPage::oscillators, 1 } },
    { "pulsefinetune",   "pulsefinetune",   0.5f, DisplayRule::bipolar,
      "Fine tune of the pulse oscillator, -1 to +1 semitone.", { ControlPage::oscillators, 5 } },
    { "sawfinetune",     "sawfinetune",     0.5f, DisplayRule::bipolar,
      "Fine tune of the saw oscillator, -1 to +1 semitone.", { ControlPage::oscillators, 2 } },
    { "esserintensity",  "esserintensity",  0.5f, DisplayRule::twoDecimals,
      "How much of the voice's own hiss above 4 kHz comes through, for intelligible s and t sounds.", { ControlPage::main, 5 } },
    { "polymode",        "polymode",        1.0f, DisplayRule::twoDecimals,
      "Above 0: six-voice polyphony; 0: mono with a note stack for legato lines.", { ControlPage::synth, 3 } },
    { "portamento",      "portamento",      0.0f, DisplayRule::twoDecimals,
      "Glide between notes: 0 jumps, higher values slide more slowly.", { ControlPage::main, 7 } },
    { "tune",            "tune",            0.5f, DisplayRule::bipolar,
      "Master tune of the synthesiser, -1 to +1 semitone.", { ControlPage::synth, 1 } },
    { "panic",           "panic",           0.0f, DisplayRule::twoDecimals,
      "Any change silences every note at once.", { ControlPage::synth, 7 } },
    { "inputmode",       "inputmode",       0.0f, DisplayRule::twoDecimals,
      "Above 0: vocode an external carrier (left input) instead of the synthesiser.", { ControlPage::main, 1 } },
    { "chorus",          "chorus",          0.0f, DisplayRule::twoDecimals,
      "Above 0: stereo chorus on the output.", { ControlPage::main, 4 } },
    { "enveloperelease", "enveloperelease", 0.2f, DisplayRule::twoDecimals,
      "How fast each band lets go after the voice: low is tight and choppy, high smooth and smeared.", { ControlPage::main, 6 } },
    { "vocoderband00",   "vocoderband00",   0.5f, DisplayRule::bipolar,
      "Level of the 0-150 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 0 } },
    { "vocoderband01",   "vocoderband01",   0.5f, DisplayRule::bipolar,
      "Level of the 150-230 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 1 } },
    { "vocoderband02",   "vocoderband02",   0.5f, DisplayRule::bipolar,
      "Level of the 230-330 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 2 } },
    { "vocoderband03",   "vocoderband03",   0.5f, DisplayRule::bipolar,
      "Level of the 330-520 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 3 } },
    { "vocoderband04",   "vocoderband04",   0.5f, DisplayRule::bipolar,
      "Level of the 520-760 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 4 } },
    { "vocoderband05",   "vocoderband05",   0.5f, DisplayRule::bipolar,
      "Level of the 760-1170 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 5 } },
    { "vocoderband06",   "vocoderband06",   0.5f, DisplayRule::bipolar,
      "Level of the 1170-1600 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 6 } },
    { "vocoderband07",   "vocoderband07",   0.5f, DisplayRule::bipolar,
      "Level of the 1600-2400 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands1to8, 7 } },
    { "vocoderband08",   "vocoderband08",   0.5f, DisplayRule::bipolar,
      "Level of the 2400-4000 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands9to11, 0 } },
    { "vocoderband09",   "vocoderband09",   0.5f, DisplayRule::bipolar,
      "Level of the 4000-6600 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands9to11, 1 } },
    { "vocoderband10",   "vocoderband10",   0.5f, DisplayRule::bipolar,
      "Level of the 6600-11000 Hz band: 0.5 is the normal level, 0 mutes, 1 is 21 times louder.", { ControlPage::bands9to11, 2 } },
    { "sidechain",       "sidechain",       0.0f, DisplayRule::twoDecimals,
      "In input mode, at 0.5 or above: take the carrier from the side-chain input.", { ControlPage::main, 2 } }, // read by the block loop's routing
};

// The count is the table's own: a row added or removed changes it, and every list kept beside the
// table (the engine's indices, the stored attributes, the editor's controls) is checked against
// the table at compile time with namesEveryParameterOnce.
inline constexpr int kNumParameters = static_cast<int>(std::size(kParameterRows));

namespace detail {
template <std::size_t... Row>
constexpr std::array<ParameterInfo, sizeof...(Row)> rowsAsArray(std::index_sequence<Row...>) noexcept
{
    return { { kParameterRows[Row]... } };
}
} // namespace detail

inline constexpr std::array<ParameterInfo, kNumParameters> kParameterTable =
    detail::rowsAsArray(std::make_index_sequence<kNumParameters> {});

namespace detail {
constexpr bool sameText(const char* a, const char* b) noexcept
{
    while (*a != '\0' && *a == *b) { ++a; ++b; }
    return *a == *b;
}
} // namespace detail

// Index of the parameter with exactly this ID (case matters), or -1. Usable at compile time.
constexpr int parameterIndexOf(const char* id) noexcept
{
    for (int i = 0; i < kNumParameters; ++i)
        if (detail::sameText(kParameterTable[static_cast<std::size_t>(i)].id, id)) return i;
    return -1;
}

// True when the indices name every row of the table exactly once, none twice and none outside it:
// the compile-time tie of a list of parameters kept in an order of its own.
template <std::size_t Count>
constexpr bool namesEveryParameterOnce(const std::array<int, Count>& indices) noexcept
{
    if (Count != static_cast<std::size_t>(kNumParameters)) return false;
    for (int row = 0; row < kNumParameters; ++row) {
        int times = 0;
        for (const int index : indices)
            if (index == row) ++times;
        if (times != 1) return false;
    }
    return true;
}

// The table indices of IDs given in any number of lists, one after the other (-1 for an ID the
// table does not have), for namesEveryParameterOnce.
template <std::size_t... Counts>
constexpr std::array<int, (Counts + ... + 0)> parameterIndicesOf(const std::array<const char*, Counts>&... lists) noexcept
{
    std::array<int, (Counts + ... + 0)> indices {};
    std::size_t next = 0;
    ((
         [&] {
             for (const char* id : lists) indices[next++] = parameterIndexOf(id);
         }()),
     ...);
    return indices;
}

namespace detail {
constexpr bool controlPlacesAreSound() noexcept
{
    for (int i = 0; i < kNumParameters; ++i) {
        const auto& a = kParameterTable[static_cast<std::size_t>(i)].control;
        if (a.page == ControlPage::none) continue;
        if (a.knob >= kKnobsPerControlPage) return false;
        for (int j = i + 1; j < kNumParameters; ++j) {
            const auto& b = kParameterTable[static_cast<std::size_t>(j)].control;
            if (a.page == b.page && a.knob == b.knob) return false;
        }
    }
    return true;
}
} // namespace detail
static_assert(detail::controlPlacesAreSound(), "two parameters share a controller knob, or a knob is past the page");

} // namespace murmex
