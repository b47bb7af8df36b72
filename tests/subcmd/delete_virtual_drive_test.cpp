/*
 * Runs the delete vd and delete virtual_drive commands, whose first argument is a DG ID and whose
 * other arguments are VD IDs or ranges. It checks the output, the exit code and the
 * VirtualDriveDelete request the fake records. Argument errors stop the run before any dial, and
 * DG IDs 4 and 7 are refused with code 9. Valid VD IDs are de-duplicated and sent largest first in
 * one request along with the force flag. Failures from the reply are printed after the successes
 * in reply order, and completion offers DG IDs first and then the VDs of the chosen DG.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Builds one failed-VD entry for a VirtualDriveDeleteReply. A code of 0 is still treated as a
// failure later in this file.
zqapi::FailedIDStatus Failed(uint32_t id, uint32_t code, const std::string& message) {
    zqapi::FailedIDStatus f;
    f.set_id(id);
    f.set_code(code);
    f.set_error_message(message);
    return f;
}

TEST(DeleteVirtualDrive, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int code;
    };
    const std::string dg_format = "Specified DG ID incorrect format: strconv.ParseInt: parsing ";
    const std::string vd_format = "Specified VD ID in incorrect format: ";
    const std::string imported = "Cannot delete imported VD(s). Please delete the DG directly.";
    // For the DG ID, 8 and -9 are out of range, while -1 is accepted elsewhere. VD arguments
    // reject comma lists, negatives, 4294967296 and 0-70000. A negative value is placed after --
    // so that it is read as an argument rather than a flag.
    for (const Case& c : {
             Case{{}, "Requires at least 2 argument(s)", 3},
             Case{{"0"}, "Requires at least 2 argument(s)", 3},
             Case{{"8", "0"}, dg_format + "\"8\": value out of range", 3},
             Case{{"--", "-9", "0"}, dg_format + "\"-9\": value out of range", 3},
             Case{{"dg0", "0"}, dg_format + "\"dg0\": invalid syntax", 3},
             Case{{"4", "0"}, imported, 9},
             Case{{"7", "x"}, imported, 9},  // the DG is refused before the VDs are read
             Case{{"0", "0-2,5"}, vd_format + "0-2,5", 3},
             Case{{"0", "1", "x"}, vd_format + "x", 3},
             Case{{"0", "1,2"}, vd_format + "1,2", 3},
             Case{{"--", "0", "-1"}, vd_format + "-1", 3},
             Case{{"0", "4294967296"}, vd_format + "4294967296", 3},
             Case{{"0", "0-70000"}, vd_format + "0-70000", 3},
             // An argument that selects no VD is refused, not silently dropped.
             Case{{"0", "5-2"}, vd_format + "5-2", 3},
             Case{{"0", "3", "5-2"}, vd_format + "5-2", 3},
             Case{{"0", "5-2", "x"}, vd_format + "5-2", 3},
         }) {
        CmdHarness h;
        std::vector<std::string> args{"delete", "vd", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Delete virtual drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.json()["ErrorCode"], c.code);
        // No dial is counted for any case, including the imported-DG ones with code 9.
        EXPECT_EQ(h.dials, 0);
    }
}

// VD IDs are de-duplicated and sorted in descending order: 0-2 and 5 send 5,2,1,0, and 1,3,1,2-3
// send 3,2,1. A vd prefix on a range is accepted. Both -f and --force set force, and --force may
// come before the DG ID.
TEST(DeleteVirtualDrive, SendsVdIdsLargestFirstOnce) {
    struct Case {
        std::vector<std::string> args;
        uint32_t dg;
        std::vector<uint32_t> vds;
        bool force;
    };
    for (const Case& c : {
             Case{{"0", "0-2", "5"}, 0, {5, 2, 1, 0}, false},
             Case{{"3", "1", "3", "1", "2-3"}, 3, {3, 2, 1}, false},
             Case{{"1", "vd1-3", "-f"}, 1, {3, 2, 1}, true},
             Case{{"--force", "2", "0"}, 2, {0}, true},
             // Not refused here: the daemon is told DG 4294967295 and answers for it.
             Case{{"--", "-1", "0"}, 4294967295u, {0}, false},
         }) {
        CmdHarness h;
        h.fake.rpc.VirtualDriveDelete.Return({});
        std::vector<std::string> args{"delete", "virtual_drive"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(h.fake.rpc.VirtualDriveDelete.requests().size(), 1u);
        const auto& req = h.fake.rpc.VirtualDriveDelete.requests()[0];
        EXPECT_EQ(req.dg_id(), c.dg);
        EXPECT_EQ(std::vector<uint32_t>(req.vd_ids().begin(), req.vd_ids().end()), c.vds);
        EXPECT_EQ(req.force(), c.force);
    }
}

// Success lines follow the sent order, 1 before 0 with the largest first, and all text goes to
// stderr, leaving stdout empty. The JSON result carries DgId and the same order.
TEST(DeleteVirtualDrive, CleanDeleteNamesEachVD) {
    CmdHarness h;
    h.fake.rpc.VirtualDriveDelete.Return({});
    h.fake.rpc.VirtualDriveDelete.Return({});
    CmdRun r = h.Run({"delete", "vd", "2", "0", "1"});
    EXPECT_EQ(r.err,
              "Delete virtual drive successfully.\n"
              "Delete virtual drive DG2/VD1 successfully.\n"
              "Delete virtual drive DG2/VD0 successfully.\n");
    EXPECT_EQ(r.out, "");
    CmdRun json = h.Run({"delete", "vd", "2", "0", "1", "--format", "json"});
    EXPECT_EQ(json.json()["Result"].dump(), R"({"DgId":2,"SuccessfulVdIds":[1,0],"FailedVdIds":[]})");
}

// The sent IDs are 5,2,1,0 and the reply fails 5 and 1. The successes 2 and 0 therefore keep the
// sent order, while the failures keep the reply's order, 5 then 1.
TEST(DeleteVirtualDrive, PartialFailureKeepsReplyOrderOfFailures) {
    CmdHarness h;
    zqapi::VirtualDriveDeleteReply reply;
    *reply.add_failed_vds() = Failed(5, 5, "VD5 does not exist in DG0");
    *reply.add_failed_vds() = Failed(1, 9, "VD1 of DG0 is busy (exported); delete it with force");
    h.fake.rpc.VirtualDriveDelete.Return(reply);
    h.fake.rpc.VirtualDriveDelete.Return(reply);
    CmdRun r = h.Run({"delete", "vd", "0", "0-2", "5"});
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err,
              "Delete virtual drive failed: Failed to delete some VDs.\n"
              "Delete virtual drive DG0/VD2 successfully.\n"
              "Delete virtual drive DG0/VD0 successfully.\n"
              "Delete virtual drive DG0/VD5 failed: VD5 does not exist in DG0\n"
              "Delete virtual drive DG0/VD1 failed: VD1 of DG0 is busy (exported); delete it with force\n");
    CmdRun json = h.Run({"delete", "vd", "0", "0-2", "5", "--format", "json"});
    auto doc = json.json();
    // A partial failure sets both ErrorCode 1001 and its own ErrorMessage next to the full Result.
    EXPECT_EQ(doc["ErrorCode"], 1001);
    EXPECT_EQ(doc["ErrorMessage"], "Failed to delete some VDs.");
    EXPECT_EQ(doc["Result"].dump(), R"({"DgId":0,"SuccessfulVdIds":[2,0],"FailedVdIds":[{"Id":5,"ErrorCode":5,)"
                                    R"("ErrorMessage":"VD5 does not exist in DG0"},{"Id":1,"ErrorCode":9,)"
                                    R"("ErrorMessage":"VD1 of DG0 is busy (exported); delete it with force"}]})");
}

// An entry with code 0 still goes into FailedVdIds and prints a failed line, so the run exits 1001
// with no successes.
TEST(DeleteVirtualDrive, AFailureWithoutACodeIsStillPrintedAsAFailure) {
    CmdHarness h;
    zqapi::VirtualDriveDeleteReply reply;
    *reply.add_failed_vds() = Failed(1, 0, "not deleted");
    h.fake.rpc.VirtualDriveDelete.Return(reply);
    h.fake.rpc.VirtualDriveDelete.Return(reply);
    CmdRun r = h.Run({"delete", "vd", "1", "1"});
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err,
              "Delete virtual drive failed: Failed to delete some VDs.\n"
              "Delete virtual drive DG1/VD1 failed: not deleted\n");
    CmdRun json = h.Run({"delete", "vd", "1", "1", "--format", "json"});
    EXPECT_EQ(json.json()["Result"].dump(),
              R"({"DgId":1,"SuccessfulVdIds":[],"FailedVdIds":[{"Id":1,"ErrorCode":0,"ErrorMessage":"not deleted"}]})");
}

// DG -1 passes parsing and is sent as 4294967295. The daemon's status 5 becomes the exit code, and
// its message is printed as the reason.
TEST(DeleteVirtualDrive, DaemonFailure) {
    CmdHarness h;
    h.fake.rpc.VirtualDriveDelete.Fail(5, "DG4294967295 does not exist");
    CmdRun r = h.Run({"delete", "vd", "--format", "json", "--", "-1", "0"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "Delete virtual drive failed: DG4294967295 does not exist\n");
    EXPECT_TRUE(r.json()["Result"].is_null());
}

// DriveGroupListID gets a reply for each of the four runs, and VirtualDriveListID gets one for
// each of the two runs that complete a VD.
TEST(DeleteVirtualDrive, Completion) {
    CmdHarness h;
    zqapi::DriveGroupListIDReply dgs;
    dgs.add_dg_ids(0);
    dgs.add_dg_ids(2);
    zqapi::VirtualDriveListIDReply vds;
    for (uint32_t id : {0u, 1u, 2u}) {
        vds.add_vd_ids(id);
    }
    for (int i = 0; i < 4; ++i) {
        h.fake.rpc.DriveGroupListID.Return(dgs);
    }
    h.fake.rpc.VirtualDriveListID.Return(vds);
    h.fake.rpc.VirtualDriveListID.Return(vds);

    // With no argument yet, the DG IDs are offered. Once DG 2 is typed, the VDs come from a
    // VirtualDriveListID request for DG 2.
    EXPECT_EQ(h.Run({"__complete", "delete", "vd", ""}).out, "0\n2\n:4\n");
    EXPECT_EQ(h.Run({"__complete", "delete", "vd", "2", ""}).out, "0\n1\n2\n:4\n");
    ASSERT_EQ(h.fake.rpc.VirtualDriveListID.requests().size(), 1u);
    EXPECT_EQ(h.fake.rpc.VirtualDriveListID.requests()[0].dg_id(), 2u);
    // The DG ID itself is not taken for a typed VD ID.
    EXPECT_EQ(h.Run({"__complete", "delete", "vd", "2", "1", "2", ""}).out, "0\n:2\n");
    // DG 1 is not among the listed DGs, so nothing is offered and only the directive line is
    // printed.
    EXPECT_EQ(h.Run({"__complete", "delete", "vd", "1", ""}).out, ":2\n");
}

}  // namespace
}  // namespace subcmd_test
