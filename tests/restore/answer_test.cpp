/*
 * Checks the two parsers behind restore answers. ParseSelection turns one word into a signed
 * number, taking a sign and a hex, octal or binary prefix, and accepts only the ten-bit range
 * -512..511. ReadAnswerWord returns the first blank-separated word of each line, with an empty
 * word for a blank line and for end of input.
 */
#include "internal/subcmd/restore/answer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace subcmd::restore {
namespace {

TEST(ParseSelection, BasePrefixesSignsAndTheTenBitRange) {
    struct Case {
        std::string word;
        int64_t value;
        bool valid;
    };
    // A number outside -512..511 keeps the nearest bound as its value but is marked invalid, even
    // one too large for 64 bits. A word that is not a number gives 0, such as 08 (8 is not an
    // octal digit) or a prefix with no digits. A leading 0 alone means octal, so 017 is 15.
    for (const Case& c : std::vector<Case>{
             {"0", 0, true},        {"1", 1, true},
             {"+2", 2, true},       {"-1", -1, true},
             {"0x1f", 31, true},    {"0X1F", 31, true},
             {"0o17", 15, true},    {"017", 15, true},
             {"0b101", 5, true},    {"511", 511, true},
             {"-512", -512, true},  {"512", 511, false},
             {"-513", -512, false}, {"99999999999999999999", 511, false},
             {"x", 0, false},       {"", 0, false},
             {"1x", 0, false},      {"08", 0, false},
             {"0x", 0, false},      {"0b2", 0, false},
             {"-", 0, false},       {"1.5", 0, false},
         }) {
        Selection s = ParseSelection(c.word);
        EXPECT_EQ(s.value, c.value) << '"' << c.word << '"';
        EXPECT_EQ(s.valid, c.valid) << '"' << c.word << '"';
    }
}

TEST(ReadAnswerWord, FirstWordOfEachLine) {
    // The CR before the LF is dropped along with the other blanks, and the last line needs no
    // newline to be read.
    std::istringstream in("  yes please\n\n\tn\r\nlast");
    EXPECT_EQ(ReadAnswerWord(in), "yes");
    EXPECT_EQ(ReadAnswerWord(in), "");
    EXPECT_EQ(ReadAnswerWord(in), "n");
    EXPECT_EQ(ReadAnswerWord(in), "last");
    EXPECT_EQ(ReadAnswerWord(in), "");  // end of input
}

}  // namespace
}  // namespace subcmd::restore
