/*
 * Tests edit pd through CmdHarness. Parameterised argument errors must leave PhysicalDriveEdit
 * unused. A valid command sends one edit request per listed PD, and any failed PD turns the exit
 * code into 1001. Hotspare values are rewritten against the drive groups returned by
 * DriveGroupListID, which DGs builds and most runs consume before editing. JSON result lists, help
 * text and completion are also checked.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Builds the reply with IDs in the given order. An empty list means no drive groups exist.
zqapi::DriveGroupListIDReply DGs(std::initializer_list<uint32_t> ids) {
    zqapi::DriveGroupListIDReply reply;
    for (uint32_t id : ids) {
        reply.add_dg_ids(id);
    }
    return reply;
}

struct ArgErrorCase {
    std::vector<std::string> args;
    std::string message;
};

// Names the case by its arguments in test listings.
void PrintTo(const ArgErrorCase& c, std::ostream* os) {
    for (const auto& a : c.args) {
        *os << a << ' ';
    }
}

// Parameterised over ArgErrorCase, so each row runs in its own harness.
class EditArgErrors : public ::testing::TestWithParam<ArgErrorCase> {};

TEST_P(EditArgErrors, FailBeforeAnyEdit) {
    CmdHarness h;
    // Every case past the PD list asks which drive groups exist.
    if (GetParam().args.size() >= 3 && GetParam().args[0] != "0-40") {
        h.fake.rpc.DriveGroupListID.Return(DGs({0, 1}));
    }
    std::vector<std::string> args{"edit", "pd"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    CmdRun r = h.Run(args);
    EXPECT_EQ(r.err, "Edit physical drive failed: " + GetParam().message + "\n");
    EXPECT_EQ(r.code, 3);
    // Failure is judged by the absence of any edit request, not by the dial count.
    EXPECT_TRUE(h.fake.rpc.PhysicalDriveEdit.requests().empty());
}

// PD ranges are limited to 0..31 here, so 0-40 fails. Hotspare values are checked against the
// queued DG IDs 0 and 1, so 5, 3 and the placeholder word are all refused.
INSTANTIATE_TEST_SUITE_P(
    Table, EditArgErrors,
    ::testing::Values(
        ArgErrorCase{{"0", "marker"}, "Requires at least 3 argument(s)"},
        ArgErrorCase{{"0-40", "marker", "bad"},
                     "Specified PD ID incorrect format: Invalid ID range: Min=0, Max=31, Input=0-40"},
        ArgErrorCase{{"0", "colour", "red"}, "Unknown attribute: colour (Expects: [marker hotspare locating])"},
        ArgErrorCase{{"0", "marker", "Offline"}, "Invalid marker value: Offline (Expects: [offline online bad good])"},
        ArgErrorCase{{"0", "locating", "on"}, "Invalid locating value: on (Expects: [start stop])"},
        // Out of the DG bounds, so checked as a word, against the real IDs.
        ArgErrorCase{{"0", "hotspare", "5"}, "Invalid hotspare value: 5 (Expects: [none global 0 1])"},
        // In bounds but no such drive group.
        ArgErrorCase{{"0", "hotspare", "0-1", "3"}, "Invalid hotspare value: 3 (Expects: [none global 0 1])"},
        ArgErrorCase{{"0", "hotspare", "<DG_ID>"}, "Invalid hotspare value: <DG_ID> (Expects: [none global 0 1])"}));

// Three queued results feed PD0, PD1 and PD2 in order. The one failure makes the exit code 1001,
// and stderr lists the summary first, then the successes, then the failures.
TEST(EditPhysicalDrive, OneCallPerPDAndPartialFailure) {
    CmdHarness h;
    h.fake.rpc.DriveGroupListID.Return(DGs({}));
    h.fake.rpc.PhysicalDriveEdit.Return({});
    h.fake.rpc.PhysicalDriveEdit.Fail(9, "PD1 is not in a state that can go offline");
    h.fake.rpc.PhysicalDriveEdit.Return({});
    CmdRun r = h.Run({"edit", "pd", "0-2", "marker", "offline"});
    const auto& reqs = h.fake.rpc.PhysicalDriveEdit.requests();
    ASSERT_EQ(reqs.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(reqs[i].pd_id(), i);
        EXPECT_EQ(reqs[i].attr(), "marker");
        EXPECT_EQ(reqs[i].val(), "offline");
    }
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err,
              "Edit physical drive failed: Failed to edit some PDs.\n"
              "Edit physical drive PD0 successfully.\n"
              "Edit physical drive PD2 successfully.\n"
              "Edit physical drive PD1 failed: PD1 is not in a state that can go offline\n");
    EXPECT_EQ(h.dials, 1);  // the check's connection serves the edits too
}

TEST(EditPhysicalDrive, HotSpareValuesAreRewritten) {
    struct Case {
        std::vector<std::string> values;
        std::string sent;
    };
    // Values are expanded and joined by commas, with repeats dropped and first appearance kept.
    // For example, 1 and 0-1 give 1,0; 0-1 and 2 give 0,1,2; 2,0 and 0 give 2,0. global next to a
    // DG ID sends global alone.
    for (const Case& c : {Case{{"global"}, "global"}, Case{{"none"}, "none"}, Case{{"1", "0-1"}, "1,0"},
                          Case{{"0-1", "2"}, "0,1,2"}, Case{{"2,0", "0"}, "2,0"}, Case{{"global", "1"}, "global"}}) {
        CmdHarness h;
        h.fake.rpc.DriveGroupListID.Return(DGs({0, 1, 2}));
        h.fake.rpc.PhysicalDriveEdit.Return({});
        std::vector<std::string> args{"edit", "pd", "4", "hotspare"};
        args.insert(args.end(), c.values.begin(), c.values.end());
        CmdRun r = h.Run(args);
        ASSERT_EQ(h.fake.rpc.PhysicalDriveEdit.requests().size(), 1u) << r.err;
        EXPECT_EQ(h.fake.rpc.PhysicalDriveEdit.requests()[0].val(), c.sent);
        EXPECT_EQ(r.code, 0);
        // Even a single-PD edit prints both the overall success line and the per-PD one.
        EXPECT_EQ(r.err, "Edit physical drive successfully.\nEdit physical drive PD4 successfully.\n");
    }
}

TEST(EditPhysicalDrive, RepeatedPDIsEditedTwiceAndJsonListsAreNullWhenEmpty) {
    CmdHarness h;
    h.fake.rpc.DriveGroupListID.Return(DGs({}));
    h.fake.rpc.PhysicalDriveEdit.Return({});
    h.fake.rpc.PhysicalDriveEdit.Return({});
    // A repeated PD is not deduplicated, so 3,3 produces two requests and lists 3 twice.
    CmdRun r = h.Run({"edit", "pd", "3,3", "locating", "start", "--format", "json"});
    EXPECT_EQ(h.fake.rpc.PhysicalDriveEdit.requests().size(), 2u);
    // An empty ID list serialises as null, not [].
    EXPECT_EQ(r.json()["Result"].dump(), R"({"SuccessfulPdIds":[3,3],"FailedPdIds":null})");

    // Each run queries the drive groups again, so another reply must be queued.
    h.fake.rpc.DriveGroupListID.Return(DGs({}));
    h.fake.rpc.PhysicalDriveEdit.Fail(5, "PD9 not found");
    CmdRun failed = h.Run({"edit", "pd", "9", "marker", "good", "--format", "json"});
    // The exit code is 1001 even when every PD failed. Each failure keeps its daemon code and
    // message in FailedPdIds.
    EXPECT_EQ(failed.code, 1001);
    EXPECT_EQ(failed.json()["Result"].dump(),
              R"({"SuccessfulPdIds":null,"FailedPdIds":[{"Id":9,"ErrorCode":5,"ErrorMessage":"PD9 not found"}]})");
}

TEST(EditPhysicalDrive, HelpListsTheAttributeTable) {
    CmdHarness h;
    CmdRun r = h.Run({"edit", "pd", "--help"});
    EXPECT_NE(r.out.find("    zorqactl edit pd 0 locating start\n"
                         "\n"
                         "<Attribute> <Value>:\n"
                         "  marker: offline\n"
                         "          online\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  hotspare: none\n"
                         "            global\n"
                         "            <DG_ID>\n"),
              std::string::npos)
        << r.out;
}

TEST(EditPhysicalDrive, Completion) {
    CmdHarness h;
    zqapi::PhysicalDriveListIDReply pds;
    for (uint32_t id : {0u, 1u, 10u, 2u}) {
        pds.add_pd_ids(id);
    }
    h.fake.rpc.PhysicalDriveListID.Return(pds);
    // Completion keeps the reply's order and filters by prefix, so 1 matches 1 and 10 but not 0 or
    // 2.
    EXPECT_EQ(h.Run({"__complete", "edit", "pd", "1"}).out, "1\n10\n:4\n");
    h.fake.rpc.DriveGroupListID.Return(DGs({0, 3}));
    // hotspare offers none and global ahead of the live DG IDs.
    EXPECT_EQ(h.Run({"__complete", "edit", "pd", "0", "hotspare", ""}).out, "none\nglobal\n0\n3\n:4\n");
    h.fake.rpc.DriveGroupListID.Return(DGs({}));
    EXPECT_EQ(h.Run({"__complete", "edit", "pd", "0", "mar"}).out, "marker\n:4\n");
}

}  // namespace
}  // namespace subcmd_test
