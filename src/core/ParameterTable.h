#pragma once
// The plug-in's 34 parameters, declared once. Everything else — the parameter objects, the
// initial program values, the XML attribute table, the editor's bindings — is derived from
// this table. A row's position is the parameter's index: the host-visible index, the slot in
// a program's value array and the engine's setParameter index. Every parameter is a plain
// float 0..1; the engine turns the value into musical units.

#include <array>
#include <cstring>

namespace murmex {

// How a 0..1 value is shown as text.
enum class DisplayRule {
    twoDecimals, // v with two decimals ("0.50")
    semitones,   // 24·v − 12 truncated toward zero, shown as a plain number ("-12", "0", "12")
    bipolar,     // 2·v − 1 with two decimals ("-1.00" … "1.00")
};

struct ParameterInfo {
    const char* id;       // text ID: APVTS key, XML attribute name, host-visible identity
    const char* name;     // name shown to the host
    float defaultValue;   // parameter default and the value of a freshly created program
    DisplayRule display;
};

inline constexpr int kNumParameters = 34;

inline constexpr std::array<ParameterInfo, kNumParameters> kParameterTable { {
    { "unknown",         "unknown",         0.0f, DisplayRule::twoDecimals }, // placeholder, changes nothing
    { "volume",          "volume",          0.5f, DisplayRule::twoDecimals },
    { "harmonics",       "harmonics",       0.0f, DisplayRule::twoDecimals },
    { "noisevolume",     "noisevolume",     0.0f, DisplayRule::twoDecimals },
    { "pulsevolume",     "pulsevolume",     0.0f, DisplayRule::twoDecimals },
    { "sawvolume",       "sawvolume",       0.5f, DisplayRule::twoDecimals },
    { "suboscvolume",    "suboscvolume",    0.0f, DisplayRule::twoDecimals },
    { "osctranspose",    "osctranspose",    0.0f, DisplayRule::twoDecimals },
    { "subOscOctave",    "suboscoctave",    0.0f, DisplayRule::twoDecimals }, // stored only; mixed-case ID
    { "oscsync",         "oscsync",         0.0f, DisplayRule::twoDecimals },
    { "pulsetune",       "pulsetune",       0.5f, DisplayRule::semitones },
    { "sawtune",         "sawtune",         0.5f, DisplayRule::semitones },
    { "pulsefinetune",   "pulsefinetune",   0.5f, DisplayRule::bipolar },
    { "sawfinetune",     "sawfinetune",     0.5f, DisplayRule::bipolar },
    { "esserintensity",  "esserintensity",  0.5f, DisplayRule::twoDecimals },
    { "polymode",        "polymode",        1.0f, DisplayRule::twoDecimals },
    { "portamento",      "portamento",      0.0f, DisplayRule::twoDecimals },
    { "tune",            "tune",            0.5f, DisplayRule::bipolar },
    { "panic",           "panic",           0.0f, DisplayRule::twoDecimals },
    { "inputmode",       "inputmode",       0.0f, DisplayRule::twoDecimals },
    { "chorus",          "chorus",          0.0f, DisplayRule::twoDecimals },
    { "enveloperelease", "enveloperelease", 0.2f, DisplayRule::twoDecimals },
    { "vocoderband00",   "vocoderband00",   0.5f, DisplayRule::bipolar },
    { "vocoderband01",   "vocoderband01",   0.5f, DisplayRule::bipolar },
    { "vocoderband02",   "vocoderband02",   0.5f, DisplayRule::bipolar },
    { "vocoderband03",   "vocoderband03",   0.5f, DisplayRule::bipolar },
    { "vocoderband04",   "vocoderband04",   0.5f, DisplayRule::bipolar },
    { "vocoderband05",   "vocoderband05",   0.5f, DisplayRule::bipolar },
    { "vocoderband06",   "vocoderband06",   0.5f, DisplayRule::bipolar },
    { "vocoderband07",   "vocoderband07",   0.5f, DisplayRule::bipolar },
    { "vocoderband08",   "vocoderband08",   0.5f, DisplayRule::bipolar },
    { "vocoderband09",   "vocoderband09",   0.5f, DisplayRule::bipolar },
    { "vocoderband10",   "vocoderband10",   0.5f, DisplayRule::bipolar },
    { "sidechain",       "sidechain",       0.0f, DisplayRule::twoDecimals }, // read by the block loop's routing
} };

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

} // namespace murmex
