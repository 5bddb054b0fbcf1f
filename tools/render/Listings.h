#pragma once
// What --list-parameters and --list-programs print: Murmex's parameter table and its programs,
// as aligned text for a terminal or as roff entries for the man page (which the build makes
// from this output, so the page and the program always agree).
#include <string>
#include <vector>

namespace murmex::render {

enum class ListingFormat { text, man };

// One row per parameter, in the table's order: ID, name, default (0..1, as --set takes it) and
// what it does; the text form starts with a header line.
std::string parameterListing(ListingFormat format);

// One row per program slot: its number and name; the text form starts with a header line.
std::string programListing(const std::vector<std::string>& names, ListingFormat format);

// The factory bank's program names, slot by slot.
std::vector<std::string> factoryProgramNames();

// Text made safe for a roff line: backslashes, a leading dot or quote, and minus signs.
std::string roffEscape(const std::string& text);

} // namespace murmex::render
