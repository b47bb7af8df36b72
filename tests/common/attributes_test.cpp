/*
 * Tests the attribute-table helpers: an AttrTable lists attribute names with their allowed values,
 * and its order sets the order of every message, listing and candidate list. CheckValidAttr
 * validates a name and value, and ReplaceExistIDs expands the "<DG_ID>" placeholder into real IDs
 * before validation. GenerateValidAttrStr renders the help block, and CompleteValidAttr offers
 * names first, then values.
 */
#include "pkg/common/attributes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using common::AttrTable;
using common::CompDirective;
using common::Completion;
using Texts = std::vector<std::string>;

// The physical-drive table, written as the edit command writes it.
AttrTable pd_table() {
    // Only hotspare carries the placeholder, so ID replacement changes only that entry.
    return {
        {"marker", {"offline", "online", "bad", "good"}},
        {"hotspare", {"none", "global", "<DG_ID>"}},
        {"locating", {"start", "stop"}},
    };
}

// There is no case folding or trimming, and an empty value never matches.
TEST(IsValidVal, MatchesExactBytesOnly) {
    EXPECT_TRUE(common::IsValidVal("offline", "offline"));
    EXPECT_FALSE(common::IsValidVal("Offline", "offline"));
    EXPECT_FALSE(common::IsValidVal("offline ", "offline"));
    EXPECT_FALSE(common::IsValidVal("", "offline"));
}

struct CheckCase {
    Texts args;
    std::string message;
};

// Only the first two arguments count, the name and then the value. Both are case sensitive, and
// Expects lists the choices in table order.
TEST(CheckValidAttr, ReportsUnknownAttributesAndInvalidValues) {
    const std::vector<CheckCase> cases = {
        {{"marker", "offline"}, ""},
        {{"marker", "good", "ignored"}, ""},
        {{"locating", "stop"}, ""},
        {{"marker", "Offline"}, "Invalid marker value: Offline (Expects: [offline online bad good])"},
        {{"marker", "broken"}, "Invalid marker value: broken (Expects: [offline online bad good])"},
        {{"color", "red"}, "Unknown attribute: color (Expects: [marker hotspare locating])"},
        {{"Marker", "offline"}, "Unknown attribute: Marker (Expects: [marker hotspare locating])"},
        // A short list is read as empty texts instead of being indexed past its end.
        {{"marker"}, "Invalid marker value:  (Expects: [offline online bad good])"},
        {{}, "Unknown attribute:  (Expects: [marker hotspare locating])"},
    };
    const AttrTable table = pd_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(common::CheckValidAttr(table, c.args), c.message);
    }
}

// Replacement removes the placeholder, so "<DG_ID>" itself becomes invalid and the real IDs close
// the value list.
TEST(CheckValidAttr, ListsRealIdsAfterPlaceholderReplacement) {
    AttrTable table = pd_table();
    common::ReplaceExistIDs(table, {"0", "1"});
    EXPECT_EQ(common::CheckValidAttr(table, {"hotspare", "1"}), "");
    EXPECT_EQ(common::CheckValidAttr(table, {"hotspare", "3"}), "Invalid hotspare value: 3 (Expects: [none global 0 1])");
    EXPECT_EQ(common::CheckValidAttr(table, {"hotspare", "<DG_ID>"}),
              "Invalid hotspare value: <DG_ID> (Expects: [none global 0 1])");
}

struct ReplaceCase {
    Texts values;
    Texts dg_ids;
    Texts expected;
};

// The untouched "other" entry shows that only the placeholder is rewritten; with no IDs the
// placeholder just disappears.
TEST(ReplaceExistIDs, SwapsThePlaceholderForTheIds) {
    const std::vector<ReplaceCase> cases = {
        {{"none", "global", "<DG_ID>"}, {"0", "1"}, {"none", "global", "0", "1"}},
        {{"none", "global", "<DG_ID>"}, {}, {"none", "global"}},
        {{"<DG_ID>"}, {"2"}, {"2"}},
        // Not in last position: the last value fills the slot, the IDs go last.
        {{"a", "<DG_ID>", "b"}, {"0"}, {"a", "b", "0"}},
        {{"start", "stop"}, {"0"}, {"start", "stop"}},
        // IDs that look like the placeholder are not walked again (no endless loop).
        {{"<DG_ID>"}, {"<DG_ID>"}, {"<DG_ID>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        AttrTable table = {{"attr", c.values}, {"other", {"x"}}};
        common::ReplaceExistIDs(table, c.dg_ids);
        EXPECT_EQ(table[0].values, c.expected);
        EXPECT_EQ(table[1].values, Texts{"x"});
    }
}

// Later values are padded to start under the first: "  marker: " is 10 characters, so "online"
// gets 10 leading spaces. Blocks are separated by a blank line, and an empty table gives just the
// heading with no final newline.
TEST(GenerateValidAttrStr, AlignsValuesUnderTheFirstAndSeparatesBlocks) {
    const std::string expected =
        "\n"
        "<Attribute> <Value>:\n"
        "  marker: offline\n"
        "          online\n"
        "          bad\n"
        "          good\n"
        "\n"
        "  hotspare: none\n"
        "            global\n"
        "            <DG_ID>\n"
        "\n"
        "  locating: start\n"
        "            stop\n";
    EXPECT_EQ(common::GenerateValidAttrStr(pd_table()), expected);
    EXPECT_EQ(common::GenerateValidAttrStr({}), "\n<Attribute> <Value>:");
    EXPECT_EQ(common::GenerateValidAttrStr({{"rebuild_speed", {"low", "normal", "high"}}}),
              "\n<Attribute> <Value>:\n"
              "  rebuild_speed: low\n"
              "                 normal\n"
              "                 high\n");
}

struct CompleteCase {
    Texts args;
    std::string to_complete;
    Completion expected;
};

// With no arguments, names are filtered by the typed prefix; after a known name, that name's
// values are filtered. In these cases k_no_space appears only when a nonempty prefix follows a
// name, even if nothing matches. An unknown name or a finished pair gives no candidates.
TEST(CompleteValidAttr, OffersNamesThenValues) {
    const std::vector<CompleteCase> cases = {
        {{}, "", {{"marker", "hotspare", "locating"}, CompDirective::k_no_file_comp}},
        {{}, "lo", {{"locating"}, CompDirective::k_no_file_comp}},
        {{}, "zz", {{}, CompDirective::k_no_file_comp}},
        {{"marker"}, "", {{"offline", "online", "bad", "good"}, CompDirective::k_no_file_comp}},
        {{"marker"}, "o", {{"offline", "online"}, CompDirective::k_no_space}},
        {{"marker"}, "x", {{}, CompDirective::k_no_space}},
        {{"unknown"}, "", {{}, CompDirective::k_no_file_comp}},
        {{"marker", "bad"}, "", {{}, CompDirective::k_no_file_comp}},
    };
    const AttrTable table = pd_table();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.to_complete);
        Completion got = common::CompleteValidAttr(table, c.args, c.to_complete);
        EXPECT_EQ(got.candidates, c.expected.candidates);
        EXPECT_EQ(got.directive, c.expected.directive);
    }
}

}  // namespace
