/*
 * Reads and edits the program bank inside a saved plug-in state. unpackStateXml strips the binary
 * header and yields text, which programNames and setCurrentProgram search as a string instead of
 * parsing it into a tree, and packStateXml wraps the text again. resolveProgram turns what a user
 * typed into an index into a list of names, so that list has to be in slot order. Tag searches run
 * on a lower-cased copy of equal length, so positions found there are valid in the original text.
 */
#include "ProgramBank.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace murmex::render {

namespace {

constexpr uint32_t kXmlStateMagic = 0x21324356;

uint32_t readLittleEndian32(const uint8_t* bytes)
{
    // Each byte is widened first, since shifting a promoted int by 24 could reach its sign bit.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
           | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

void appendLittleEndian32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string decodeEntities(const std::string& text)
{
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    // One pass from left to right that never rescans its own output: "&amp;lt;" becomes "&lt;" and
    // not "<". An entity outside the table is copied as it stands.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, character] : kEntities) {
                const std::string e(entity);
                if (text.compare(i, e.size(), e) == 0) {
                    out += character;
                    i += e.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Position of the root element's start tag "<zel" (any case) and the end of that tag.
bool findRootTag(const std::string& xml, size_t& begin, size_t& end)
{
    const std::string lowered = lower(xml);
    for (size_t at = lowered.find("<zel"); at != std::string::npos; at = lowered.find("<zel", at + 1)) {
        // The name must end right after "<zel", so a longer name such as "<zelda" is passed over.
        const char next = at + 4 < xml.size() ? xml[at + 4] : '\0';
        if (next == ' ' || next == '>' || next == '/' || next == '\t' || next == '\n' || next == '\r') {
            begin = at;
            end = xml.find('>', at);
            return end != std::string::npos;
        }
    }
    return false;
}

} // namespace

bool unpackStateXml(const std::vector<uint8_t>& state, std::string& xml)
{
    if (state.size() <= 8 || readLittleEndian32(state.data()) != kXmlStateMagic)
        return false;
    // The stored length is capped by the bytes present: a length of 100 in a 58-byte state reads
    // 50.
    const size_t length = std::min<size_t>(readLittleEndian32(state.data() + 4), state.size() - 8);
    xml.assign(reinterpret_cast<const char*>(state.data() + 8), length);
    // Cuts at the first zero, so a terminator counted in the stored length does not end up in the
    // text.
    const auto zero = xml.find('\0');
    if (zero != std::string::npos)
        xml.resize(zero);
    return !xml.empty();
}

std::vector<uint8_t> packStateXml(const std::string& xml)
{
    std::vector<uint8_t> out;
    // Eight header bytes and the terminating zero, which the length field leaves out.
    out.reserve(xml.size() + 9);
    appendLittleEndian32(out, kXmlStateMagic);
    appendLittleEndian32(out, static_cast<uint32_t>(xml.size()));
    out.insert(out.end(), xml.begin(), xml.end());
    out.push_back(0);
    return out;
}

std::vector<std::string> programNames(const std::string& xml)
{
    std::vector<std::string> names;
    const std::string lowered = lower(xml);
    for (size_t at = lowered.find("<program "); at != std::string::npos; at = lowered.find("<program ", at + 1)) {
        const size_t tagEnd = xml.find('>', at);
        const size_t attribute = xml.find(" programname=\"", at);
        // An attribute found past this tag's end belongs to a later element. The program still
        // gets an entry, or the names after it would move down a slot.
        if (attribute == std::string::npos || attribute > tagEnd) {
            names.push_back("Not Saved"); // what the plug-in names a program without a name
            continue;
        }
        // 14 is the length of the text searched for, with its leading space and opening quote.
        const size_t valueStart = attribute + 14;
        const size_t valueEnd = xml.find('"', valueStart);
        names.push_back(decodeEntities(xml.substr(valueStart, valueEnd - valueStart)));
    }
    return names;
}

bool setCurrentProgram(std::string& xml, int index)
{
    size_t begin = 0;
    size_t end = 0;
    if (!findRootTag(xml, begin, end))
        return false;
    const std::string value = std::to_string(index);
    const size_t attribute = xml.find(" curprogram=\"", begin);
    if (attribute != std::string::npos && attribute < end) {
        const size_t valueStart = attribute + 13;
        const size_t valueEnd = xml.find('"', valueStart);
        xml.replace(valueStart, valueEnd - valueStart, value);
    } else {
        xml.insert(begin + 4, " curprogram=\"" + value + "\"");
    }
    return true;
}

int resolveProgram(const std::string& text, const std::vector<std::string>& names, std::string& error)
{
    const int count = static_cast<int>(names.size());
    const size_t digitsFrom = (!text.empty() && text[0] == '-') ? 1 : 0;
    // Digits with an optional minus mean a slot number, so "-3" gets the range error and not the
    // unknown-name one. A program whose name is only digits therefore cannot be chosen by name.
    if (text.size() > digitsFrom
        && std::all_of(text.begin() + static_cast<long>(digitsFrom), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // More than six characters count as out of range without being converted, which keeps
        // strtol clear of overflow.
        const long index = text.size() > 6 ? -1 : std::strtol(text.c_str(), nullptr, 10);
        if (index < 0 || index >= count) {
            error = "program " + text + " is out of range 0.." + std::to_string(count - 1);
            return -1;
        }
        return static_cast<int>(index);
    }
    // Exact matches over the whole list come first, so two names that differ only in case can both
    // be reached.
    for (int i = 0; i < count; ++i)
        if (names[static_cast<size_t>(i)] == text)
            return i;
    for (int i = 0; i < count; ++i)
        if (lower(names[static_cast<size_t>(i)]) == lower(text))
            return i;
    error = "unknown program '" + text + "' (give 0.." + std::to_string(count - 1) + " or a name such as '"
            + (names.empty() ? std::string() : names[0]) + "')";
    return -1;
}

} // namespace murmex::render
