#pragma once
// What the UI knows of the plug-in it belongs to: the URIs and the port indices. The port order
// is fixed: audio in L/R, side-chain L/R, audio out L/R, the MIDI atom input, one control input per
// parameter in the parameter table's order, then the latency and clip-state outputs.

#include <cstdint>

#include "core/ParameterTable.h"

namespace murmex::lv2ui {

inline constexpr const char* kPluginUri = "https://quorvane.example/plugins/murmex";
inline constexpr const char* kUiUri = "https://quorvane.example/plugins/murmex#ui";

inline constexpr std::uint32_t kFirstParameterPort = 7;
inline constexpr std::uint32_t kLatencyPort = kFirstParameterPort + static_cast<std::uint32_t>(kNumParameters);
inline constexpr std::uint32_t kClipPort = kLatencyPort + 1;
static_assert(kLatencyPort == 41 && kClipPort == 42, "the port order is part of the plug-in's published interface");

// The parameter index a port carries, or -1 for a port that carries none.
constexpr int parameterIndexOfPort(std::uint32_t port) noexcept
{
    return port >= kFirstParameterPort && port < kLatencyPort ? static_cast<int>(port - kFirstParameterPort) : -1;
}

constexpr std::uint32_t portOfParameter(int parameterIndex) noexcept
{
    return kFirstParameterPort + static_cast<std::uint32_t>(parameterIndex);
}

} // namespace murmex::lv2ui
