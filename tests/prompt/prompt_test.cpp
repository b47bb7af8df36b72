// The prompt state machines driven by scripted keys, checked on an emulated
// screen: the answer, and what the user sees while and after answering.

#include "internal/prompt/prompt.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "tests/prompt/fake_terminal.h"

namespace prompt {
namespace {

using testing::EmulatedScreen;
using testing::ScriptedKeys;

// These are the bytes a terminal sends for each key; tests concatenate them into key scripts.
constexpr const char* k_up = "\x1b[A";
constexpr const char* k_down = "\x1b[B";
constexpr const char* k_right = "\x1b[C";
constexpr const char* k_left = "\x1b[D";
constexpr const char* k_bs = "\x7f";
constexpr const char* k_ctrl_c = "\x03";
constexpr const char* k_ctrl_n = "\x0e";
constexpr const char* k_ctrl_p = "\x10";

std::string Repeat(const std::string& keys, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += keys;
    }
    return out;
}

// A case-insensitive substring filter of "raid1" keeps RAID1 and RAID10 at full-list positions 1
// and 2, which several cases rely on.
const std::vector<std::string> k_modes = {"RAID0", "RAID1", "RAID10", "RAID5", "RAID6"};

// Produces "option 00" upward. The two-digit padding is why the filter "1" matches 01 and 10 to
// 19.
std::vector<std::string> Numbered(int count) {
    std::vector<std::string> options;
    for (int i = 0; i < count; ++i) {
        options.push_back(fmt::format("option {:02d}", i));
    }
    return options;
}

// The frame drawn last, read back from the screen before the closing line.
std::string LastFrame(const std::string& raw) {
    // The raw output is cut at its last return-and-erase-below, the sequence emitted before the
    // closing line, and the rest is replayed on a fresh screen. Because each redraw moves up and
    // erases, only the final frame survives. If no such sequence exists, rfind gives npos and the
    // whole output is replayed.
    EmulatedScreen replay;
    replay.Write(raw.substr(0, raw.rfind("\r\x1b[J")));
    return replay.Text();
}

// ---------------------------------------------------------------------------
// Single select: the chosen position in the full list, and the answered line.

struct SelectCase {
    const char* name;
    std::string keys;
    // -1 means the prompt ended without an answer.
    int chosen;  // -1: interrupted
};

class SelectTable : public ::testing::TestWithParam<SelectCase> {};

// The answer is the position in k_modes, not in the filtered view. After Enter the screen
// collapses to the question plus the chosen name. left() == 0 shows that Enter was the last key
// read.
TEST_P(SelectTable, ChoosesByPositionInFullList) {
    const SelectCase& c = GetParam();
    ScriptedKeys keys(c.keys);
    EmulatedScreen screen;
    auto got = RunSelect(keys, screen, "Drive group RAID mode:", k_modes);
    if (c.chosen < 0) {
        ASSERT_FALSE(got);
        // Both Ctrl-C and running out of keys (End) end in this same "interrupt" status.
        EXPECT_EQ(got.error(), zqoutput::Status::Plain("interrupt"));
        return;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, static_cast<size_t>(c.chosen));
    EXPECT_EQ(screen.Text(), "? Drive group RAID mode: " + k_modes[*got]);
    EXPECT_EQ(keys.left(), 0u);
}

// Moves wrap in both directions: five downs from 0 return to 0, and one up from 0 lands on 4. The
// filter matches any substring ("D5" gives RAID5) and resets the cursor to the top whenever it
// changes. "xyz" matches nothing, so its Enter is ignored until three backspaces restore the list.
INSTANTIATE_TEST_SUITE_P(
    Select, SelectTable,
    ::testing::Values(SelectCase{"EnterTakesFirst", "\r", 0},
                      SelectCase{"DownTwice", std::string(k_down) + k_down + "\r", 2},
                      SelectCase{"UpWrapsToLast", std::string(k_up) + "\r", 4},
                      SelectCase{"DownWrapsToFirst", Repeat(k_down, 5) + "\r", 0},
                      SelectCase{"CtrlNAndCtrlP", std::string(k_ctrl_n) + k_ctrl_n + k_ctrl_p + "\r", 1},
                      // "raid1" keeps RAID1 and RAID10; the second of them is option 2.
                      SelectCase{"FilterThenMove", std::string("raid1") + k_down + "\r", 2},
                      SelectCase{"FilterIgnoresCase", "AiD6\r", 4}, SelectCase{"FilterMiddleOfText", "D5\r", 3},
                      // Backspace widens the filter again; the cursor restarts at the top.
                      SelectCase{"BackspaceEditsFilter", std::string("raid6") + k_bs + k_down + "\r", 1},
                      // Enter with nothing shown is no answer; the prompt waits on.
                      SelectCase{"EnterOnEmptyViewWaits", std::string("xyz\r") + k_bs + k_bs + k_bs + "\r", 0},
                      SelectCase{"BackspaceOnEmptyFilter", std::string(k_bs) + k_down + "\r", 1},
                      SelectCase{"CtrlC", std::string(k_down) + k_ctrl_c, -1},
                      SelectCase{"CtrlCWhileFiltering", std::string("rai") + k_ctrl_c, -1},
                      SelectCase{"InputEnds", "ra", -1}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

// With no Enter, the script ends in End. The last frame shows the filter after the question and ">
// " on the cursor row, and once the prompt ends only the question line with the filter remains.
TEST(Select, ScreenWhileChoosingShowsFilterAndCursor) {
    ScriptedKeys keys(std::string("raid1") + k_down);
    EmulatedScreen screen;
    ASSERT_FALSE(RunSelect(keys, screen, "Drive group RAID mode:", k_modes));  // no Enter
    EXPECT_EQ(LastFrame(screen.raw()),
              "? Drive group RAID mode: raid1\n"
              "  RAID1\n"
              "> RAID10");
    // Ended without an answer: only the question line stays.
    EXPECT_EQ(screen.Text(), "? Drive group RAID mode: raid1");
}

// Empty option lists are refused before anything is drawn, so raw() stays empty for both kinds of
// select.
TEST(Select, NoOptionsFails) {
    ScriptedKeys keys("\r");
    EmulatedScreen screen;
    auto got = RunSelect(keys, screen, "Select drive group:", {});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), zqoutput::Status::Plain("please provide options to select from"));
    EXPECT_EQ(screen.raw(), "");
    auto multi = RunMultiSelect(keys, screen, "Choose one or more physical drives:", {});
    ASSERT_FALSE(multi);
    EXPECT_EQ(multi.error(), zqoutput::Status::Plain("please provide options to select from"));
}

// ---------------------------------------------------------------------------
// Paging: the page follows the cursor, in both directions and across the wrap.

struct PageCase {
    const char* name;
    std::string keys;  // moves; no Enter
    int first_shown;
    int cursor;
};

class PageTable : public ::testing::TestWithParam<PageCase> {};

// A page shows seven options. above_top() of 0 shows that no redraw moved the cursor above the
// question line.
TEST_P(PageTable, ShowsSevenAroundCursor) {
    const PageCase& c = GetParam();
    std::vector<std::string> options = Numbered(20);
    ScriptedKeys keys(c.keys);
    EmulatedScreen screen;
    ASSERT_FALSE(RunSelect(keys, screen, "Pick:", options));
    std::string expected = "? Pick:";
    for (int i = c.first_shown; i < c.first_shown + 7; ++i) {
        expected += fmt::format("\n{}option {:02d}", i == c.cursor ? "> " : "  ", i);
    }
    EXPECT_EQ(LastFrame(screen.raw()), expected);
    EXPECT_EQ(screen.above_top(), 0);
}

// The page scrolls only when the cursor leaves it. Seven downs put the top at 1, and fifteen at 9.
// Six ups from 15 stay on that page with the cursor at 9, and a seventh scrolls to 8. Wrapping up
// from 0 reaches 19 with the page 13 to 19.
INSTANTIATE_TEST_SUITE_P(Paging, PageTable,
                         ::testing::Values(PageCase{"Start", "", 0, 0},
                                           PageCase{"LastRowOfFirstPage", Repeat(k_down, 6), 0, 6},
                                           PageCase{"ScrollsDownByOne", Repeat(k_down, 7), 1, 7},
                                           PageCase{"FarDown", Repeat(k_down, 15), 9, 15},
                                           PageCase{"BackUpKeepsPage", Repeat(k_down, 15) + Repeat(k_up, 6), 9, 9},
                                           PageCase{"ScrollsUp", Repeat(k_down, 15) + Repeat(k_up, 7), 8, 8},
                                           PageCase{"UpWrapsToLastPage", k_up, 13, 19},
                                           PageCase{"DownWrapsToFirstPage", Repeat(k_down, 20), 0, 0}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The ten moves down are forgotten once the filter changes: the cursor sits on the first match,
// and the page starts there.
TEST(Select, FilterNarrowsPageAndRestartsAtTop) {
    std::vector<std::string> options = Numbered(20);
    ScriptedKeys keys(Repeat(k_down, 10) + "1");
    EmulatedScreen screen;
    ASSERT_FALSE(RunSelect(keys, screen, "Pick:", options));
    // "1" keeps 01 and 10-19: eleven options, seven on the page.
    EXPECT_EQ(LastFrame(screen.raw()),
              "? Pick: 1\n> option 01\n  option 10\n  option 11\n  option 12\n  option 13\n  option 14\n  option 15");
}

// On a 20-column screen, "? Pick: " (8 columns) plus 30 b's takes 20 + 18 columns, so the answer
// spans two rows. With the two-column marker, each option row takes 32 columns and also wraps.
TEST(Select, LongOptionsWrapWithoutLeavingDebris) {
    // Options wider than the terminal take two rows each; every redraw must
    // return to the question line exactly.
    std::vector<std::string> options = {std::string(30, 'a'), std::string(30, 'b'), std::string(30, 'c')};
    ScriptedKeys keys(std::string(k_down) + k_down + k_up + "\r");
    EmulatedScreen screen(20);
    auto got = RunSelect(keys, screen, "Pick:", options);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 1u);
    EXPECT_EQ(screen.above_top(), 0);
    EXPECT_EQ(screen.Text(), "? Pick: bbbbbbbbbbbb\nbbbbbbbbbbbbbbbbbb");
}

// ---------------------------------------------------------------------------
// Multi select: toggles survive filtering; all/none act on the shown options;
// the answer is in list order.

struct MultiCase {
    // answer_line joins the chosen names with ", " after the question.
    const char* name;
    std::string keys;
    std::vector<size_t> chosen;
    std::string answer_line;
};

class MultiTable : public ::testing::TestWithParam<MultiCase> {};

// The answer lists positions in the full list, sorted in list order.
TEST_P(MultiTable, ChoosesPositionsInFullList) {
    const MultiCase& c = GetParam();
    ScriptedKeys keys(c.keys);
    EmulatedScreen screen;
    auto got = RunMultiSelect(keys, screen, "Choose:", k_modes);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, c.chosen);
    EXPECT_EQ(screen.Text(), c.answer_line);
    EXPECT_EQ(keys.left(), 0u);
}

// Choices are kept by full-list position, so they survive filter edits. In AnswerInListOrder,
// RAID6 is toggled before RAID1, yet the answer is {1, 4}. Right and Left choose or clear only the
// options currently shown, and Space on an empty view does nothing.
INSTANTIATE_TEST_SUITE_P(
    Multi, MultiTable,
    ::testing::Values(
        MultiCase{"NothingChosen", "\r", {}, "? Choose:"},
        MultiCase{"SpaceToggles", std::string(" ") + k_down + k_down + " \r", {0, 2}, "? Choose: RAID0, RAID10"},
        MultiCase{"SpaceTwiceUntoggles", std::string("  ") + k_down + " \r", {1}, "? Choose: RAID1"},
        MultiCase{"AnswerInListOrder",
                  std::string(k_up) + " " + k_up + k_up + k_up + " \r",
                  {1, 4},
                  "? Choose: RAID1, RAID6"},
        MultiCase{"RightChoosesAll",
                  std::string(k_right) + "\r",
                  {0, 1, 2, 3, 4},
                  "? Choose: RAID0, RAID1, RAID10, RAID5, RAID6"},
        MultiCase{"LeftChoosesNone", std::string(k_right) + k_left + "\r", {}, "? Choose:"},
        // Filtering to RAID10 and toggling takes option 2, not the first option.
        MultiCase{"ToggleAfterFilter", std::string("10 \r"), {2}, "? Choose: RAID10"},
        MultiCase{"ChoicesSurviveFilterChanges",
                  std::string("6 ") + k_bs + "5 " + k_bs + "\r",
                  {3, 4},
                  "? Choose: RAID5, RAID6"},
        MultiCase{"RightActsOnShownOptions", std::string("raid1") + k_right + "\r", {1, 2}, "? Choose: RAID1, RAID10"},
        MultiCase{"LeftActsOnShownOptions",
                  std::string(k_right) + "raid1" + k_left + "\r",
                  {0, 3, 4},
                  "? Choose: RAID0, RAID5, RAID6"},
        MultiCase{"SpaceOnEmptyView", "zz \r", {}, "? Choose:"}),
    [](const ::testing::TestParamInfo<MultiCase>& info) { return std::string(info.param.name); });

// A multi-select page holds twelve rows. After option 0 is toggled and the cursor moves twelve
// down, the page runs from 1 to 12, so the toggled first option has scrolled out of view.
TEST(MultiSelect, PageOfTwelveWithCheckBoxes) {
    std::vector<std::string> options = Numbered(14);
    ScriptedKeys keys(std::string(" ") + Repeat(k_down, 12) + " ");
    EmulatedScreen screen;
    ASSERT_FALSE(RunMultiSelect(keys, screen, "Choose:", options));
    std::string expected = "? Choose:";
    for (int i = 1; i <= 12; ++i) {
        expected += fmt::format("\n{}[{}] option {:02d}", i == 12 ? "> " : "  ", i == 12 ? 'x' : ' ', i);
    }
    EXPECT_EQ(LastFrame(screen.raw()), expected);
}

// Interrupting drops the choices made so far; only the question line stays.
TEST(MultiSelect, CtrlCAfterChoosing) {
    ScriptedKeys keys(std::string(" ") + k_ctrl_c);
    EmulatedScreen screen;
    auto got = RunMultiSelect(keys, screen, "Choose:", k_modes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), zqoutput::Status::Plain("interrupt"));
    EXPECT_EQ(screen.Text(), "? Choose:");
}

