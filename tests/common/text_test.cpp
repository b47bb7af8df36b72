/*
 * Checks QuoteText, which wraps text in double quotes with escapes, and FormatList, which joins
 * items with single spaces inside brackets.
 */
#include "pkg/common/text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(QuoteText, EscapesLikeGoQuoting) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", R"("")"},
        {"abc", R"("abc")"},
        {"a b", R"("a b")"},
        {"\"\\", R"("\"\\")"},
        {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
        {std::string("\0\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
        {"\xff\xfe", R"("\xff\xfe")"},
        {"\xc3", R"("\xc3")"},                  // truncated sequence
        {"\xc0\xaf", R"("\xc0\xaf")"},          // overlong form
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // surrogate
        {"é€😀", "\"é€😀\""},
        {"\xc2\x85", R"("\u0085")"},
        {"\xe2\x80\x8b", R"("\u200b")"},
        {"\xef\xbb\xbf", R"("\ufeff")"},
        {"\xf3\xb0\x80\x80", R"("\U000f0000")"},
    };
    for (const auto& [text, quoted] : cases) {
        EXPECT_EQ(common::QuoteText(text), quoted);
    }
}

TEST(FormatList, JoinsWithBlanksInBrackets) {
    EXPECT_EQ(common::FormatList({}), "[]");
    EXPECT_EQ(common::FormatList({"a"}), "[a]");
    EXPECT_EQ(common::FormatList({"offline", "online", "bad", "good"}), "[offline online bad good]");
    // Two empty items still produce their separator, so the result differs from an empty list.
    EXPECT_EQ(common::FormatList({"", ""}), "[ ]");
}

}  // namespace
