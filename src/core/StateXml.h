#pragma once
// The stored form of the program bank: element names and the 31 value attributes of a "program"
// element, in the order they are written, with the value the loader takes when one is missing.
// Attribute names are the parameters' IDs. "unknown", "subOscOctave" and "panic" are written after
// them so that a host gets back every value it set; files without them (every file written before)
// leave those three as the program holds them, and readers that know only the 31 skip them.

#include <array>
#include <cmath>

#include "core/ParameterIds.h"
#include "core/ParameterTable.h"

namespace murmex::statexml {

inline constexpr const char* kRootTag = "zel";
inline constexpr const char* kProgramsTag = "programs";
inline constexpr const char* kProgramTag = "program";
inline constexpr const char* kMidiMapTag = "midimap";
inline constexpr const char* kMapTag = "map";
inline constexpr const char* kCurProgramAttribute = "curprogram";
inline constexpr const char* kVersionAttribute = "version";
inline constexpr const char* kProgramNameAttribute = "programname";
inline constexpr const char* kParamAttribute = "param";
inline constexpr const char* kControllerNumberAttribute = "controllernumber";
inline constexpr double kWrittenVersion = 1.0;
// First word of the framework's packed XML (followed by the text's length and the text).
inline constexpr unsigned kPackedXmlMarker = 0x21324356;
inline constexpr const char* kUnnamedProgram = "Not Saved";

struct ValueAttribute {
    int parameterIndex; // its ID is the attribute name
    float defaultWhenMissing;
};

// Written after the 31 and read when present; a missing one keeps the program's own value.
inline constexpr std::array<int, 3> kKeptWhenMissingAttributes { {
    parameterIndexOf(paramUnkown), parameterIndexOf("subOscOctave"), parameterIndexOf(paramPanic),
} };

inline constexpr std::array<ValueAttribute, 31> kValueAttributes { {
    { parameterIndexOf(paramVolume), 0.5f },
    { parameterIndexOf(paramHarmonics), 0.5f },
    { parameterIndexOf(paramNoiseVolume), 0.5f },
    { parameterIndexOf(paramPulseVolume), 0.5f },
    { parameterIndexOf(paramSawVolume), 0.5f },
    { parameterIndexOf(paramSubOscVolume), 0.5f },
    { parameterIndexOf(paramOctTranspose), 0.5f },
    { parameterIndexOf(paramPolyMode), 0.5f },
    { parameterIndexOf(paramPortamento), 0.5f },
    { parameterIndexOf(paramTune), 0.5f },
    { parameterIndexOf(paramInputMode), 0.5f },
    { parameterIndexOf(paramChorus), 0.0f },
    { parameterIndexOf(paramEnvelopeRelease), 0.5f },
    { parameterIndexOf(paramOscSync), 0.0f },
    { parameterIndexOf(paramPulseTune), 0.5f },
    { parameterIndexOf(paramSawTune), 0.5f },
    { parameterIndexOf(paramPulseFineTune), 0.5f },
    { parameterIndexOf(paramSawFineTune), 0.5f },
    { parameterIndexOf(paramEsserIntensity), 0.5f },
    { parameterIndexOf(paramBand00), 0.5f },
    { parameterIndexOf(paramBand01), 0.5f },
    { parameterIndexOf(paramBand02), 0.5f },
    { parameterIndexOf(paramBand03), 0.5f },
    { parameterIndexOf(paramBand04), 0.5f },
    { parameterIndexOf(paramBand05), 0.5f },
    { parameterIndexOf(paramBand06), 0.5f },
    { parameterIndexOf(paramBand07), 0.5f },
    { parameterIndexOf(paramBand08), 0.5f },
    { parameterIndexOf(paramBand09), 0.5f },
    { parameterIndexOf(paramBand10), 0.5f },
    { parameterIndexOf(paramSideChain), 0.0f },
} };

namespace detail {
constexpr std::array<int, kValueAttributes.size() + kKeptWhenMissingAttributes.size()> storedIndices() noexcept
{
    std::array<int, kValueAttributes.size() + kKeptWhenMissingAttributes.size()> indices {};
    std::size_t next = 0;
    for (const auto& attribute : kValueAttributes) indices[next++] = attribute.parameterIndex;
    for (const int index : kKeptWhenMissingAttributes) indices[next++] = index;
    return indices;
}
} // namespace detail
// Every parameter is stored, once: a row added to the table alone fails here until it has its
// place in the stored order and its value for files written without it.
static_assert(namesEveryParameterOnce(detail::storedIndices()),
              "the stored attributes do not name every parameter of the table exactly once");

constexpr const char* attributeName(const ValueAttribute& attribute) noexcept
{
    return kParameterTable[static_cast<std::size_t>(attribute.parameterIndex)].id;
}

// A stored value as the loader accepts it: a damaged or hostile file must not reach the engine's
// exponential laws with huge or non-finite values, so out-of-range values are clamped to 0..1
// and non-finite ones take the attribute's default.
inline float acceptedValue(double stored, float defaultWhenMissing) noexcept
{
    const auto value = static_cast<float>(stored);
    if (!std::isfinite(value)) return defaultWhenMissing; // also catches doubles too large for a float
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace murmex::statexml
