/*
 * Table-driven checks for the range and number parsers in common: a signed 64-bit text-to-integer
 * parser, its bounded unsigned wrapper, ID-range expansion for one piece, for comma lists and for
 * argument lists, prefix-based device-path expansion, and two filter parsers for signed and
 * unsigned IDs. Each row pairs an input with either the expected values or the exact error
 * message. An empty error string, or nullopt for filter rows, means the call must succeed. Every
 * result is an expected-style value, so checks test has_value() first and then compare either the
 * value or error().ErrorMessage. The last two tests pin the per-range and whole-list caps set by
 * k_max_filter_range_ids.
 */
#include "pkg/common/ranges.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using common::ExpandRangeArg;
using common::ExpandRangeId;
using common::ExpandRangeIdList;
using common::ExpandRangeIdListArgs;
using common::ParseRangedStr2Int32;
using common::ParseRangedStr2Uint32;
using common::RangedAtoi;
using Ids = std::vector<std::uint32_t>;
using SignedIds = std::vector<std::int32_t>;
using Texts = std::vector<std::string>;

// Used as an inclusive upper bound so that ranges ending at the top of uint32 show the expansion
// counter does not wrap.
constexpr std::uint32_t k_u32_max = std::numeric_limits<std::uint32_t>::max();

// One row for common::Atoi; value is only compared when error is empty.
struct AtoiCase {
    std::string text;
    std::int64_t value;
    std::string error;  // empty when the text parses
};

// The rows fix the accepted syntax: one optional sign, leading zeros, and the full int64 range.
// Whitespace, underscores, a hex prefix, a trailing or doubled sign, and the empty string are all
// rejected. The error quotes the input and escapes quotes, backslashes, control bytes and bytes
// that are not valid UTF-8; a valid printable multibyte character stays literal.
TEST(Atoi, ParsesLikeTheReferenceParserAndQuotesBadText) {
    const std::vector<AtoiCase> cases = {
        {"0", 0, ""},
        {"+7", 7, ""},
        {"-1", -1, ""},
        {"007", 7, ""},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), ""},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), ""},
        {"abc", 0, R"(strconv.Atoi: parsing "abc": invalid syntax)"},
        {"", 0, R"(strconv.Atoi: parsing "": invalid syntax)"},
        {"+", 0, R"(strconv.Atoi: parsing "+": invalid syntax)"},
        {"-", 0, R"(strconv.Atoi: parsing "-": invalid syntax)"},
        {"+-1", 0, R"(strconv.Atoi: parsing "+-1": invalid syntax)"},
        {" 1", 0, R"(strconv.Atoi: parsing " 1": invalid syntax)"},
        {"1_000", 0, R"(strconv.Atoi: parsing "1_000": invalid syntax)"},
        {"0x10", 0, R"(strconv.Atoi: parsing "0x10": invalid syntax)"},
        {"1-", 0, R"(strconv.Atoi: parsing "1-": invalid syntax)"},
        {"9223372036854775808", 0, R"(strconv.Atoi: parsing "9223372036854775808": value out of range)"},
        {"-9223372036854775809", 0, R"(strconv.Atoi: parsing "-9223372036854775809": value out of range)"},
        {"99999999999999999999", 0, R"(strconv.Atoi: parsing "99999999999999999999": value out of range)"},
        // The overflow is noticed before the bad character.
        {"99999999999999999999x", 0, R"(strconv.Atoi: parsing "99999999999999999999x": value out of range)"},
        {"a\"b\\", 0, R"(strconv.Atoi: parsing "a\"b\\": invalid syntax)"},
        {"\n\x01\x7f", 0, R"(strconv.Atoi: parsing "\n\x01\x7f": invalid syntax)"},
        {"\xff", 0, R"(strconv.Atoi: parsing "\xff": invalid syntax)"},
        {"é", 0, "strconv.Atoi: parsing \"é\": invalid syntax"},
        {"\xc2\xa0", 0, R"(strconv.Atoi: parsing "\u00a0": invalid syntax)"},
    };
    for (const auto& c : cases) {
        // Tags any failure with the input text so the failing row can be found.
        SCOPED_TRACE(c.text);
        auto got = common::Atoi(c.text);
        if (c.error.empty()) {
            // A fatal assertion written directly in a TEST body returns from the whole test, so
            // one failing row here skips every later row.
            ASSERT_TRUE(got.has_value()) << got.error().ErrorMessage;
            EXPECT_EQ(*got, c.value);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().ErrorMessage, c.error);
        }
    }
}