// ---------------------------------------------------------------------------
// Text input and confirmation.

struct InputCase {
    const char* name;
    std::string keys;
    // "!" means the prompt is expected to be interrupted.
    std::string answer;  // "!": interrupted
    std::string screen;
};

class InputTable : public ::testing::TestWithParam<InputCase> {};

// The typed text is returned verbatim, spaces included. An interrupted prompt still leaves its
// typed text on screen.
TEST_P(InputTable, ReadsLine) {
    const InputCase& c = GetParam();
    ScriptedKeys keys(c.keys);
    EmulatedScreen screen;
    auto got = RunInput(keys, screen, "Virtual drive size (default: 4096):");
    if (c.answer == "!") {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), zqoutput::Status::Plain("interrupt"));
    } else {
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.answer);
    }
    EXPECT_EQ(screen.Text(), c.screen);
}

// Backspace removes a whole UTF-8 character, not one byte, and arrow keys neither move nor insert
// anything.
INSTANTIATE_TEST_SUITE_P(
    Input, InputTable,
    ::testing::Values(InputCase{"Empty", "\r", "", "? Virtual drive size (default: 4096):"},
                      InputCase{"Typed", "500GB\r", "500GB", "? Virtual drive size (default: 4096): 500GB"},
                      InputCase{"SpacesKept", " 5 G\r", " 5 G", "? Virtual drive size (default: 4096):  5 G"},
                      InputCase{"Backspace", std::string("500GX") + k_bs + "B\r", "500GB",
                                "? Virtual drive size (default: 4096): 500GB"},
                      InputCase{"BackspaceWholeUtf8", std::string("1\xc3\xa9") + k_bs + "\r", "1",
                                "? Virtual drive size (default: 4096): 1"},
                      InputCase{"ArrowsIgnored", std::string("1") + k_up + k_left + "0\r", "10",
                                "? Virtual drive size (default: 4096): 10"},
                      InputCase{"CtrlC", std::string("50") + k_ctrl_c, "!",
                                "? Virtual drive size (default: 4096): 50"}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

struct ConfirmCase {
    const char* name;
    std::string keys;
    int answer;  // 1 yes, 0 no, -1 interrupted
};

class ConfirmTable : public ::testing::TestWithParam<ConfirmCase> {};

// Enter alone means No. y and yes in any case mean Yes, n and no mean No, and surrounding blanks
// are ignored. Any other reply asks again, and the final screen shows Yes or No.
TEST_P(ConfirmTable, DefaultsToNo) {
    const ConfirmCase& c = GetParam();
    ScriptedKeys keys(c.keys);
    EmulatedScreen screen;
    auto got = RunConfirm(keys, screen, "Create new drive group now?");
    if (c.answer < 0) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), zqoutput::Status::Plain("interrupt"));
        return;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, c.answer == 1);
    EXPECT_EQ(screen.Text(), std::string("? Create new drive group now? ") + (c.answer == 1 ? "Yes" : "No"));
    EXPECT_EQ(keys.left(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Confirm, ConfirmTable,
                         ::testing::Values(ConfirmCase{"EnterIsNo", "\r", 0}, ConfirmCase{"y", "y\r", 1},
                                           ConfirmCase{"YES", "YES\r", 1}, ConfirmCase{"n", "n\r", 0},
                                           ConfirmCase{"No", "No\r", 0}, ConfirmCase{"SurroundingBlanks", " y \r", 1},
                                           // Anything else is asked again.
                                           ConfirmCase{"OtherAskedAgain", "maybe\ry\r", 1},
                                           ConfirmCase{"BackspaceToYes", std::string("n") + k_bs + "y\r", 1},
                                           ConfirmCase{"CtrlC", std::string("y") + k_ctrl_c, -1}),
                         [](const ::testing::TestParamInfo<ConfirmCase>& info) {
                             return std::string(info.param.name);
                         });

// While asking, the prompt shows the "(y/N)" hint with the typed text after it.
TEST(Confirm, ShowsDefaultWhileAsking) {
    ScriptedKeys keys("ye");
    EmulatedScreen screen;
    ASSERT_FALSE(RunConfirm(keys, screen, "Create new virtual drive now?"));
    EXPECT_EQ(LastFrame(screen.raw()), "? Create new virtual drive now? (y/N) ye");
}

// ---------------------------------------------------------------------------
// The prompter opens the terminal once per prompt and passes its failure on.

class FakeTerminal : public Terminal {
public:
    // Pairs scripted keys with an emulated screen, so each opened terminal runs its own script.
    explicit FakeTerminal(std::string script) : m_keys(script) {}
    KeySource& keys() override { return m_keys; }
    Screen& screen() override { return m_screen; }

private:
    ScriptedKeys m_keys;
    EmulatedScreen m_screen;
};

// The factory is called once for each prompt that reaches the terminal. The count both indexes
// scripts and proves that empty option lists never open one. A failing factory's status is passed
// back unchanged from every prompt.
TEST(Prompter, OpensTerminalPerPromptAndPassesFailureOn) {
    int opened = 0;
    std::vector<std::string> scripts = {"\r", " \r", "abc\r", "y\r"};
    Prompter prompter([&]() -> zqoutput::Result<std::unique_ptr<Terminal>> {
        // opened++ hands each new terminal the next script in order.
        return std::make_unique<FakeTerminal>(scripts[static_cast<size_t>(opened++)]);
    });
    EXPECT_EQ(prompter.Select("a", k_modes).value(), 0u);
    EXPECT_EQ(prompter.MultiSelect("b", k_modes).value(), std::vector<size_t>{0});
    EXPECT_EQ(prompter.Input("c").value(), "abc");
    EXPECT_TRUE(prompter.Confirm("d").value());
    EXPECT_EQ(opened, 4);

    // No options: refused before the terminal is touched.
    EXPECT_EQ(prompter.Select("a", {}).error().message(), "please provide options to select from");
    EXPECT_EQ(prompter.MultiSelect("b", {}).error().message(), "please provide options to select from");
    EXPECT_EQ(opened, 4);

    zqoutput::Status no_terminal = zqoutput::Status::Plain("file descriptor 0 is not a terminal");
    Prompter closed([&]() -> zqoutput::Result<std::unique_ptr<Terminal>> { return zqoutput::Fail(no_terminal); });
    EXPECT_EQ(closed.Select("a", k_modes).error(), no_terminal);
    EXPECT_EQ(closed.MultiSelect("b", k_modes).error(), no_terminal);
    EXPECT_EQ(closed.Input("c").error(), no_terminal);
    EXPECT_EQ(closed.Confirm("d").error(), no_terminal);
}

}  // namespace
}  // namespace prompt
