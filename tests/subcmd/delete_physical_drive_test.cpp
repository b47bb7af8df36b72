/*
 * Runs the delete pd and delete physical_drive commands through CmdHarness and checks the text
 * printed, the exit code, the JSON document and the PhysicalDriveDelete request the fake records.
 * Argument errors end the run before any dial, and the JSON document still carries the code. Valid
 * IDs come from single values, ranges and comma lists and are sent together in one request. A
 * reply that lists failed IDs makes the run a partial failure with exit code 1001.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Builds one failed-ID entry for a delete reply from an ID, its error code and its message.
zqapi::FailedIDStatus Failed(uint32_t id, uint32_t code, const std::string& message) {
    zqapi::FailedIDStatus f;
    f.set_id(id);
    f.set_code(code);
    f.set_error_message(message);
    return f;
}

// Each case is refused with its message, and the exit code equals ErrorCode in the JSON document.
// The out-of-range message bounds IDs to 0..33. IDs 32 and 33 are refused with code 9 and are
// named in argument order: {33,1,32} names 33,32, and the range 31-33 names 32,33.
TEST(DeletePhysicalDrive, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int code;
    };
    for (const Case& c :
         {Case{{}, "Requires at least 1 argument(s)", 3},
          Case{{"34"}, "Specified PD ID in incorrect format: Out of range: Min=0, Max=33, Input=34", 3},
          Case{{"0", "x"}, "Specified PD ID in incorrect format: strconv.Atoi: parsing \"x\": invalid syntax", 3},
          Case{{"31-33"}, "Cannot delete imported bootable PD: 32,33, please delete the DG directly.", 9},
          Case{{"33", "1", "32"}, "Cannot delete imported bootable PD: 33,32, please delete the DG directly.", 9}}) {
        CmdHarness h;
        std::vector<std::string> args{"delete", "pd", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Delete physical drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.json()["ErrorCode"], c.code);
        // h.dials staying 0 shows that every case is refused before any dial is counted.
        EXPECT_EQ(h.dials, 0);
    }
}

// IDs are de-duplicated and kept in first-seen order. For example, 5,1 followed by 0-1 sends
// 5,1,0, and 3 given twice is sent once. All IDs go in a single request with replace and
// secure_erase left false.
TEST(DeletePhysicalDrive, SendsExpandedIdsOnceInOneCall) {
    struct Case {
        std::vector<std::string> args;
        std::vector<uint32_t> sent;
    };
    for (const Case& c : {Case{{"0-2", "5"}, {0, 1, 2, 5}}, Case{{"3", "3"}, {3}}, Case{{"5,1", "0-1"}, {5, 1, 0}}}) {
        CmdHarness h;
        h.fake.rpc.PhysicalDriveDelete.Return({});
        std::vector<std::string> args{"delete", "physical_drive"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        ASSERT_EQ(h.fake.rpc.PhysicalDriveDelete.requests().size(), 1u);
        const auto& req = h.fake.rpc.PhysicalDriveDelete.requests()[0];
        EXPECT_EQ(std::vector<uint32_t>(req.pd_ids().begin(), req.pd_ids().end()), c.sent);
        EXPECT_FALSE(req.replace());
        EXPECT_FALSE(req.secure_erase());
        EXPECT_EQ(r.code, 0);
    }
}

// An empty reply means every sent ID succeeded, so the JSON result lists both IDs as successes and
// an empty failure list, not null.
TEST(DeletePhysicalDrive, CleanDeleteWritesEmptyFailureList) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveDelete.Return({});
    CmdRun r = h.Run({"delete", "pd", "0", "1", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Delete physical drive successfully.\n");
    EXPECT_EQ(r.json()["Result"].dump(), R"({"SuccessfulPdIds":[0,1],"FailedPdIds":[]})");
}

// PD2 fails, so the run exits 1001. IDs are sent as 2,0,1, and the successes 0 and 1 are printed
// in that order before the failed PD2.
TEST(DeletePhysicalDrive, PartialFailureListsSuccessesThenFailures) {
    CmdHarness h;
    zqapi::PhysicalDriveDeleteReply reply;
    *reply.add_failed_pds() = Failed(2, 9, "PD2 belongs to DG0");
    // The same reply is set twice, once for each of the two Run calls below.
    h.fake.rpc.PhysicalDriveDelete.Return(reply);
    h.fake.rpc.PhysicalDriveDelete.Return(reply);
    CmdRun r = h.Run({"delete", "pd", "2", "0-1"});
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err,
              "Delete physical drive failed: Failed to delete some PDs.\n"
              "Delete physical drive PD0 successfully.\n"
              "Delete physical drive PD1 successfully.\n"
              "Delete physical drive PD2 failed: PD2 belongs to DG0\n");
    // Only PD2 is sent in this run, so the result has no successes and one failure carrying the
    // reply's ID, code and message.
    CmdRun json = h.Run({"delete", "pd", "2", "--format", "json"});
    EXPECT_EQ(json.json()["Result"].dump(),
              R"({"SuccessfulPdIds":[],"FailedPdIds":[{"Id":2,"ErrorCode":9,"ErrorMessage":"PD2 belongs to DG0"}]})");
}

// The RPC status code 14 becomes the exit code, and the JSON Result is null.
TEST(DeletePhysicalDrive, DaemonFailure) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveDelete.Fail(14, "unavailable");
    CmdRun r = h.Run({"delete", "pd", "0", "--format", "json"});
    EXPECT_EQ(r.code, 14);
    EXPECT_TRUE(r.json()["Result"].is_null());
}

// Completion offers the listed PD IDs that are not already typed, sorted as text so 12 comes
// before 2, and ends with a directive line.
TEST(DeletePhysicalDrive, CompletionOffersIdsNotYetTyped) {
    CmdHarness h;
    zqapi::PhysicalDriveListIDReply pds;
    for (uint32_t id : {0u, 1u, 2u, 12u}) {
        pds.add_pd_ids(id);
    }
    h.fake.rpc.PhysicalDriveListID.Return(pds);
    h.fake.rpc.PhysicalDriveListID.Return(pds);
    // With 0, 1 and 2 typed and 1 as the word being completed, only 12 is left, and the directive
    // line differs from the first run.
    EXPECT_EQ(h.Run({"__complete", "delete", "pd", "1", ""}).out, "0\n12\n2\n:4\n");
    EXPECT_EQ(h.Run({"__complete", "delete", "pd", "0", "1", "2", "1"}).out, "12\n:2\n");
}

}  // namespace
}  // namespace subcmd_test