// min and max are inclusive bounds; value is ignored when error is set.
struct RangedAtoiCase {
    std::string text;
    std::uint32_t min;
    std::uint32_t max;
    std::uint32_t value;
    std::string error;
};

// The bound is checked on the full parsed value before narrowing: "4294967296" is 2^32, which a
// cast to uint32 would turn into 0 and let pass [0,31]. Text that does not parse keeps the
// parser's own error ("x") instead of a range message.
TEST(RangedAtoi, ChecksInclusiveBoundsOnTheWholeValue) {
    const std::vector<RangedAtoiCase> cases = {
        {"0", 0, 31, 0, ""},
        {"31", 0, 31, 31, ""},
        {"+5", 0, 31, 5, ""},
        {"32", 0, 31, 0, "Out of range: Min=0, Max=31, Input=32"},
        {"-1", 0, 31, 0, "Out of range: Min=0, Max=31, Input=-1"},
        {"4", 5, 9, 0, "Out of range: Min=5, Max=9, Input=4"},
        // Values that a 32-bit cast would wrap into range must still fail.
        {"4294967296", 0, 31, 0, "Out of range: Min=0, Max=31, Input=4294967296"},
        {"4294967295", 0, k_u32_max, k_u32_max, ""},
        {"x", 0, 31, 0, R"(strconv.Atoi: parsing "x": invalid syntax)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = RangedAtoi(c.text, c.min, c.max);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().ErrorMessage;
            EXPECT_EQ(*got, c.value);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().ErrorMessage, c.error);
        }
    }
}

// Shared by the single-piece and comma-list expansion tests; ids is compared only on success.
struct ExpandCase {
    std::string text;
    std::uint32_t min;
    std::uint32_t max;
    Ids ids;
    std::string error;
};

// Holds the assertions in a helper because a fatal assertion inside a helper returns only from the
// helper, so the calling loop still runs the remaining rows.
void expect_ids(const common::GrammarResult<Ids>& got, const Ids& ids, const std::string& error) {
    if (error.empty()) {
        ASSERT_TRUE(got.has_value()) << got.error().ErrorMessage;
        EXPECT_EQ(*got, ids);
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().ErrorMessage, error);
    }
}

