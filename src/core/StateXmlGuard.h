#pragma once
// The gate every state text passes before the framework's XML reader sees it. State comes from
// project files, which can be damaged or crafted; the reader is lenient and recursive, and some
// inputs send it into an endless loop (a processing instruction followed by text inside an element,
// or text that is not well-formed UTF-8) or deep enough to exhaust the stack. A text that fails the
// gate is bad state data and loads nothing.
//
// The gate accepts the documents our own writer produces and ordinary well-formed XML of the same
// shape:
//   - well-formed UTF-8 made only of characters XML allows;
//   - an optional XML declaration, then comments, processing instructions and white space, one root
//     element, then again only comments, processing instructions and white space;
//   - elements with matching start and end tags, nested at most kMaxElementDepth deep;
//   - names of ASCII letters, digits, '_', ':', '-' and '.', not starting with a digit, '-' or '.';
//   - attributes as name="value" or name='value' (white space allowed around '='), values without '<';
//   - in element content: text, comments, CDATA sections and child elements;
//   - references: &amp; &lt; &gt; &quot; &apos; and numeric character references to allowed characters.
// It refuses a document type declaration (the state format has none, and it would bring entity
// definitions in) and processing instructions inside the root element (the reader can loop on them).
// It does not check that attribute names are unique (the reader keeps the first).

#include <cstddef>

namespace murmex::statexml {

inline constexpr int kMaxElementDepth = 64;

// [any thread] Does not allocate. text need not be terminated; byteCount bytes are read.
bool acceptsStateText(const char* text, std::size_t byteCount) noexcept;

} // namespace murmex::statexml
