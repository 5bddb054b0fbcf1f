/*
 * Renders the parameter table and program names either as aligned text columns or as roff entries.
 * Both listings build one string and return it, without printing. The man form passes table texts
 * and names through roffEscape, while the text form pads them with padded to widths measured
 * beforehand.
 */
#include "Listings.h"

#include "ProgramBank.h"
#include "core/FactoryBank.h"
#include "core/ParameterTable.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace murmex::render {

namespace {

// A default as --set takes it: "0", "0.5", "0.2".
std::string formatDefault(float value)
{
    // %g keeps six significant digits and drops trailing zeros, so the float 0.2 prints as "0.2"
    // despite its inexact binary value. 32 characters hold any such result.
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Text wider than the column is returned whole; the comparison keeps the unsigned subtraction from
// wrapping. Width counts bytes.
std::string padded(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

constexpr const char* kColumnGap = "  ";

} // namespace

// Works character by character, looking at both neighbours of a hyphen: "-12" becomes "\-12" and
// "0-1" becomes "0\-1", while "side-chain" keeps its plain hyphen.
std::string roffEscape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool nextIsDigit = i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        const bool previousIsDigit = i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1]));
        if (c == '\\')
            out += "\\e";
        else if (c == '-' && (nextIsDigit || previousIsDigit))
            out += "\\-"; // a minus sign or a range, not a hyphen
        else
            out += c;
    }
    // roff takes a line starting with a dot or an apostrophe as a request; the zero-width \& in
    // front makes it ordinary text.
    if (!out.empty() && (out[0] == '.' || out[0] == '\''))
        out.insert(0, "\\&");
    return out;
}

std::string parameterListing(ListingFormat format)
{
    std::string out;
    if (format == ListingFormat::man) {
        for (const auto& info : kParameterTable) {
            out += ".TP\n.B " + roffEscape(info.id) + "\n";
            out += "Default " + formatDefault(info.defaultValue);
            // The name is mentioned only where it differs from the ID.
            if (std::strcmp(info.id, info.name) != 0)
                out += "; hosts show it as \\fI" + roffEscape(info.name) + "\\fR";
            out += ". " + roffEscape(info.description) + "\n";
        }
        return out;
    }
    // Widths start from the headings, so a column is never narrower than its title, and all rows
    // are measured before the first is written.
    size_t idWidth = std::strlen("ID"), nameWidth = std::strlen("NAME"), defaultWidth = std::strlen("DEFAULT");
    for (const auto& info : kParameterTable) {
        idWidth = std::max(idWidth, std::strlen(info.id));
        nameWidth = std::max(nameWidth, std::strlen(info.name));
        defaultWidth = std::max(defaultWidth, formatDefault(info.defaultValue).size());
    }
    // Appends to out; the last column stays unpadded, which avoids trailing spaces.
    const auto row = [&](const std::string& id, const std::string& name, const std::string& value, const std::string& what) {
        out += padded(id, idWidth) + kColumnGap + padded(name, nameWidth) + kColumnGap + padded(value, defaultWidth)
            + kColumnGap + what + "\n";
    };
    row("ID", "NAME", "DEFAULT", "WHAT IT DOES");
    for (const auto& info : kParameterTable)
        row(info.id, info.name, formatDefault(info.defaultValue), info.description);
    return out;
}

// A name's index in the vector is its slot number, counted from 0.
std::string programListing(const std::vector<std::string>& names, ListingFormat format)
{
    std::string out;
    if (format == ListingFormat::man) {
        for (size_t slot = 0; slot < names.size(); ++slot)
            out += ".TP\n.B " + std::to_string(slot) + "\n" + roffEscape(names[slot]) + "\n";
        return out;
    }
    // The highest slot is the widest number: 128 names end at 127, so the width is 3. An empty
    // list is treated as slot 0, because size() - 1 would wrap.
    const size_t slotWidth = std::to_string(names.empty() ? 0 : names.size() - 1).size();
    out += padded("N", slotWidth) + kColumnGap + "NAME\n";
    for (size_t slot = 0; slot < names.size(); ++slot)
        out += padded(std::to_string(slot), slotWidth) + kColumnGap + names[slot] + "\n";
    return out;
}

std::vector<std::string> factoryProgramNames() { return programNames(kFactoryBankXml); }

} // namespace murmex::render