// "a-b" with a<=b expands inclusively in ascending order. A reversed range, an end outside the
// bounds or an end too large to parse gives "Invalid ID range" quoting the whole text, while a
// single ID outside the bounds gives "Out of range". Text that does not split into exactly two
// plain numbers ("-1-3", "1-2-3", spaces, a lone dash) fails with a parse error quoting the whole
// text.
TEST(ExpandRangeId, ExpandsRangesAndSingleIds) {
    const std::vector<ExpandCase> cases = {
        {"3", 0, 31, {3}, ""},
        {"1-3", 0, 31, {1, 2, 3}, ""},
        {"4-4", 0, 31, {4}, ""},
        {"3-1", 0, 31, {}, "Invalid ID range: Min=0, Max=31, Input=3-1"},
        {"3-40", 0, 31, {}, "Invalid ID range: Min=0, Max=31, Input=3-40"},
        {"1-3", 2, 31, {}, "Invalid ID range: Min=2, Max=31, Input=1-3"},
        {"0-99999999999999999999999", 0, 31, {}, "Invalid ID range: Min=0, Max=31, Input=0-99999999999999999999999"},
        {"32", 0, 31, {}, "Out of range: Min=0, Max=31, Input=32"},
        {"-1-3", 0, 31, {}, R"(strconv.Atoi: parsing "-1-3": invalid syntax)"},
        {"1-2-3", 0, 31, {}, R"(strconv.Atoi: parsing "1-2-3": invalid syntax)"},
        {"1 - 3", 0, 31, {}, R"(strconv.Atoi: parsing "1 - 3": invalid syntax)"},
        {"-", 0, 31, {}, R"(strconv.Atoi: parsing "-": invalid syntax)"},
        // The counter must not wrap at the type's maximum.
        {"4294967294-4294967295", 0, k_u32_max, {4294967294u, 4294967295u}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_ids(ExpandRangeId(c.text, c.min, c.max), c.ids, c.error);
    }
}

// Expanding exactly the bounds 0..31 yields 32 IDs, with index i holding i.
TEST(ExpandRangeId, FullBoundsRangeYieldsEveryId) {
    auto got = ExpandRangeId("0-31", 0, 31);
    ASSERT_TRUE(got.has_value());
    // Checked fatally before the loop so that indexing never reads past the end of a short result.
    ASSERT_EQ(got->size(), 32u);
    for (std::uint32_t i = 0; i < 32; ++i) {
        EXPECT_EQ((*got)[i], i);
    }
}

// Each comma-separated piece is expanded like a single range and the results are joined in order,
// keeping duplicates: "0-2,1" gives 0,1,2,1. An empty piece at the start, middle or end, and an
// empty input, all fail as a parse of "".
TEST(ExpandRangeIdList, ConcatenatesPiecesKeepingDuplicatesAndOrder) {
    const std::vector<ExpandCase> cases = {
        {"0-2,1", 0, 31, {0, 1, 2, 1}, ""},
        {"5,5", 0, 31, {5, 5}, ""},
        {"7,0-1", 0, 31, {7, 0, 1}, ""},
        {"1,,2", 0, 31, {}, R"(strconv.Atoi: parsing "": invalid syntax)"},
        {"1,", 0, 31, {}, R"(strconv.Atoi: parsing "": invalid syntax)"},
        {",1", 0, 31, {}, R"(strconv.Atoi: parsing "": invalid syntax)"},
        {"", 0, 31, {}, R"(strconv.Atoi: parsing "": invalid syntax)"},
        {"a", 0, 31, {}, R"(strconv.Atoi: parsing "a": invalid syntax)"},
        // The first failing piece wins.
        {"1,40,x", 0, 31, {}, "Out of range: Min=0, Max=31, Input=40"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        expect_ids(ExpandRangeIdList(c.text, c.min, c.max), c.ids, c.error);
    }
}

// Several arguments, each a comma list; bounds are fixed at 0..31 by the test.
struct ArgsCase {
    Texts args;
    Ids ids;
    std::string error;
};

// Results are merged across arguments, and a later duplicate is dropped: {"0-2,5","2","1"} gives
// 0,1,2,5 because 2 and 1 were already seen. No arguments gives an empty success, and any failing
// argument fails the whole call.
TEST(ExpandRangeIdListArgs, RemovesDuplicatesKeepingFirstAppearance) {
    const std::vector<ArgsCase> cases = {
        {{"0-2,5", "2", "1"}, {0, 1, 2, 5}, ""},
        {{"3", "0-1", "1"}, {3, 0, 1}, ""},
        {{"5,5"}, {5}, ""},
        {{}, {}, ""},
        {{"1", "3-1"}, {}, "Invalid ID range: Min=0, Max=31, Input=3-1"},
        {{"1", "2,"}, {}, R"(strconv.Atoi: parsing "": invalid syntax)"},
    };
    for (const auto& c : cases) {
        // Renders the argument vector so the trace shows every item.
        SCOPED_TRACE(testing::PrintToString(c.args));
        expect_ids(ExpandRangeIdListArgs(c.args, 0, 31), c.ids, c.error);
    }
}

// prefixes are matched against arg; devices is the expected expansion.
struct PrefixCase {
    Texts prefixes;
    std::string arg;
    Texts devices;
    std::string error;
};

// When arg starts with a listed prefix and the rest is a valid ID list, each ID is appended to the
// prefix in decimal, so "/dev/nvme007" becomes "/dev/nvme7". A rest that is not an ID list ("0n1",
// empty, "1,", "1-"), a different case, or no matching prefix returns arg unchanged instead of
// failing. A well-formed list that breaks the bounds 0..127 is still an error. One matching prefix
// among several is enough, and an empty prefix list passes everything through.
TEST(ExpandRangeArg, ExpandsPrefixedIdListsAndPassesOthersThrough) {
    const Texts nvme = {"/dev/nvme"};
    const std::vector<PrefixCase> cases = {
        {nvme, "/dev/nvme1,3-4", {"/dev/nvme1", "/dev/nvme3", "/dev/nvme4"}, ""},
        {nvme, "/dev/nvme0-3", {"/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "/dev/nvme3"}, ""},
        {nvme, "/dev/nvme2,2", {"/dev/nvme2", "/dev/nvme2"}, ""},
        {nvme, "/dev/nvme007", {"/dev/nvme7"}, ""},
        {nvme, "/dev/nvme0n1", {"/dev/nvme0n1"}, ""},
        {nvme, "/dev/nvme", {"/dev/nvme"}, ""},
        {nvme, "/dev/nvme1,", {"/dev/nvme1,"}, ""},
        {nvme, "/dev/nvme1-", {"/dev/nvme1-"}, ""},
        {nvme, "nqn.2014-08.org:x", {"nqn.2014-08.org:x"}, ""},
        {nvme, "/DEV/NVME1", {"/DEV/NVME1"}, ""},
        {nvme, "/dev/nvme0-200", {}, "Invalid ID range: Min=0, Max=127, Input=0-200"},
        {nvme, "/dev/nvme1,128", {}, "Out of range: Min=0, Max=127, Input=128"},
        // The prefix is literal text, not a pattern.
        {{"/dev/nvm."}, "/dev/nvme1", {"/dev/nvme1"}, ""},
        {{"/dev/sd", "/dev/nvme"}, "/dev/nvme5", {"/dev/nvme5"}, ""},
        {{}, "/dev/nvme5", {"/dev/nvme5"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        auto got = ExpandRangeArg(c.prefixes, c.arg, 0, 127);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << got.error().ErrorMessage;
            EXPECT_EQ(*got, c.devices);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().ErrorMessage, c.error);
        }
    }
}

// Id selects the signed or unsigned parser. nullopt means success, while an empty string is an
// expected error, as in the {""} row.
template <typename Id>
struct FilterCase {
    Texts items;
    std::vector<Id> ids;
    std::optional<std::string> error;  // the failing item's text
};

// parse is the function under test. The loop runs inside this helper, so a fatal assertion ends
// all remaining rows.
template <typename Id, typename Fn>
void run_filter_cases(Fn parse, const std::vector<FilterCase<Id>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.items));
        auto got = parse(c.items);
        if (!c.error) {
            ASSERT_TRUE(got.has_value()) << got.error().ErrorMessage;
            EXPECT_EQ(*got, c.ids);
        } else {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().ErrorMessage, *c.error);
        }
    }
}

