#pragma once
// Small text forms shared by the grammar's messages.

#include <string>
#include <string_view>
#include <vector>

namespace common {

// The text in double quotes with Go-style escapes (\" \\ \n \t \xff \u00a0 ...):
// printable characters stay as they are, so "abc" becomes "\"abc\"".
std::string QuoteText(std::string_view text);

// True when `text` is well-formed UTF-8: no stray or truncated bytes, overlong
// forms, surrogates or values above U+10FFFF (what the daemon's messages accept).
bool IsValidUTF8(std::string_view text);

// A list as the grammar's messages show it: elements separated by single blanks
// inside square brackets, e.g. [offline online bad good]; an empty list is [].
std::string FormatList(const std::vector<std::string>& items);

}  // namespace common
