/*
 * Drives the drive-group delete subcommand, which splits its IDs between the daemon and an MD
 * bookkeeping file under the harness host root. In these tests ID 4 never reaches the daemon; it
 * is deleted from the file, and all other IDs go in one DriveGroupDelete call in typed order with
 * duplicates dropped. Results are merged: successes, then daemon failures, then MD failures. Any
 * per-ID failure exits 1001. A failed daemon call exits with its status and leaves the file
 * untouched. Argument errors exit 3 without a dial.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Builds one per-ID failure entry as it appears in a DriveGroupDeleteReply.
zqapi::FailedIDStatus Failed(uint32_t id, uint32_t code, const std::string& message) {
    zqapi::FailedIDStatus f;
    f.set_id(id);
    f.set_code(code);
    f.set_error_message(message);
    return f;
}

// A bookkeeping file with MD drive group 4 (members 32 and 33) and MD DG 6.
void WriteMDGroup4(const CmdHarness& h) {
    // Both PDs point back to DG 4 in pd_map, and DG 4's pds map holds them too; DG 6 has an ID but
    // no members.
    zqapi::MDConfig config;
    for (int32_t id : {32, 33}) {
        (*config.mutable_pd_map())[id].set_id(id);
        (*config.mutable_pd_map())[id].set_dg_id(4);
        (*(*config.mutable_dg_map())[4].mutable_pds())[id] = "nqn.md." + std::to_string(id);
    }
    (*config.mutable_dg_map())[4].set_id(4);
    (*config.mutable_dg_map())[6].set_id(6);
    // The path is relative to the harness host root, which is where ReadMDConfig reads it back.
    h.Write("/etc/zorqa/zorqa_md.conf", config.SerializeAsString());
}

zqapi::MDConfig ReadMDConfig(const CmdHarness& h) {
    std::ifstream in(h.host_root() / "etc/zorqa/zorqa_md.conf", std::ios::binary);
    zqapi::MDConfig config;
    // A file that no longer parses fails the test here, but the partly filled config is still
    // returned.
    EXPECT_TRUE(config.ParseFromString(std::string(std::istreambuf_iterator<char>(in), {})));
    return config;
}

std::vector<uint32_t> Sent(const CmdHarness& h) {
    const auto& reqs = h.fake.rpc.DriveGroupDelete.requests();
    // Exactly one daemon call is expected. With none, an empty list is returned so the caller's
    // comparison fails instead of indexing an empty list.
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? std::vector<uint32_t>{}
                        : std::vector<uint32_t>(reqs[0].dg_ids().begin(), reqs[0].dg_ids().end());
}

// The highest allowed ID is 4. 0,,1 has an empty element that fails to parse. -- lets -1 reach the
// range check. JSON output must also carry ErrorCode 3.
TEST(DeleteDriveGroup, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string prefix = "Specified DG ID incorrect: ";
    for (const Case& c :
         {Case{{}, "Requires at least 1 argument(s)"}, Case{{"5"}, prefix + "Out of range: Min=0, Max=4, Input=5"},
          Case{{"0", "2-5"}, prefix + "Invalid ID range: Min=0, Max=4, Input=2-5"},
          Case{{"3-1"}, prefix + "Invalid ID range: Min=0, Max=4, Input=3-1"},
          Case{{"0,,1"}, prefix + "strconv.Atoi: parsing \"\": invalid syntax"},
          Case{{"--", "-1"}, prefix + "Out of range: Min=0, Max=4, Input=-1"}}) {
        CmdHarness h;
        std::vector<std::string> args{"delete", "dg", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Delete drive group failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.json()["ErrorCode"], 3);
        EXPECT_EQ(h.dials, 0);
    }
}

TEST(DeleteDriveGroup, DaemonGroupsInOneCallThenTheMDGroup) {
    CmdHarness h;
    WriteMDGroup4(h);
    h.fake.rpc.DriveGroupDelete.Return({});
    // Typed as 0-2, 0, 4: the repeated 0 is dropped from the daemon call, and 4 is handled from
    // the file.
    CmdRun r = h.Run({"delete", "dg", "0-2", "0", "4", "--format", "json"});
    EXPECT_EQ(Sent(h), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Delete drive group successfully.\n");
    EXPECT_EQ(r.json()["Result"].dump(), R"({"SuccessfulDgIds":[0,1,2,4],"FailedDgIds":[]})");
    zqapi::MDConfig left = ReadMDConfig(h);
    EXPECT_EQ(left.dg_map().count(4), 0u);
    EXPECT_EQ(left.dg_map().count(6), 1u);
    // Both PDs of DG 4 are gone along with it, while DG 6 remains.
    EXPECT_TRUE(left.pd_map().empty());
}

TEST(DeleteDriveGroup, MDGroupAloneNeverDialsTheDaemon) {
    CmdHarness h;
    WriteMDGroup4(h);
    // Here drive_group is accepted as the long form of dg.
    CmdRun r = h.Run({"delete", "drive_group", "4"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Delete drive group successfully.\nDelete drive group DG4 successfully.\n");
    EXPECT_EQ(h.dials, 0);

    // Gone now: its failure is the helper's not-found error, reported per ID.
    CmdRun again = h.Run({"delete", "dg", "4", "--format", "json"});
    EXPECT_EQ(again.code, 1001);
    EXPECT_EQ(again.err, "Delete drive group failed: Failed to delete some DGs.\n");
    EXPECT_EQ(again.json()["Result"].dump(),
              R"({"SuccessfulDgIds":[],"FailedDgIds":[{"Id":4,"ErrorCode":5,"ErrorMessage":"DG4 not found"}]})");
}

TEST(DeleteDriveGroup, PartialFailureListsSuccessesThenDaemonThenMDFailures) {
    CmdHarness h;
    // The file is not a valid record, so loading it fails while the daemon IDs still go through.
    h.Write("/etc/zorqa/zorqa_md.conf", "\xff\xff not a record");
    zqapi::DriveGroupDeleteReply reply;
    *reply.add_failed_dgs() = Failed(1, 9, "DG1 still holds 2 VD(s); delete them first");
    h.fake.rpc.DriveGroupDelete.Return(reply);
    // Two replies, one for the text run and one for the JSON run.
    h.fake.rpc.DriveGroupDelete.Return(reply);
    // Although 4 is typed first, its MD failure is printed last.
    CmdRun r = h.Run({"delete", "dg", "4", "0-2"});
    EXPECT_EQ(Sent(h), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err,
              "Delete drive group failed: Failed to delete some DGs.\n"
              "Delete drive group DG0 successfully.\n"
              "Delete drive group DG2 successfully.\n"
              "Delete drive group DG1 failed: DG1 still holds 2 VD(s); delete them first\n"
              "Delete drive group DG4 failed: Failed to load MD config\n");
    EXPECT_EQ(r.out, "");

    CmdRun json = h.Run({"delete", "dg", "0-2", "4", "--format", "json"});
    auto doc = json.json();
    EXPECT_EQ(doc["ErrorCode"], 1001);
    EXPECT_EQ(doc["ErrorMessage"], "Failed to delete some DGs.");
    EXPECT_EQ(doc["Result"].dump(),
              R"({"SuccessfulDgIds":[0,2],"FailedDgIds":[)"
              R"({"Id":1,"ErrorCode":9,"ErrorMessage":"DG1 still holds 2 VD(s); delete them first"},)"
              R"({"Id":4,"ErrorCode":9,"ErrorMessage":"Failed to load MD config"}]})");
}

// An entry with code 0 and an empty message still counts as failed.
TEST(DeleteDriveGroup, AFailureWithoutACodeIsStillPrintedAsAFailure) {
    CmdHarness h;
    zqapi::DriveGroupDeleteReply reply;
    *reply.add_failed_dgs() = Failed(3, 0, "lost in transit");
    *reply.add_failed_dgs() = Failed(0, 0, "");
    h.fake.rpc.DriveGroupDelete.Return(reply);
    h.fake.rpc.DriveGroupDelete.Return(reply);
    CmdRun r = h.Run({"delete", "dg", "0-3"});
    EXPECT_EQ(r.code, 1001);
    // 0-3 gives successes for 1 and 2, then failures in reply order, 3 before 0, with nothing
    // after the colon for 0.
    EXPECT_EQ(r.err,
              "Delete drive group failed: Failed to delete some DGs.\n"
              "Delete drive group DG1 successfully.\n"
              "Delete drive group DG2 successfully.\n"
              "Delete drive group DG3 failed: lost in transit\n"
              "Delete drive group DG0 failed: \n");
    CmdRun json = h.Run({"delete", "dg", "0-3", "--format", "json"});
    EXPECT_EQ(json.json()["Result"]["FailedDgIds"].dump(),
              R"([{"Id":3,"ErrorCode":0,"ErrorMessage":"lost in transit"},{"Id":0,"ErrorCode":0,"ErrorMessage":""}])");
}

TEST(DeleteDriveGroup, DaemonFailureLeavesTheMDGroupAlone) {
    CmdHarness h;
    WriteMDGroup4(h);
    // The daemon call fails, so its status 14 becomes the exit code.
    h.fake.rpc.DriveGroupDelete.Fail(14, "daemon restarting");
    CmdRun r = h.Run({"delete", "dg", "0", "4", "--format", "json"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.err, "Delete drive group failed: daemon restarting\n");
    EXPECT_TRUE(r.json()["Result"].is_null());
    // DG 4 is still in the file, so MD deletion must not run after the daemon call fails.
    EXPECT_EQ(ReadMDConfig(h).dg_map().count(4), 1u);
}

TEST(DeleteDriveGroup, CompletionOffersIdsNotYetTyped) {
    CmdHarness h;
    zqapi::DriveGroupListIDReply dgs;
    for (uint32_t id : {0u, 1u, 2u}) {
        dgs.add_dg_ids(id);
    }
    // One reply for each of the three completion runs.
    for (int i = 0; i < 3; ++i) {
        h.fake.rpc.DriveGroupListID.Return(dgs);
    }
    EXPECT_EQ(h.Run({"__complete", "delete", "dg", ""}).out, "0\n1\n2\n:4\n");
    // Removing 0 moves the last ID into its place.
    EXPECT_EQ(h.Run({"__complete", "delete", "dg", "0", ""}).out, "2\n1\n:4\n");
    // Only 1 is left to offer, and this run ends with :2 rather than :4.
    EXPECT_EQ(h.Run({"__complete", "delete", "dg", "0", "2", ""}).out, "1\n:2\n");
}

}  // namespace
}  // namespace subcmd_test
