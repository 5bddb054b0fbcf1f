#pragma once
// The LV2 plug-in's ports, by index: a fixed order that the Turtle, the plug-in and the UI share
// and that saved host sessions refer to. Only ever append.

#include "core/Identity.h"
#include "core/ParameterTable.h"

#include <cstdint>

namespace murmex::lv2 {

inline constexpr const char* kPluginUri = MURMEX_LV2_URI;
inline constexpr const char* kUiUri = MURMEX_LV2_URI "#ui";
// The state property holding the processor's bytes (an atom:Chunk).
inline constexpr const char* kStateBytesUri = MURMEX_LV2_URI "#state";
// What the framework's LV2 client saved before: the bytes in the framework's base64, or a program index.
inline constexpr const char* kLegacyStateStringUri = MURMEX_LV2_URI ":StateString";
inline constexpr const char* kLegacyProgramUri = MURMEX_LV2_URI ":Program";

enum Port : std::uint32_t {
    kAudioInLeft = 0,
    kAudioInRight = 1,
    kSideChainInLeft = 2,
    kSideChainInRight = 3,
    kAudioOutLeft = 4,
    kAudioOutRight = 5,
    kEventsIn = 6,
    kFirstParameterPort = 7, // then the parameters in the table's order, symbol = the parameter's ID
    kLatencyOut = kFirstParameterPort + kNumParameters, // 41
    kClipOut = kLatencyOut + 1,                          // 42
    kPortCount = kClipOut + 1,
};

static_assert(kLatencyOut == 41 && kClipOut == 42, "hosts' sessions and the UI rely on these indices");

// The port of a parameter index, and back (-1 for a port that carries no parameter).
constexpr std::uint32_t portOfParameter(int index) noexcept { return kFirstParameterPort + static_cast<std::uint32_t>(index); }
constexpr int parameterOfPort(std::uint32_t port) noexcept
{
    return port >= kFirstParameterPort && port < kLatencyOut ? static_cast<int>(port - kFirstParameterPort) : -1;
}

} // namespace murmex::lv2
