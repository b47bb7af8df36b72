/*
 * Drives the drive-group create subcommand through CmdHarness and checks its argument validation,
 * the request it sends, its text and JSON output, and shell completion. Each test builds a fresh
 * harness and queues canned replies on the fake DriveGroupCreate or PhysicalDriveListID RPCs. It
 * then runs a command line and inspects the exit code, stdout, stderr, the recorded requests and
 * the dial count. Argument errors are expected to exit 3 before any dial. A daemon failure status
 * becomes the exit code unchanged.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Copies the repeated pd_ids field into a vector, keeping its order and any repeats, so EXPECT_EQ
// can compare it with an expected list.
std::vector<uint32_t> PdIds(const zqapi::DriveGroupCreateRequest& request) {
    return {request.pd_ids().begin(), request.pd_ids().end()};
}

// Builds a reply that reports only the given group ID; tests queue one per expected
// DriveGroupCreate call, in call order.
zqapi::DriveGroupCreateReply Created(int32_t dg_id) {
    zqapi::DriveGroupCreateReply reply;
    reply.set_dg_id(dg_id);
    return reply;
}

// Every case must fail on its arguments alone, so no reply is queued and the dial count must stay
// zero.
TEST(CreateDriveGroup, ArgumentErrorsComeBeforeAnyDaemonCall) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The same message covers any two of -b, -z and -f, their long forms, and short flags bundled
    // as -bzf.
    const std::string k_flags = "Invalid init flag: -b -z -f are mutually exclusive";
    for (const Case& c : {
             // Mode and at least one ID are both required. All-upper and all-lower spellings are
             // accepted (see the next test), but mixed case such as Raid5 is rejected. PD IDs must
             // lie in 0..31, so 32 alone is out of range and 0-32 fails as a whole range. A word
             // like x reports the Atoi-style parse error.
             Case{{"create", "dg"}, "Requires at least 2 argument(s)"},
             Case{{"create", "dg", "RAID5"}, "Requires at least 2 argument(s)"},
             Case{{"create", "dg", "Raid5", "0", "1"}, "Unsupported DG mode Raid5"},
             Case{{"create", "dg", "RAID7", "0", "1"}, "Unsupported DG mode RAID7"},
             Case{{"create", "dg", "0", "1"}, "Unsupported DG mode 0"},
             // The mode is judged before the flags, the flags before the IDs.
             Case{{"create", "dg", "raid", "0", "-b", "-z"}, "Unsupported DG mode raid"},
             Case{{"create", "dg", "RAID0", "0", "1", "-b", "-z"}, k_flags},
             Case{{"create", "dg", "RAID0", "0", "1", "-z", "-f"}, k_flags},
             Case{{"create", "dg", "RAID0", "x", "--background-init", "--force-clean"}, k_flags},
             Case{{"create", "dg", "RAID0", "0", "1", "-bzf"}, k_flags},
             Case{{"create", "dg", "RAID1", "0", "32"},
                  "Specified PD ID incorrect: Out of range: Min=0, Max=31, Input=32"},
             Case{{"create", "dg", "RAID1", "0-32"},
                  "Specified PD ID incorrect: Invalid ID range: Min=0, Max=31, "
                  "Input=0-32"},
             Case{{"create", "dg", "RAID1", "1", "x"},
                  "Specified PD ID incorrect: strconv.Atoi: parsing \"x\": invalid syntax"},
         }) {
        CmdHarness h;
        CmdRun r = h.Run(c.args);
        // Only the first stderr line, up to and including its newline, is compared, so any text
        // printed after the error does not matter; the last argument labels a failure.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Create drive group failed: " + c.message + "\n")
            << c.args.back();
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(h.dials, 0);
    }
}

// Covers ID expansion, first-occurrence deduplication and flag mapping. 0-2 plus 5 gives
// {0,1,2,5}. The list 1 1 0 gives {1,0}. 3,1 then 0-1 gives {3,1,0}, because the repeated 1 is
// dropped. No flag gives DGIT_DEFAULT, -b background, -z and --foreground-init foreground, -f
// force clean.
TEST(CreateDriveGroup, RequestCarriesModeIDsAndInitType) {
    struct Case {
        std::vector<std::string> args;
        zqapi::DriveGroupMode mode;
        std::vector<uint32_t> pd_ids;
        zqapi::DriveGroupInitType init;
    };
    for (const Case& c : {
             Case{{"raid5", "0-2", "5"}, zqapi::DGM_RAID5, {0, 1, 2, 5}, zqapi::DGIT_DEFAULT},
             Case{{"RAID5", "0", "1", "2", "5"}, zqapi::DGM_RAID5, {0, 1, 2, 5}, zqapi::DGIT_DEFAULT},
             Case{{"RAID5", "1", "1", "0"}, zqapi::DGM_RAID5, {1, 0}, zqapi::DGIT_DEFAULT},
             Case{{"RAID0", "3,1", "0-1", "-b"}, zqapi::DGM_RAID0, {3, 1, 0}, zqapi::DGIT_BACKGROUND},
             Case{{"raid1", "30", "31", "-z"}, zqapi::DGM_RAID1, {30, 31}, zqapi::DGIT_FOREGROUND},
             Case{{"RAID10", "0-3", "-f"}, zqapi::DGM_RAID10, {0, 1, 2, 3}, zqapi::DGIT_FORCE_CLEAN},
             Case{{"raid6", "0-3", "--foreground-init"}, zqapi::DGM_RAID6, {0, 1, 2, 3}, zqapi::DGIT_FOREGROUND},
         }) {
        CmdHarness h;
        h.fake.rpc.DriveGroupCreate.Return(Created(0));
        std::vector<std::string> args{"create", "drive_group"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each run is quiet; only the request contents are checked.
        args.push_back("-q");
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        // ASSERT stops the case before requests()[0] is read if no call was recorded.
        ASSERT_EQ(h.fake.rpc.DriveGroupCreate.requests().size(), 1u);
        const auto& req = h.fake.rpc.DriveGroupCreate.requests()[0];
        EXPECT_EQ(req.mode(), c.mode) << c.args[0];
        EXPECT_EQ(PdIds(req), c.pd_ids) << c.args[0];
        EXPECT_EQ(req.init_type(), c.init) << c.args[0];
        // Nothing else is set.
        zqapi::DriveGroupCreateRequest rest = req;
        rest.clear_mode();
        rest.clear_pd_ids();
        rest.clear_init_type();
        // With the three checked fields cleared, a zero serialized size shows no other field was
        // set; the debug string names any leftover.
        EXPECT_EQ(rest.ByteSizeLong(), 0u) << rest.ShortDebugString();
    }
}

TEST(CreateDriveGroup, SuccessNamesTheNewGroup) {
    CmdHarness h;
    h.fake.rpc.DriveGroupCreate.Return(Created(2));
    h.fake.rpc.DriveGroupCreate.Return(Created(3));
    // The first run uses the first queued reply, so stderr names DG2 after the general success
    // line.
    CmdRun table = h.Run({"create", "dg", "RAID1", "0", "1"});
    EXPECT_EQ(table.code, 0);
    // The reply came at once: no second passed, so no dot was due.
    EXPECT_EQ(table.out, "");
    EXPECT_EQ(table.err, "Create drive group successfully.\nCreate drive group DG2 successfully.\n");

    // Here c is accepted for create. JSON goes to stdout with four-space indent, and stderr keeps
    // only the general line; DgId 3 comes from the second queued reply.
    CmdRun json = h.Run({"c", "dg", "RAID1", "2", "3", "--format", "json"});
    EXPECT_EQ(json.err, "Create drive group successfully.\n");
    EXPECT_EQ(json.out,
              "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": {\n        \"DgId\": 3\n"
              "    }\n}\n");
}

// Both formats must pass the daemon's code 9 through as the exit code and print its message on
// stderr. JSON carries ErrorCode 9 with a null Result, and the default format prints nothing on
// stdout.
TEST(CreateDriveGroup, DaemonStatusIsPassedOn) {
    for (const std::string format : {"default", "json"}) {
        CmdHarness h;
        h.fake.rpc.DriveGroupCreate.Fail(9, "PD1 is not free");
        CmdRun r = h.Run({"create", "dg", "RAID1", "0", "1", "--format", format});
        EXPECT_EQ(r.code, 9);
        EXPECT_EQ(r.err, "Create drive group failed: PD1 is not free\n");
        if (format == "json") {
            EXPECT_EQ(r.json()["ErrorCode"], 9);
            EXPECT_TRUE(r.json()["Result"].is_null());
        } else {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST(CreateDriveGroup, CompletionOffersModesThenUntypedPDs) {
    CmdHarness h;
    // The first word completes to modes filtered by prefix, so RAID1 offers RAID1 and RAID10 with
    // no daemon call.
    EXPECT_EQ(h.Run({"__complete", "create", "dg", ""}).out, "RAID0\nRAID1\nRAID10\nRAID5\nRAID6\n:4\n");
    EXPECT_EQ(h.Run({"__complete", "create", "dg", "RAID1"}).out, "RAID1\nRAID10\n:4\n");
    EXPECT_EQ(h.dials, 0);

    zqapi::PhysicalDriveListIDReply pds;
    for (uint32_t id : {0u, 1u, 2u, 12u}) {
        pds.add_pd_ids(id);
    }
    h.fake.rpc.PhysicalDriveListID.Return(pds);
    h.fake.rpc.PhysicalDriveListID.Return(pds);
    // Three identical replies are queued, one for each completion run below that lists PD IDs.
    h.fake.rpc.PhysicalDriveListID.Return(pds);
    // The mode word is not an ID, even when it looks like one.
    EXPECT_EQ(h.Run({"__complete", "create", "dg", "RAID1", "1", ""}).out, "0\n12\n2\n:4\n");
    // Completing 1 after typing 0, 1 and 2 leaves only 12, since typed IDs are dropped; the
    // trailing line is :2 here rather than :4.
    EXPECT_EQ(h.Run({"__complete", "create", "dg", "RAID1", "0", "1", "2", "1"}).out, "12\n:2\n");
    // The 0 sits in the mode slot, so only 1 is removed and 0 is still offered; candidates come in
    // string order, 12 before 2.
    EXPECT_EQ(h.Run({"__complete", "create", "dg", "0", "1", ""}).out, "0\n12\n2\n:4\n");
}

}  // namespace
}  // namespace subcmd_test
