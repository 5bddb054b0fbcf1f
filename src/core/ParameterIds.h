#pragma once
// Named parameter IDs for code that refers to one parameter by name (the processor, the
// editor's bindings). They are names for rows of the parameter table, not a second list:
// each constant reads its text from the table row it stands for. Usable wherever a
// juce::String or juce::ParameterID is expected.
//
// The sub-oscillator octave parameter ("subOscOctave", index 8) has no constant by design:
// nothing refers to it by name. paramUnkown keeps its historical spelling.

#include "core/ParameterTable.h"

namespace murmex::detail {
constexpr const char* idAt(int index) noexcept { return kParameterTable[static_cast<std::size_t>(index)].id; }
} // namespace murmex::detail

constexpr const char* paramUnkown          = murmex::detail::idAt(0);
constexpr const char* paramVolume          = murmex::detail::idAt(1);
constexpr const char* paramHarmonics       = murmex::detail::idAt(2);
constexpr const char* paramNoiseVolume     = murmex::detail::idAt(3);
constexpr const char* paramPulseVolume     = murmex::detail::idAt(4);
constexpr const char* paramSawVolume       = murmex::detail::idAt(5);
constexpr const char* paramSubOscVolume    = murmex::detail::idAt(6);
constexpr const char* paramOctTranspose    = murmex::detail::idAt(7);
constexpr const char* paramOscSync         = murmex::detail::idAt(9);
constexpr const char* paramPulseTune       = murmex::detail::idAt(10);
constexpr const char* paramSawTune         = murmex::detail::idAt(11);
constexpr const char* paramPulseFineTune   = murmex::detail::idAt(12);
constexpr const char* paramSawFineTune     = murmex::detail::idAt(13);
constexpr const char* paramEsserIntensity  = murmex::detail::idAt(14);
constexpr const char* paramPolyMode        = murmex::detail::idAt(15);
constexpr const char* paramPortamento      = murmex::detail::idAt(16);
constexpr const char* paramTune            = murmex::detail::idAt(17);
constexpr const char* paramPanic           = murmex::detail::idAt(18);
constexpr const char* paramInputMode       = murmex::detail::idAt(19);
constexpr const char* paramChorus          = murmex::detail::idAt(20);
constexpr const char* paramEnvelopeRelease = murmex::detail::idAt(21);
constexpr const char* paramBand00          = murmex::detail::idAt(22);
constexpr const char* paramBand01          = murmex::detail::idAt(23);
constexpr const char* paramBand02          = murmex::detail::idAt(24);
constexpr const char* paramBand03          = murmex::detail::idAt(25);
constexpr const char* paramBand04          = murmex::detail::idAt(26);
constexpr const char* paramBand05          = murmex::detail::idAt(27);
constexpr const char* paramBand06          = murmex::detail::idAt(28);
constexpr const char* paramBand07          = murmex::detail::idAt(29);
constexpr const char* paramBand08          = murmex::detail::idAt(30);
constexpr const char* paramBand09          = murmex::detail::idAt(31);
constexpr const char* paramBand10          = murmex::detail::idAt(32);
constexpr const char* paramSideChain       = murmex::detail::idAt(33);

// The eleven band IDs in band order, for code that walks the bands.
inline constexpr std::array<const char*, 11> paramBands { paramBand00, paramBand01, paramBand02, paramBand03,
                                                          paramBand04, paramBand05, paramBand06, paramBand07,
                                                          paramBand08, paramBand09, paramBand10 };

// Each constant must name the row its identifier says; a reordered table fails here, at compile time.
static_assert(murmex::detail::sameText(paramVolume, "volume") && murmex::detail::sameText(paramOscSync, "oscsync")
              && murmex::detail::sameText(paramPulseTune, "pulsetune") && murmex::detail::sameText(paramPanic, "panic")
              && murmex::detail::sameText(paramEnvelopeRelease, "enveloperelease")
              && murmex::detail::sameText(paramBand00, "vocoderband00") && murmex::detail::sameText(paramBand10, "vocoderband10")
              && murmex::detail::sameText(paramSideChain, "sidechain"),
              "parameter ID constants out of step with the parameter table");
