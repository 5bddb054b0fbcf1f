/*
 * Decides whether a block of bytes is one XML document in the form accepted for stored state,
 * answering just yes or no. acceptsStateText() first walks the bytes as UTF-8, then lets a Scanner
 * move a single position forward through declaration, root element and what trails it. A step that
 * does not match returns false and the refusal goes straight up, leaving the position wherever it
 * stopped, so a Scanner serves one call of document(). Open elements sit in a fixed array, so
 * nesting costs neither recursion nor allocation.
 */
#include "core/StateXmlGuard.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace murmex::statexml {

namespace {

// Serves raw characters and the numbers of character references alike, so "&#0;" is refused just
// as a zero byte is.
bool isAllowedCharacter(std::uint32_t c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF, and every character
// one XML allows.
bool isAllowedUtf8(const unsigned char* s, std::size_t n) noexcept
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned char lead = s[i];
        if (lead < 0x80) {
            if (!isAllowedCharacter(lead)) return false;
            ++i;
            continue;
        }
        int continuationBytes;
        std::uint32_t c;
        std::uint32_t smallest;
        if ((lead & 0xE0) == 0xC0) {
            continuationBytes = 1;
            c = lead & 0x1Fu;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            continuationBytes = 2;
            c = lead & 0x0Fu;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            continuationBytes = 3;
            c = lead & 0x07u;
            smallest = 0x10000;
        } else {
            return false;
        }
        // The lead byte counts too: with 2 bytes left and 2 continuation bytes expected, 2 <= 2
        // refuses the text before the loop reads past its end.
        if (n - i <= std::size_t(continuationBytes)) return false;
        for (int k = 1; k <= continuationBytes; ++k) {
            const unsigned char next = s[i + std::size_t(k)];
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3Fu);
        }
        // The bytes C0 AF decode to 0x2F, below the 0x80 where two-byte forms begin, and ED A0 80
        // decodes to the surrogate 0xD800; the first test stops the one, the second the other.
        if (c < smallest || !isAllowedCharacter(c)) return false;
        i += std::size_t(continuationBytes) + 1;
    }
    return true;
}

bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }
// Names are plain ASCII here: a byte of 0x80 or above fails these comparisons whether char is
// signed or not, so it ends a name.
bool isNameStart(char c) noexcept { return isLetter(c) || c == '_' || c == ':'; }
bool isNameChar(char c) noexcept { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }

class Scanner {
public:
    Scanner(const char* text, std::size_t byteCount) noexcept : s(text), n(byteCount) {}

    bool document() noexcept
    {
        // The declaration is optional and counts only at the very start. The character after
        // "<?xml" is tested so that "<?xml-stylesheet" is left to miscellany() as an ordinary
        // processing instruction.
        if (startsWith("<?xml") && pos + 5 < n && (isSpace(s[pos + 5]) || s[pos + 5] == '?')) {
            if (!skipPast("?>")) return false;
        }
        if (!miscellany()) return false;
        if (!element()) return false;
        if (!miscellany()) return false;
        // miscellany() stops without failing at whatever it does not recognise, so a second root
        // element or loose text shows up here as a position short of the end.
        return pos == n;
    }

private:
    struct Name {
        std::size_t start;
        std::size_t length;
    };

    const char* s;
    std::size_t n;
    std::size_t pos = 0;
    // Names of the elements still open, outermost first; the first depth entries are valid. They
    // are offsets into the text, which must therefore outlive the scanner.
    std::array<Name, kMaxElementDepth> open {};
    int depth = 0;

    bool startsWith(const char* literal) const noexcept
    {
        // pos never passes n, so the subtraction cannot wrap around.
        const std::size_t length = std::strlen(literal);
        return n - pos >= length && std::memcmp(s + pos, literal, length) == 0;
    }

    bool skipPast(const char* terminator) noexcept
    {
        // The position moves only when the terminator is found, to just behind it.
        const std::size_t length = std::strlen(terminator);
        for (std::size_t i = pos; i + length <= n; ++i) {
            if (std::memcmp(s + i, terminator, length) == 0) {
                pos = i + length;
                return true;
            }
        }
        return false;
    }

    void skipSpace() noexcept
    {
        while (pos < n && isSpace(s[pos])) ++pos;
    }

    // White space, comments and processing instructions, outside the root element.
    bool miscellany() noexcept
    {
        for (;;) {
            skipSpace();
            if (startsWith("<!--")) {
                // The opener is stepped over before the search, or its own dashes could count
                // towards the terminator and "<!-->" would pass as a finished comment.
                pos += 4;
                if (!skipPast("-->")) return false;
            } else if (startsWith("<?")) {
                pos += 2;
                if (!name(nullptr) || !skipPast("?>")) return false;
            } else {
                return true; // a document type declaration is not accepted: element() refuses "<!"
            }
        }
    }

    bool name(Name* out) noexcept
    {
        if (pos >= n || !isNameStart(s[pos])) return false;
        const std::size_t start = pos;
        while (pos < n && isNameChar(s[pos])) ++pos;
        if (out != nullptr) *out = { start, pos - start };
        return true;
    }

