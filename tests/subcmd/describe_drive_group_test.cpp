/*
 * Runs the describe dg and describe drive_group commands and checks the labelled text lines, the
 * JSON record and the DriveGroupDescribe request. Described() builds one RAID5 reply that most
 * tests reuse, changing fields before setting it on the fake. Syntax errors exit 3 with a JSON
 * document and no dial. DG IDs 4 and 7 never reach the daemon and fail with code 2 and no
 * document, while 0..3 and negative IDs are sent as parsed.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// In this reply dg_id and rebuilding_dg_id are both 0, and that match is what makes the progress
// read in-progress.
zqapi::DriveGroupDescribeReply Described() {
    zqapi::DriveGroupDescribeReply reply;
    auto* dg = reply.mutable_drive_group();
    dg->set_dg_id(0);
    dg->set_mode(zqapi::DGM_RAID5);
    dg->set_state(zqapi::DGS_INIT);
    dg->set_block_num(1406533632ULL);  // 5761161756672 bytes
    // Block counts are in 4096-byte units. The 262144 used blocks give 1073741824 bytes, and free
    // space is 5761161756672 - 1073741824 = 5760088014848. The sync positions 1 of 8 give 12.50%.
    dg->set_free_block_num(1406533632ULL - 262144);
    dg->set_used_block_num(262144);
    dg->set_sync_cur_pos(1);
    dg->set_sync_end_pos(8);
    dg->set_rebuilding_dg_id(0);
    for (int32_t id : {0, 1, 2, 5}) {
        dg->add_pd_ids(id);
    }
    dg->set_vd_num(1);
    (*dg->mutable_attrs())["rebuild_speed"] = "normal";
    (*dg->mutable_attrs())["locating"] = "false";
    return reply;
}

// Every case exits 3. The values 8, -9 and the 20-digit number are out of range, and both dg0 and
// the empty string are invalid syntax.
TEST(DescribeDriveGroup, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string prefix = "Specified DG ID incorrect format: strconv.ParseInt: parsing ";
    for (const Case& c :
         {Case{{}, "Requires exactly 1 argument(s)"}, Case{{"0", "1"}, "Requires exactly 1 argument(s)"},
          Case{{"8"}, prefix + "\"8\": value out of range"}, Case{{"--", "-9"}, prefix + "\"-9\": value out of range"},
          Case{{"99999999999999999999"}, prefix + "\"99999999999999999999\": value out of range"},
          Case{{"dg0"}, prefix + "\"dg0\": invalid syntax"}, Case{{""}, prefix + "\"\": invalid syntax"}}) {
        CmdHarness h;
        std::vector<std::string> args{"describe", "dg", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Describe drive group failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.json()["ErrorCode"], 3);
        EXPECT_EQ(h.dials, 0);
    }
}

// The values -1, -8, 0 and +3 all reach the daemon as the parsed signed value, with the plus sign
// dropped. The daemon's failure code 5 becomes the exit code, and Result is null.
TEST(DescribeDriveGroup, IdsUpToThreeAndNegativeOnesAskTheDaemon) {
    struct Case {
        std::string arg;
        int32_t sent;
    };
    for (const Case& c : {Case{"-1", -1}, Case{"-8", -8}, Case{"0", 0}, Case{"+3", 3}}) {
        CmdHarness h;
        h.fake.rpc.DriveGroupDescribe.Fail(5, "DG does not exist");
        CmdRun r = h.Run({"describe", "drive_group", "--format", "json", "--", c.arg});
        ASSERT_EQ(h.fake.rpc.DriveGroupDescribe.requests().size(), 1u) << c.arg;
        EXPECT_EQ(h.fake.rpc.DriveGroupDescribe.requests()[0].dg_id(), c.sent);
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.err, "Describe drive group failed: DG does not exist\n");
        EXPECT_TRUE(r.json()["Result"].is_null());
    }
}

// Labels are padded to 20 columns. Sizes print in decimal units with the byte count in brackets,
// so 1073741824 B shows as 1.1 GB. Attributes print one per line under a 20-space pad, sorted by
// key rather than in the order they were set.
TEST(DescribeDriveGroup, PrintsLabelledLines) {
    CmdHarness h;
    zqapi::DriveGroupDescribeReply reply = Described();
    reply.mutable_drive_group()->set_is_rescue_mode_enabled(true);
    h.fake.rpc.DriveGroupDescribe.Return(reply);
    CmdRun r = h.Run({"describe", "dg", "0"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Describe drive group successfully.\n");
    const std::string pad(20, ' ');
    EXPECT_EQ(r.out,
              "DG ID:              0\n"
              "Mode:               RAID5 (Rescue)\n"
              "Capacity:           5.8 TB (5761161756672 B)\n"
              "Free Space:         5.8 TB (5760088014848 B)\n"
              "Used Space:         1.1 GB (1073741824 B)\n"
              "State:              INIT (12.50% in-progress)\n"
              "PD IDs:             [0 1 2 5]\n"
              "Number of VDs:      1\n"
              "Attributes:         \n" +
                  pad + "locating = false\n" + pad + "rebuild_speed = normal\n");
}

// When both flags are set, Rescue is shown instead of Read-Only, and an unknown mode or state
// prints as its number. For DG 2, INIT with rebuilding_dg_id 1 shows pending instead of
// in-progress, and RECOVERY shows no progress at all.
TEST(DescribeDriveGroup, ModeAndStateTexts) {
    struct Case {
        int32_t mode;
        bool rescue;
        bool readonly;
        int32_t state;
        int32_t rebuilding_dg_id;
        std::string mode_line;
        std::string state_line;
    };
    for (const Case& c : {
             Case{zqapi::DGM_RAID6, false, true, zqapi::DGS_OPTIMAL, -1, "RAID6 (Read-Only)", "OPTIMAL"},
             Case{zqapi::DGM_RAID1, true, true, zqapi::DGS_DEGRADED, -1, "RAID1 (Rescue)", "DEGRADED"},
             Case{zqapi::DGM_RAID10, false, false, zqapi::DGS_PARTIALLY_DEGRADED, -1, "RAID10", "PARTIALLY_DEGRADED"},
             // A status without a progress stays off the line.
             Case{zqapi::DGM_RAID0, false, false, zqapi::DGS_RECOVERY, 2, "RAID0", "RECOVERY"},
             Case{zqapi::DGM_RAID5, false, false, zqapi::DGS_INIT, 1, "RAID5", "INIT (12.50% pending)"},
             Case{42, false, false, 77, -1, "42", "77"},
         }) {
        CmdHarness h;
        zqapi::DriveGroupDescribeReply reply = Described();
        auto* dg = reply.mutable_drive_group();
        dg->set_dg_id(2);
        dg->set_mode(static_cast<zqapi::DriveGroupMode>(c.mode));
        dg->set_is_rescue_mode_enabled(c.rescue);
        dg->set_is_readonly_mode_enabled(c.readonly);
        dg->set_state(static_cast<zqapi::DriveGroupState>(c.state));
        dg->set_rebuilding_dg_id(c.rebuilding_dg_id);
        h.fake.rpc.DriveGroupDescribe.Return(reply);
        CmdRun r = h.Run({"describe", "dg", "2"});
        EXPECT_NE(r.out.find("\nMode:               " + c.mode_line + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nState:              " + c.state_line + "\n"), std::string::npos) << r.out;
    }
}

// The JSON record gives sizes in bytes, separates Progress (12.50%) and Status from State, and
// keeps the attributes sorted by key.
TEST(DescribeDriveGroup, JsonRecord) {
    CmdHarness h;
    h.fake.rpc.DriveGroupDescribe.Return(Described());
    CmdRun r = h.Run({"describe", "dg", "0", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.json()["Result"].dump(),
              R"({"DgId":0,"Mode":"RAID5","Capacity":5761161756672,"Free":5760088014848,"Used":1073741824,)"
              R"("State":"INIT","Progress":"12.50%","Status":"in-progress","PdIds":[0,1,2,5],"NumOfVds":1,)"
              R"("Attrs":{"locating":"false","rebuild_speed":"normal"}})");
}

// An empty reply is not an error. DgId is 0 from the reply, not the requested 1, and Mode and
// State read UNKNOWN. The absent PD list and attributes are null in JSON, but [] and an empty
// Attributes line in text.
TEST(DescribeDriveGroup, EmptyReplyGivesNullListsAndZeroSizes) {
    CmdHarness h;
    h.fake.rpc.DriveGroupDescribe.Return({});
    h.fake.rpc.DriveGroupDescribe.Return({});
    CmdRun json = h.Run({"describe", "dg", "1", "--format", "json"});
    EXPECT_EQ(json.json()["Result"].dump(),
              R"({"DgId":0,"Mode":"UNKNOWN","Capacity":0,"Free":0,"Used":0,"State":"UNKNOWN","Progress":"",)"
              R"("Status":"","PdIds":null,"NumOfVds":0,"Attrs":null})");
    CmdRun text = h.Run({"describe", "dg", "1"});
    EXPECT_EQ(text.out,
              "DG ID:              0\n"
              "Mode:               UNKNOWN\n"
              "Capacity:           0 B\n"
              "Free Space:         0 B\n"
              "Used Space:         0 B\n"
              "State:              UNKNOWN\n"
              "PD IDs:             []\n"
              "Number of VDs:      0\n"
              "Attributes:         \n");
}

// No file is written through the harness here, so DG 4 and DG 7 fail with code 2 and a message
// naming the DG. No dial is made, and nothing goes to stdout even with --format json.
TEST(DescribeDriveGroup, MDGroupWithoutBookkeepingFileIsAPlainFailureWithoutDocument) {
    for (const std::string id : {"4", "7"}) {
        CmdHarness h;
        CmdRun r = h.Run({"describe", "dg", id, "--format", "json"});
        EXPECT_EQ(r.err, "Describe drive group DG" + id + " failed: DG" + id + " does not exist\n");
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(h.dials, 0);
    }
}

}  // namespace
}  // namespace subcmd_test
