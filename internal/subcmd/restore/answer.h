#pragma once
// The restore's two questions: reading an answer word and reading a selection number.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace subcmd::restore {

// The first blank-separated word of the next line of `in` ("" for an empty line or
// the end of input). The rest of the line is consumed.
std::string ReadAnswerWord(std::istream& in);

// A selection as typed: an integer with an optional sign and base prefix (0x, 0o,
// 0b, or a leading 0 for octal), read as a 10-bit signed value. `value` is 0 when
// the word is no number and the nearest bound (-512 or 511) when it is out of range;
// `valid` is true only for a number in range.
struct Selection {
    int64_t value = 0;
    bool valid = false;
};
Selection ParseSelection(std::string_view word);

}  // namespace subcmd::restore