    // After '&': one of the predefined entities or a character reference, up to and including ';'.
    bool reference() noexcept
    {
        // Each entry includes its ';', so "&ampx" matches none of them.
        static constexpr const char* kPredefined[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };
        for (const char* entity : kPredefined) {
            if (startsWith(entity)) {
                pos += std::strlen(entity);
                return true;
            }
        }
        if (pos >= n || s[pos] != '#') return false;
        ++pos;
        const bool hex = pos < n && s[pos] == 'x';
        if (hex) ++pos;
        std::uint32_t value = 0;
        int digits = 0;
        while (pos < n && s[pos] != ';') {
            const char c = s[pos];
            std::uint32_t digit;
            if (isDigit(c))
                digit = std::uint32_t(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = std::uint32_t(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = std::uint32_t(c - 'A' + 10);
            else
                return false;
            value = value * (hex ? 16u : 10u) + digit;
            // Testing after every digit keeps the value at 0x10FFFF or less before the next
            // multiplication, so it cannot overflow 32 bits however many digits follow.
            if (value > 0x10FFFF) return false;
            ++digits;
            ++pos;
        }
        // Refuses "&#;" and "&#x;", which have no digits, and a text that ends before the ';'.
        // "&#x41;" gives 4 * 16 + 1 = 65 and passes.
        if (digits == 0 || pos >= n || !isAllowedCharacter(value)) return false;
        ++pos; // ';'
        return true;
    }

    bool attributeValue() noexcept
    {
        if (pos >= n || (s[pos] != '"' && s[pos] != '\'')) return false;
        const char quote = s[pos++];
        while (pos < n && s[pos] != quote) {
            if (s[pos] == '<') return false;
            // The position is already behind the '&' when reference() runs, as it expects; for
            // other characters this step is all there is.
            if (s[pos++] == '&' && !reference()) return false;
        }
        if (pos >= n) return false;
        ++pos;
        return true;
    }

    // A start tag; true with *selfClosing set when it ends in "/>".
    bool startTag(Name& tag, bool& selfClosing) noexcept
    {
        ++pos; // '<'
        if (!name(&tag)) return false;
        for (;;) {
            // Kept to tell whether white space was skipped: in a="1"b="2" the position has not
            // moved when b is reached, while '>' and "/>" may follow a value directly.
            const std::size_t before = pos;
            skipSpace();
            if (pos >= n) return false;
            if (s[pos] == '>') {
                ++pos;
                selfClosing = false;
                return true;
            }
            if (s[pos] == '/') {
                if (pos + 1 >= n || s[pos + 1] != '>') return false;
                pos += 2;
                selfClosing = true;
                return true;
            }
            if (pos == before) return false; // attributes are separated by white space
            if (!name(nullptr)) return false;
            skipSpace();
            if (pos >= n || s[pos] != '=') return false;
            ++pos;
            skipSpace();
            if (!attributeValue()) return false;
        }
    }

    bool endTag() noexcept
    {
        pos += 2; // "</"
        Name closing {};
        if (!name(&closing)) return false;
        skipSpace();
        if (pos >= n || s[pos] != '>') return false;
        ++pos;
        // depth is at least 1 here, because element() returns as soon as it reaches 0, before
        // looking at another tag.
        const Name& opening = open[std::size_t(depth - 1)];
        // Lengths are compared first, so memcmp never reads beyond the shorter name.
        if (closing.length != opening.length || std::memcmp(s + closing.start, s + opening.start, closing.length) != 0)
            return false;
        --depth;
        return true;
    }

    // The root element and everything inside it, without recursion.
    bool element() noexcept
    {
        if (pos >= n || s[pos] != '<') return false;
        for (;;) {
            // here pos is at '<' of a start tag
            Name tag {};
            bool selfClosing = false;
            if (!startTag(tag, selfClosing)) return false;
            if (!selfClosing) {
                // Only elements that stay open take an entry, so a self-closing one is still
                // accepted inside kMaxElementDepth open elements.
                if (depth == kMaxElementDepth) return false;
                open[std::size_t(depth++)] = tag;
            }
            // content, until the next start tag or until the element stack is empty
            for (;;) {
                // Reached after the root's end tag, or at once when the root is self-closing.
                if (depth == 0) return true;
                if (pos >= n) return false;
                const char c = s[pos];
                if (c == '&') {
                    ++pos;
                    if (!reference()) return false;
                } else if (c != '<') {
                    // Text is passed over byte by byte; the bytes of a multi-byte character are
                    // all 0x80 or above and cannot be mistaken for '<' or '&'.
                    ++pos;
                } else if (startsWith("</")) {
                    if (!endTag()) return false;
                } else if (startsWith("<!--")) {
                    pos += 4;
                    if (!skipPast("-->")) return false;
                } else if (startsWith("<![CDATA[")) {
                    pos += 9;
                    if (!skipPast("]]>")) return false;
                } else if (pos + 1 < n && isNameStart(s[pos + 1])) {
                    // The position stays on the '<', where the outer loop expects it for
                    // startTag().
                    break; // a child element
                } else {
                    return false; // a processing instruction, a declaration or a stray '<'
                }
            }
        }
    }
};

} // namespace

bool acceptsStateText(const char* text, std::size_t byteCount) noexcept
{
    if (text == nullptr || byteCount == 0) return false;
    // This check has to come first: the scanner skips text, comments and CDATA sections without
    // examining their characters.
    if (!isAllowedUtf8(reinterpret_cast<const unsigned char*>(text), byteCount)) return false;
    return Scanner(text, byteCount).document();
}

} // namespace murmex::statexml