// An item must be, in full, either a signed number or two unsigned numbers joined by a dash, so
// "1a" and "vd1-3" are rejected. A reversed range such as "5-2" succeeds and adds nothing. Repeats
// across items are dropped, keeping first order: {"1-3","2","0-1"} gives 1,2,3,0. Any value or
// range end above the int32 maximum rejects the item, and the error message is the item's raw
// text.
TEST(ParseRangedStr2Int32, ReadsAnchoredRangesAndSignedNumbers) {
    constexpr std::int32_t k_max = std::numeric_limits<std::int32_t>::max();
    run_filter_cases<std::int32_t>(ParseRangedStr2Int32,
                                   {
                                       {{"5-2"}, {}, std::nullopt},
                                       {{"-1"}, {-1}, std::nullopt},
                                       {{"+3"}, {3}, std::nullopt},
                                       {{"1a"}, {}, "1a"},
                                       {{"vd1-3"}, {}, "vd1-3"},
                                       {{"1-3", "2", "0-1"}, {1, 2, 3, 0}, std::nullopt},
                                       {{"4", "4"}, {4}, std::nullopt},
                                       {{}, {}, std::nullopt},
                                       {{""}, {}, ""},
                                       {{"-"}, {}, "-"},
                                       {{"1-2-3"}, {}, "1-2-3"},
                                       {{"-1-3"}, {}, "-1-3"},
                                       {{"2147483648"}, {}, "2147483648"},
                                       {{"-2147483648"}, {std::numeric_limits<std::int32_t>::min()}, std::nullopt},
                                       {{"0-2147483648"}, {}, "0-2147483648"},
                                       {{"2147483646-2147483647"}, {k_max - 1, k_max}, std::nullopt},
                                       // The first bad item ends the call; nothing partial.
                                       {{"1", "x", "2"}, {}, "x"},
                                   });
}

