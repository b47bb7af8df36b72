/*
 * Checks the zqoutput table helpers one at a time, then whole rendered tables. Each parameterized
 * suite passes a case struct's input through one helper (integer abbreviation, title conversion,
 * cell wrapping, display width) and compares the result. Whole-table tests build rows in one of
 * two ways: from structs whose static TableColumns tuple of Col entries defines the columns, or
 * from raw TableCell grids with explicit titles. They compare the exact box text. The golden tests
 * compare one table with a file found through testdata_dir, and check that switching both the C++
 * global locale and the C locale leaves those bytes unchanged.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "internal/zqoutput/table.h"

namespace {

using zqoutput::Col;

// --- abbreviated signed integers -------------------------------------------------

struct AbbrevCase {
    int64_t value;
    const char* want;
};

class AbbreviateSignedTest : public ::testing::TestWithParam<AbbrevCase> {};

// Worked from the cases: magnitudes below 1000 print in full; larger ones keep the leading group
// and one more digit plus a unit letter, so 1999 splits into 1 and 999, keeps the 9 and gives
// 1.9K, and int32 max 2147483647 gives 2.1B.
TEST_P(AbbreviateSignedTest, Formats) { EXPECT_EQ(zqoutput::AbbreviateSigned(GetParam().value), GetParam().want); }

// The int64 minimum has no positive int64 counterpart and lies past T, and its expected text is
// the full signed decimal.
INSTANTIATE_TEST_SUITE_P(Cases, AbbreviateSignedTest,
                         ::testing::Values(AbbrevCase{0, "0"}, AbbrevCase{7, "7"}, AbbrevCase{999, "999"},
                                           AbbrevCase{-999, "-999"}, AbbrevCase{-1, "-1"}, AbbrevCase{1000, "1.0K"},
                                           AbbrevCase{1500, "1.5K"}, AbbrevCase{4420, "4.4K"},
                                           // the second group's digit is cut, not rounded
                                           AbbrevCase{1999, "1.9K"}, AbbrevCase{999999, "999.9K"},
                                           AbbrevCase{-4420, "-4.4K"}, AbbrevCase{1000000, "1.0M"},
                                           AbbrevCase{2345678, "2.3M"}, AbbrevCase{12345678, "12.3M"},
                                           AbbrevCase{std::numeric_limits<int32_t>::max(), "2.1B"},
                                           AbbrevCase{std::numeric_limits<int32_t>::min(), "-2.1B"},
                                           AbbrevCase{1234567890123LL, "1.2T"},
                                           // past T there is no unit letter: plain decimal
                                           AbbrevCase{1234567890123456LL, "1234567890123456"},
                                           AbbrevCase{std::numeric_limits<int64_t>::min(), "-9223372036854775808"}));

// --- column titles ---------------------------------------------------------------

struct HeaderCase {
    const char* in;
    const char* want;
};

class HeaderDisplayFormTest : public ::testing::TestWithParam<HeaderCase> {};

// The expected form upper-cases every letter, non-ASCII ones too, turns underscores into spaces
// and trims outer blanks. A dot stays after a digit or at the start ("v1.5", "5.", ".5"). After
// any other character it becomes a space ("v.5" to "V 5"), and in "x." that space is then trimmed,
// giving "X".
TEST_P(HeaderDisplayFormTest, Converts) { EXPECT_EQ(zqoutput::HeaderDisplayForm(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Cases, HeaderDisplayFormTest,
                         ::testing::Values(HeaderCase{"Device Path", "DEVICE PATH"}, HeaderCase{"NQN/WWID", "NQN/WWID"},
                                           HeaderCase{"Slot_ID", "SLOT ID"}, HeaderCase{"PD ID (5) ", "PD ID (5)"},
                                           HeaderCase{"  vd num ", "VD NUM"}, HeaderCase{"Ver 1.5", "VER 1.5"},
                                           HeaderCase{"a.b", "A B"}, HeaderCase{"v1.5", "V1.5"},
                                           HeaderCase{"v.5", "V 5"}, HeaderCase{"1. x", "1. X"}, HeaderCase{".5", ".5"},
                                           HeaderCase{"x.", "X"}, HeaderCase{"5.", "5."},
                                           HeaderCase{"grün_ä", "GRÜN Ä"}, HeaderCase{"", ""}));

// --- wrapping ----------------------------------------------------------------------

struct WrapCase {
    const char* name;
    std::string in;
    int limit;
    std::string want;
};

class WrapCellTextTest : public ::testing::TestWithParam<WrapCase> {};

// Expected rule: limit 0 returns the text as is. Otherwise a line budget starts at the limit,
// every word including the first costs its length plus two, and a break follows the word that
// takes the budget to zero or below. For "a b c d e f" with 10 the budget runs 7, 4, 1, -2, so the
// break comes after d and e starts again from 10. With limit 5, "aaa" alone reaches 0.
TEST_P(WrapCellTextTest, Wraps) { EXPECT_EQ(zqoutput::WrapCellText(GetParam().in, GetParam().limit), GetParam().want); }

// Words split on runs of spaces and tabs and rejoin with single spaces. Text that still holds a
// line break after a trailing CR LF is dropped comes back unchanged, one long word is never split,
// and all-blank input is returned as given.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapCellTextTest,
    ::testing::Values(WrapCase{"NoLimit", "aaa bbb ccc ddd", 0, "aaa bbb ccc ddd"},
                      WrapCase{"FitsLimit", "aaa bbb", 7, "aaa bbb"},
                      WrapCase{"BreaksAfterBudget", "aaa bbb ccc", 7, "aaa bbb\nccc"},
                      // each appended word costs its length plus two
                      WrapCase{"BudgetDropsByLenPlusTwo", "a b c d e f", 10, "a b c d\ne f"},
                      WrapCase{"BudgetResetsOnNewLine", "aaaa bbbb cccc dddd eeee", 9, "aaaa bbbb\ncccc dddd\neeee"},
                      WrapCase{"SingleLongWordStays", "nqn.2014-08.org.nvmexpress:uuid:1", 10,
                               "nqn.2014-08.org.nvmexpress:uuid:1"},
                      WrapCase{"RunsOfBlanksCollapse", "aaa    bbb\tccc", 5, "aaa\nbbb\nccc"},
                      WrapCase{"InnerLineBreakKept", "aaa bbb\nccc ddd", 5, "aaa bbb\nccc ddd"},
                      WrapCase{"TrailingCrLfDroppedThenWrapped", "aaa bbb ccc\r\n", 7, "aaa bbb\nccc"},
                      WrapCase{"TrailingCrLfDroppedShortRest", "aaa bbb\r\n", 8, "aaa bbb"},
                      WrapCase{"OnlyBlanks", "          ", 3, "          "}),
    [](const auto& info) { return std::string(info.param.name); });

// --- display width -------------------------------------------------------------------

struct WidthCase {
    const char* name;
    std::string in;
    int want;
};

class DisplayWidthTest : public ::testing::TestWithParam<WidthCase> {};

// Widths are terminal columns, not bytes: a CJK character counts two, a combining mark and ANSI
// colour sequences count zero, a box-drawing character or an invalid byte counts one, and tab and
// DEL count zero.
TEST_P(DisplayWidthTest, Measures) { EXPECT_EQ(zqoutput::DisplayWidth(GetParam().in), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Cases, DisplayWidthTest,
                         ::testing::Values(WidthCase{"Ascii", "abc", 3}, WidthCase{"Empty", "", 0},
                                           WidthCase{"Wide", "中文", 4}, WidthCase{"Precomposed", "é", 1},
                                           WidthCase{"CombiningMark", "e\xcc\x81", 1},
                                           WidthCase{"AnsiColour", "\x1b[31mred\x1b[0m", 3},
                                           WidthCase{"BoxDrawing", "│─", 2}, WidthCase{"InvalidByte", "a\xff", 2},
                                           WidthCase{"ControlCharacters", "a\tb\x7f", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- whole tables ----------------------------------------------------------------------

struct MixedRow {
    int32_t Id;
    std::string Name;
    uint32_t Count;
    bool Exported;

    // Tuple order is column order, and each Col pairs a title with a member pointer. As
    // DrawsBoxWithCellRules expects, the int32 Id is abbreviated and right-aligned, the uint32
    // Count prints in full and left-aligned, and the bool prints Yes or No.
    static constexpr auto TableColumns() {
        return std::tuple{Col("Id", &MixedRow::Id), Col("Name", &MixedRow::Name), Col("Count", &MixedRow::Count),
                          Col("Exported", &MixedRow::Exported)};
    }
};

struct GetterRow {
    std::string State;
    std::string Progress;

    static constexpr auto TableColumns() {
        // A Col can take a callable on the row instead of a member pointer; this one appends
        // Progress in parentheses unless it is empty.
        return std::tuple{Col("State", [](const GetterRow& r) {
            return r.Progress.empty() ? r.State : r.State + " (" + r.Progress + ")";
        })};
    }
};

// Id and Count equal the index, Name is "r" plus the index and Exported is true for even indexes,
// so callers vary only n.
std::vector<MixedRow> mixed_rows(std::size_t n) {
    std::vector<MixedRow> rows;
    for (std::size_t i = 0; i < n; ++i) {
        rows.push_back({static_cast<int32_t>(i), fmt::format("r{}", i), static_cast<uint32_t>(i), i % 2 == 0});
    }
    return rows;
}

// No rows yields no output at all, not even titles or borders, from both the string and the stream
// entry point.
TEST(RenderTableTest, EmptyRowsPrintNothing) {
    EXPECT_EQ(zqoutput::RenderTable(std::vector<MixedRow>{}, 0, false), "");
    std::ostringstream out;
    zqoutput::PrintTable(out, std::vector<MixedRow>{}, 10, false);
    EXPECT_EQ(out.str(), "");
}

// Each column is its widest title or cell plus one blank per side: NAME gets "alpha" 5 + 2 = 7
// dashes. One rule line opens the box, follows the titles and closes it, and with the last
// argument false no rule appears between data rows.
TEST(RenderTableTest, DrawsBoxWithCellRules) {
    const std::vector<MixedRow> rows = {{0, "alpha", 3000000000U, true}, {4420, "b", 7, false}};
    const std::string want =
        "│──────│───────│────────────│──────────│\n"
        "│ ID   │ NAME  │ COUNT      │ EXPORTED │\n"
        "│──────│───────│────────────│──────────│\n"
        "│    0 │ alpha │ 3000000000 │ Yes      │\n"
        "│ 4.4K │ b     │ 7          │ No       │\n"
        "│──────│───────│────────────│──────────│\n";
    EXPECT_EQ(zqoutput::RenderTable(rows, 0, false), want);
}

// Three rows leave the titles bare; from four on, the count joins the first title only, giving "ID
// (4)".
TEST(RenderTableTest, RowCountJoinsFirstTitleOnlyPastThreeRows) {
    const std::string three = zqoutput::RenderTable(mixed_rows(3), 0, false);
    EXPECT_NE(three.find("│ ID │ NAME │"), std::string::npos) << three;
    EXPECT_EQ(three.find('('), std::string::npos) << three;

    const std::string four = zqoutput::RenderTable(mixed_rows(4), 0, false);
    EXPECT_NE(four.find("│ ID (4) │ NAME │"), std::string::npos) << four;
}

// A TableCell flagged true is right-aligned ("-5" above " 7"). At limit 7, "aaa bbb ccc" wraps
// into two lines and "x\ny\nz" spans three, and the other cell of that row gets blank lines so the
// borders stay aligned.
TEST(RenderTableTest, WrappedAndMultiLineCellsSpanRows) {
    const std::vector<std::vector<zqoutput::TableCell>> rows = {
        {{"aaa bbb ccc", false}, {"-5", true}},
        {{"x\ny\nz", false}, {"7", true}},
    };
    const std::string want =
        "│─────────│────│\n"
        "│ A       │ B  │\n"
        "│─────────│────│\n"
        "│ aaa bbb │ -5 │\n"
        "│ ccc     │    │\n"
        "│ x       │  7 │\n"
        "│ y       │    │\n"
        "│ z       │    │\n"
        "│─────────│────│\n";
    EXPECT_EQ(zqoutput::RenderTableCells({"A", "B"}, rows, 7, false), want);
}

// Column width comes from display width: "中文" counts 4, so "abc" gets one extra trailing blank.
TEST(RenderTableTest, WideCharactersCountTwoColumns) {
    const std::vector<std::vector<zqoutput::TableCell>> rows = {{{"中文", false}}, {{"abc", false}}};
    const std::string want =
        "│──────│\n"
        "│ X    │\n"
        "│──────│\n"
        "│ 中文 │\n"
        "│ abc  │\n"
        "│──────│\n";
    EXPECT_EQ(zqoutput::RenderTableCells({"X"}, rows, 0, false), want);
}

// With the last argument true, a rule line separates consecutive data rows; after the last row
// only the closing border follows.
TEST(RenderTableTest, RowLinesSeparateDataRows) {
    const std::vector<std::vector<zqoutput::TableCell>> rows = {{{"a", false}}, {{"b", false}}};
    const std::string want =
        "│───│\n"
        "│ X │\n"
        "│───│\n"
        "│ a │\n"
        "│───│\n"
        "│ b │\n"
        "│───│\n";
    EXPECT_EQ(zqoutput::RenderTableCells({"X"}, rows, 0, true), want);
}

// The getter's 28-column REBUILD text sets the width, and the ONLINE cell is padded to match.
TEST(RenderTableTest, GetterColumns) {
    const std::vector<GetterRow> rows = {{"REBUILD", "45.20% in-progress"}, {"ONLINE", ""}};
    const std::string out = zqoutput::RenderTable(rows, 0, false);
    EXPECT_NE(out.find("│ REBUILD (45.20% in-progress) │\n"), std::string::npos) << out;
    EXPECT_NE(out.find("│ ONLINE                       │\n"), std::string::npos) << out;
}

// --- golden table -------------------------------------------------------------------------

struct GoldenDriveRow {
    int32_t PdId;
    int32_t DgId;
    std::string Devpath;
    std::string Guid;
    std::string Model;
    int32_t Reads;
    bool Locating;

    // The titles mix spaces, a slash and an underscore for HeaderDisplayForm, and Reads is an
    // int32 column, so the golden table shows abbreviated counts.
    static constexpr auto TableColumns() {
        return std::tuple{Col("PD ID", &GoldenDriveRow::PdId),          Col("DG ID", &GoldenDriveRow::DgId),
                          Col("Device Path", &GoldenDriveRow::Devpath), Col("NQN/WWID", &GoldenDriveRow::Guid),
                          Col("Model", &GoldenDriveRow::Model),         Col("Read_Ops", &GoldenDriveRow::Reads),
                          Col("Locating", &GoldenDriveRow::Locating)};
    }
};

// A non-empty ZQ_SOURCE_DIR points at the source tree. Otherwise the path goes two levels up from
// this file's compile-time path, from tests/zqoutput to tests, then into testdata.
std::filesystem::path testdata_dir() {
    if (const char* src = std::getenv("ZQ_SOURCE_DIR"); src != nullptr && *src != '\0') {
        return std::filesystem::path(src) / "tests" / "testdata";
    }
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "testdata";
}

// Compares `got` with the golden file; ZQ_UPDATE_GOLDEN=1 rewrites the file instead.
void expect_golden(const std::string& name, const std::string& got) {
    const auto path = testdata_dir() / "tables" / name;
    // In update mode the file is written first and then read back as in any run, so that run
    // compares the output with itself; binary mode avoids newline translation.
    if (const char* upd = std::getenv("ZQ_UPDATE_GOLDEN"); upd != nullptr && std::string(upd) == "1") {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << got;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "missing golden file " << path << " (run with ZQ_UPDATE_GOLDEN=1)";
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str()) << "golden " << path << " differs; review and regenerate with ZQ_UPDATE_GOLDEN=1";
}

// At a wrap limit of 24 these rows give identifiers that wrap at spaces and one long word that
// stays whole, wide model text, negative group ids, and read counts 4420, 2345678 and -1500, which
// abbreviate to 4.4K, 2.3M and -1.5K.
std::vector<GoldenDriveRow> golden_rows() {
    return {
        {0, 0, "/dev/nvme0n1", "nqn.2014-08.org.nvmexpress:uuid:5d1a9c3e", "Vendor NVMe SSD 3.84TB", 0, false},
        {1, 0, "/dev/nvme1n1", "nqn.2014-08.org.nvmexpress:uuid:77b0 ns 1 controller 2", "Vendor NVMe SSD 3.84TB", 4420,
         true},
        {2, -1, "/dev/sdb", "SATA Samsung SSD 860 S3Z9NB0K123456", "磁盘型号", 2345678, false},
        {31, -1, "/dev/nvme3n1", "nqn.2019-10.com.example:ctl", "Model", -1500, false},
        {12, 3, "/dev/nvme2n1", "nqn.2014-08.org.nvmexpress:uuid:0a", "A very long model name that wraps", 999, false},
    };
}

TEST(RenderTableGoldenTest, DriveListWithWrappingWideAndAbbreviatedCells) {
    expect_golden("drive_list.txt", zqoutput::RenderTable(golden_rows(), 24, false));
}

// Byte-identical output whatever the process locale says about numbers.
TEST(RenderTableGoldenTest, IndependentOfLocale) {
    const std::string before = zqoutput::RenderTable(golden_rows(), 24, false);

    // A numpunct with comma decimal point, dot thousands separator and groups of three, so any
    // locale-aware number formatting would change the digits.
    struct GermanPunct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // std::locale::global returns the previous global locale, kept here for the restore. The new
    // locale owns the facet and deletes it with its last copy, and since the combined locale has
    // no name, the C locale is left alone.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new GermanPunct));
    // The named C locale may not be installed; the test runs either way, and have_de only labels
    // the failure message.
    const bool have_de = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const std::string after = zqoutput::RenderTable(golden_rows(), 24, false);
    // Both locales are reset right after rendering, whatever the comparison finds, so later tests
    // do not run under the German settings.
    std::setlocale(LC_ALL, "C");
    std::locale::global(saved);

    EXPECT_EQ(before, after) << (have_de ? "with de_DE.UTF-8" : "with a German numpunct only");
}

}  // namespace
