#pragma once
// Program selection from the host side. Murmex has no preset extension, but its saved state is
// its whole program bank as XML (root "zel", a "curprogram" attribute, one "program" element per
// slot with a "programname"). Selecting program N means: save the state, set curprogram to N,
// load it back — the plug-in then pushes its own stored values of that slot into every
// parameter, so the renderer keeps no copy of the factory bank.
#include <cstdint>
#include <string>
#include <vector>

namespace murmex::render {

// The framework packs the XML text as: magic 0x21324356 and the text's byte length, both 32-bit
// little-endian, then the UTF-8 text and a terminating zero.
bool unpackStateXml(const std::vector<uint8_t>& state, std::string& xml);
std::vector<uint8_t> packStateXml(const std::string& xml);

// The programname of every program element, in slot order (XML entities decoded).
std::vector<std::string> programNames(const std::string& xml);

// Sets the root element's curprogram attribute to index (adding it when missing). False when the
// text has no zel root element.
bool setCurrentProgram(std::string& xml, int index);

// Resolves "--program" text: a slot number, or a program name (exact, then ignoring case).
// Returns the slot or -1 with error set.
int resolveProgram(const std::string& text, const std::vector<std::string>& names, std::string& error);

} // namespace murmex::render