// A digits-dash-digits run is accepted even with other text around it ("vd1-3", "a1-3b", "-1-3"
// all give 1,2,3), but "1-2-3" and "x1-2y3" are rejected. An item without a range must be plain
// digits, so "+3" and "-1" fail. Repeats are dropped, keeping first order.
TEST(ParseRangedStr2Uint32, TreatsAnyDigitsDashDigitsAsRange) {
    run_filter_cases<std::uint32_t>(ParseRangedStr2Uint32,
                                    {
                                        {{"vd1-3"}, {1, 2, 3}, std::nullopt},
                                        {{"a1-3b"}, {1, 2, 3}, std::nullopt},
                                        {{"-1-3"}, {1, 2, 3}, std::nullopt},
                                        {{"5-2"}, {}, std::nullopt},
                                        {{"1-2-3"}, {}, "1-2-3"},
                                        {{"x1-2y3"}, {}, "x1-2y3"},
                                        {{"7", "0-1", "1"}, {7, 0, 1}, std::nullopt},
                                        {{"+3"}, {}, "+3"},
                                        {{"-1"}, {}, "-1"},
                                        {{"1--2"}, {}, "1--2"},
                                        {{"abc"}, {}, "abc"},
                                        {{"4294967296"}, {}, "4294967296"},
                                        {{"4294967294-4294967295"}, {4294967294u, 4294967295u}, std::nullopt},
                                    });
}

// 0-65535 holds 65536 IDs, which equals k_max_filter_range_ids, so it is accepted, while 0-65536
// is one ID over and fails in both parsers, even after a valid item. Ranges across a type's full
// span fail the same way instead of being expanded.
TEST(FilterRanges, CapOneRangeAtTheLimit) {
    auto at_limit = ParseRangedStr2Uint32({"0-65535"});
    ASSERT_TRUE(at_limit.has_value());
    EXPECT_EQ(at_limit->size(), common::k_max_filter_range_ids);
    EXPECT_EQ(at_limit->back(), 65535u);

    const Texts too_wide = {"1", "0-65536"};
    EXPECT_EQ(ParseRangedStr2Uint32(too_wide).error().ErrorMessage, "0-65536");
    EXPECT_EQ(ParseRangedStr2Int32(too_wide).error().ErrorMessage, "0-65536");
    EXPECT_EQ(ParseRangedStr2Uint32({"0-4294967295"}).error().ErrorMessage, "0-4294967295");
    EXPECT_EQ(ParseRangedStr2Int32({"0-2147483647"}).error().ErrorMessage, "0-2147483647");
}

// Many wide ranges together must not cost unbounded memory either.
TEST(FilterRanges, CapTheWholeList) {
    // 32768 + 32768 = 65536 distinct IDs, exactly the cap.
    const Texts two_halves = {"0-32767", "32768-65535"};
    ASSERT_TRUE(ParseRangedStr2Uint32(two_halves).has_value());
    EXPECT_EQ(ParseRangedStr2Uint32(two_halves)->size(), common::k_max_filter_range_ids);

    // The second 0-65535 adds no new IDs, so the cap counts IDs after duplicates are removed; the
    // third item brings the total to 65538 and is the one reported.
    const Texts over = {"0-65535", "0-65535", "100000-100001"};
    EXPECT_EQ(ParseRangedStr2Uint32(over).error().ErrorMessage, "100000-100001");
    EXPECT_EQ(ParseRangedStr2Int32(over).error().ErrorMessage, "100000-100001");

    // 300 disjoint ranges of 65536 IDs each: the first fills the cap and the second is reported,
    // so parsing stops before building the rest.
    Texts many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(std::to_string(i * 65536) + "-" + std::to_string(i * 65536 + 65535));
    }
    EXPECT_EQ(ParseRangedStr2Uint32(many).error().ErrorMessage, "65536-131071");
}

}  // namespace
