#pragma once
// Text to roff for the generated man pages. Everything the command tree holds is
// plain UTF-8; the pages must render with `groff -man` alone (no preconv), so the
// escapes here are the only way text reaches a page.

#include <string>
#include <string_view>

namespace docgen {

// One input line of running text: backslashes, minus signs and non-ASCII
// characters escaped, and a leading '.' or '\'' kept from reading as a request.
std::string RoffLine(std::string_view text);

// A block kept as written (examples, descriptions with indented lines): .nf/.fi
// around it, every line escaped, trailing blank lines dropped. Empty for empty text.
std::string RoffLiteral(std::string_view text);

// Running text: the lines of `text` escaped one by one, a blank line becoming a
// paragraph break (.PP), leading and trailing blank lines dropped.
std::string RoffParagraphs(std::string_view text);

}  // namespace docgen
