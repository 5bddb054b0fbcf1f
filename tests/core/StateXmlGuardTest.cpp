// The gate in front of the framework's XML reader: what it lets through and what it refuses, and
// that a refused state loads nothing (and returns: the reader would loop on some of these).
#include "CoreTestSupport.h"

#include "core/FactoryBank.h"
#include "core/StateXml.h"
#include "core/StateXmlGuard.h"

#include <cstring>
#include <string>

namespace coretest {
namespace {

bool accepts(const std::string& text) { return murmex::statexml::acceptsStateText(text.data(), text.size()); }

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
}

TEST(StateXmlGuard, AcceptsWellFormedDocumentsOfTheStateShape)
{
    const std::string cases[] = {
        "<zel/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<zel curprogram=\"1\" version=\"1.0\">\r\n</zel>\r\n",
        "<zel a = 'x' b=\"y\"\n\tc=\"\"/>",
        "<!-- before --><?app data?>\n<zel><!-- inside --><programs><program programname=\"Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb9\"/>"
        "</programs> text &amp; &lt;&gt;&quot;&apos; &#65;&#x1F3B9; <![CDATA[ <raw> & ]]></zel>\n<!-- after -->",
        "<zel a=\"&#x10FFFF;\"></zel >",
        nested(murmex::statexml::kMaxElementDepth),
    };
    for (const auto& text : cases) EXPECT_TRUE(accepts(text)) << text;
    EXPECT_TRUE(murmex::statexml::acceptsStateText(murmex::kFactoryBankXml, std::strlen(murmex::kFactoryBankXml)));
}

TEST(StateXmlGuard, RefusesWhatTheReaderMishandlesAndMalformedDocuments)
{
    const struct {
        const char* why;
        std::string text;
    } cases[] = {
        { "processing instruction followed by text inside an element (the reader loops)", "<zel><?x?>t</zel>" },
        { "processing instruction inside an element", "<zel><a/><?x?><b/></zel>" },
        { "document type declaration", "<!DOCTYPE zel [<!ENTITY e \"x\">]><zel>&e;</zel>" },
        { "nested deeper than the limit", nested(murmex::statexml::kMaxElementDepth + 1) },
        { "unquoted attribute value", "<zel a=*\"1\"/>" },
        { "attribute without value", "<zel a/>" },
        { "attributes not separated", "<zel a=\"1\"b=\"2\"/>" },
        { "'<' in an attribute value", "<zel a=\"<\"/>" },
        { "unterminated attribute value", "<zel a=\"1/>" },
        { "mismatched end tag", "<zel><a></b></zel>" },
        { "unclosed element", "<zel><a></zel>" },
        { "end tag without start", "<zel></zel></zel>" },
        { "two root elements", "<zel/><zel/>" },
        { "text after the root", "<zel/>x" },
        { "text before the root", "x<zel/>" },
        { "no root", "<!-- only a comment -->" },
        { "empty", "" },
        { "space after '<'", "< zel/>" },
        { "name starting with a digit", "<1zel/>" },
        { "non-ASCII name", "<z\xc3\xa9l/>" },
        { "unknown entity", "<zel>&nbsp;</zel>" },
        { "bare ampersand", "<zel>a & b</zel>" },
        { "reference to a forbidden character", "<zel>&#0;</zel>" },
        { "reference beyond Unicode", "<zel>&#x110000;</zel>" },
        { "reference without digits", "<zel>&#;</zel>" },
        { "unterminated comment", "<zel><!-- </zel>" },
        { "unterminated CDATA", "<zel><![CDATA[ </zel>" },
        { "control character", std::string("<zel>\x01</zel>") },
        { "truncated UTF-8", "<zel>\xc3</zel>" },
        { "overlong UTF-8", "<zel>\xc0\xbc</zel>" },
        { "UTF-16 surrogate in UTF-8", "<zel>\xed\xa0\x80</zel>" },
        { "byte that never starts UTF-8", "<zel>\xff</zel>" },
        { "U+FFFE", "<zel>\xef\xbf\xbe</zel>" },
        { "byte order mark", "\xef\xbb\xbf<zel/>" },
    };
    for (const auto& c : cases) EXPECT_FALSE(accepts(c.text)) << c.why << ": " << c.text;
}

// The packed form of a text, as the framework stores it (marker, length, text, terminator).
juce::MemoryBlock packRaw(const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt(static_cast<int>(murmex::statexml::kPackedXmlMarker));
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

using StateXmlGuardLoad = CoreFixture;

TEST_F(StateXmlGuardLoad, ARefusedStateLoadsNothing)
{
    // A bank whose third program hides a processing instruction followed by text: the framework's
    // reader never returns from it, and a lenient reader would load the first two programs.
    const auto before = saved(*core);
    const std::string program = "<program programname=\"Changed\" volume=\"0.1\"/>";
    const std::string hostile = "<zel curprogram=\"0\" version=\"1.0\"><programs>" + program + program
        + "<?x?>\n   text" + program + "</programs></zel>";
    load(*core, packRaw(hostile));
    EXPECT_EQ(saved(*core), before);

    // The same bank without the instruction loads.
    const std::string clean = "<zel curprogram=\"0\" version=\"1.0\"><programs>" + program + program + program
        + "</programs></zel>";
    load(*core, packRaw(clean));
    EXPECT_EQ(core->getProgramName(0), "Changed");
}

TEST_F(StateXmlGuardLoad, TheTextEndsAtTheStoredLengthOrTheFirstTerminator)
{
    const std::string text = "<zel curprogram=\"0\" version=\"1.0\"><programs><program programname=\"Short\"/>"
                             "</programs></zel>";
    // a length that covers the terminator and junk after it: the text before the terminator counts
    auto packed = packRaw(text + std::string(1, '\0') + "junk");
    load(*core, packed);
    EXPECT_EQ(core->getProgramName(core->getCurrentProgram()), "Short");

    // a stored length shorter than the document cuts it: not well-formed, nothing loads
    const auto before = saved(*core);
    auto cut = packRaw(text);
    const int shorter = static_cast<int>(text.size()) - 3;
    std::memcpy(static_cast<char*>(cut.getData()) + 4, &shorter, sizeof(shorter));
    load(*core, cut);
    EXPECT_EQ(saved(*core), before);
}

} // namespace
} // namespace coretest
