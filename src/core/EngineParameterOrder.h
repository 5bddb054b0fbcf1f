#pragma once
// The engine numbers its parameters itself (it knows nothing of the parameter table), and the
// processor hands it each value by table index. Here every engine index is checked against the
// row of the table that stands at it, so a row added, removed or moved in the table alone fails
// the build until the engine is told.

#include "core/ParameterTable.h"
#include "engine/VocoderEngine.h"

namespace murmex::engineorder {

struct EngineParameter {
    int engineIndex;
    const char* id; // the table row the index must stand for
};

using Engine = VocoderEngine;
inline constexpr EngineParameter kEngineParameters[] = {
    { Engine::kUnknown, "unknown" },                 { Engine::kVolume, "volume" },
    { Engine::kHarmonics, "harmonics" },             { Engine::kNoiseVolume, "noisevolume" },
    { Engine::kPulseVolume, "pulsevolume" },         { Engine::kSawVolume, "sawvolume" },
    { Engine::kSubOscVolume, "suboscvolume" },       { Engine::kOscTranspose, "osctranspose" },
    { Engine::kSubOscOctave, "subOscOctave" },       { Engine::kOscSync, "oscsync" },
    { Engine::kPulseTune, "pulsetune" },             { Engine::kSawTune, "sawtune" },
    { Engine::kPulseFineTune, "pulsefinetune" },     { Engine::kSawFineTune, "sawfinetune" },
    { Engine::kEsserIntensity, "esserintensity" },   { Engine::kPolyMode, "polymode" },
    { Engine::kPortamento, "portamento" },           { Engine::kTune, "tune" },
    { Engine::kPanic, "panic" },                     { Engine::kInputMode, "inputmode" },
    { Engine::kChorus, "chorus" },                   { Engine::kEnvelopeRelease, "enveloperelease" },
    { Engine::kBand00, "vocoderband00" },            { Engine::kBand00 + 1, "vocoderband01" },
    { Engine::kBand00 + 2, "vocoderband02" },        { Engine::kBand00 + 3, "vocoderband03" },
    { Engine::kBand00 + 4, "vocoderband04" },        { Engine::kBand00 + 5, "vocoderband05" },
    { Engine::kBand00 + 6, "vocoderband06" },        { Engine::kBand00 + 7, "vocoderband07" },
    { Engine::kBand00 + 8, "vocoderband08" },        { Engine::kBand00 + 9, "vocoderband09" },
    { Engine::kBand10, "vocoderband10" },            { Engine::kSideChain, "sidechain" },
};

constexpr bool engineIndicesAreTheTableRows() noexcept
{
    std::array<int, std::size(kEngineParameters)> rows {};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = parameterIndexOf(kEngineParameters[i].id);
        if (rows[i] != kEngineParameters[i].engineIndex) return false;
    }
    return namesEveryParameterOnce(rows);
}

static_assert(VocoderEngine::kNumParameters == kNumParameters,
              "the engine's parameter count differs from the parameter table's");
static_assert(engineIndicesAreTheTableRows(),
              "an engine parameter index does not stand at the table row of its ID, or a row has no engine index");

} // namespace murmex::engineorder
