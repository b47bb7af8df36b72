/*
 * Runs the list drive-group subcommand through CmdHarness against a faked daemon and checks
 * argument parsing, the DriveGroupList request sent, and the JSON and table output. Argument and
 * ID-range errors must surface before any connection is made, which h.dials counts. Groups come
 * from two sources: the daemon reply and, when MDGroups sets up its fixture, MD groups found on
 * the host. Rows from both are merged and sorted by DG ID. A failed daemon call ends the run with
 * the daemon's code and no rows at all, while an unreadable MD config only leaves MD groups out.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"
#include "tests/subcmd/md_groups_fixture.h"

namespace subcmd_test {
namespace {

// Builds a daemon group whose sizes are block counts. The JSON tests expect 4096 bytes per block,
// so 1000000, 750000 and 250000 blocks become 4096000000, 3072000000 and 1024000000 bytes.
zqapi::DriveGroupAbstract DG(int32_t id, zqapi::DriveGroupMode mode, zqapi::DriveGroupState state) {
    zqapi::DriveGroupAbstract dg;
    dg.set_dg_id(id);
    dg.set_mode(mode);
    dg.set_state(state);
    dg.set_block_num(1000000);
    dg.set_free_block_num(750000);
    dg.set_used_block_num(250000);
    dg.set_vd_num(2);
    return dg;
}

// Keeps the given order in the reply, so tests can check that output is re-sorted by ID rather
// than left in reply order.
zqapi::DriveGroupListReply Reply(std::initializer_list<zqapi::DriveGroupAbstract> dgs) {
    zqapi::DriveGroupListReply reply;
    for (const auto& dg : dgs) {
        *reply.add_drive_groups() = dg;
    }
    return reply;
}

// Reads DgId from each row in output order, so comparing against a vector also checks the sorting.
std::vector<int> DgIds(const nlohmann::ordered_json& rows) {
    std::vector<int> ids;
    for (const auto& row : rows) {
        ids.push_back(row["DgId"]);
    }
    return ids;
}

TEST(ListDriveGroup, ArgumentErrorsComeBeforeAnyDaemonCall) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case fails in parsing: only the first line of stderr is compared, the exit code is 3
    // and no connection is dialed. In the third case the message names just the bad piece 1-, not
    // the whole flag value.
    for (const Case& c : {
             Case{{"list", "dg", "extra"}, "Requires no argument"},
             Case{{"list", "dg", "--dg-id", "x"}, "Specified DG ID in incorrect format: x"},
             Case{{"list", "dg", "--dg-id=0,1-", "--dg-id=3"}, "Specified DG ID in incorrect format: 1-"},
         }) {
        CmdHarness h;
        CmdRun r = h.Run(c.args);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "List drive group failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(h.dials, 0);
    }
}

TEST(ListDriveGroup, DaemonIsAskedOnlyForDaemonGroups) {
    struct Case {
        std::vector<std::string> flags;
        bool asked;
        std::vector<int32_t> dg_ids;
        bool all;
    };
    // asked says whether a DriveGroupList request is expected, and dg_ids and all give its
    // expected contents. With no flag the request sets all and carries no IDs. Ranges expand and
    // duplicates collapse, so 0-1 plus 1 gives {0, 1}, and IDs keep their given order ({3, 0}). In
    // these cases IDs from 4 upward never reach the daemon: 0,5 sends only {0}, and a filter
    // naming only such IDs sends no request at all.
    for (const Case& c : {
             Case{{}, true, {}, true},
             Case{{"--dg-id=0-1", "--dg-id=1"}, true, {0, 1}, false},
             Case{{"-d", "3,0"}, true, {3, 0}, false},
             Case{{"--dg-id=0,5"}, true, {0}, false},
             Case{{"--dg-id=5"}, false, {}, false},
             Case{{"--dg-id=4-9"}, false, {}, false},
             // A reversed range adds nothing: no ID at all, nothing to ask.
             Case{{"--dg-id=3-1"}, false, {}, false},
         }) {
        CmdHarness h;
        // A reply is queued only when a request is expected; the size check below then catches any
        // call made without one.
        if (c.asked) {
            h.fake.rpc.DriveGroupList.Return({});
        }
        std::vector<std::string> args{"list", "drive_group"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(h.fake.rpc.DriveGroupList.requests().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            const auto& req = h.fake.rpc.DriveGroupList.requests()[0];
            EXPECT_EQ(std::vector<int32_t>(req.dg_ids().begin(), req.dg_ids().end()), c.dg_ids);
            EXPECT_EQ(req.all(), c.all);
        }
    }
}

TEST(ListDriveGroup, JsonRowsCarrySizesInBytesAndTheStateParts) {
    CmdHarness h;
    // Progress is sync_cur_pos over sync_end_pos, 1/4 = 25.00%. Status is in-progress because
    // rebuilding_dg_id names this same group. The OPTIMAL group gets empty Progress and Status,
    // and the rows come out sorted by ID even though the reply lists DG 1 first.
    zqapi::DriveGroupAbstract init = DG(1, zqapi::DGM_RAID5, zqapi::DGS_INIT);
    init.set_sync_cur_pos(1);
    init.set_sync_end_pos(4);
    init.set_rebuilding_dg_id(1);
    h.fake.rpc.DriveGroupList.Return(Reply({init, DG(0, zqapi::DGM_RAID10, zqapi::DGS_OPTIMAL)}));
    CmdRun r = h.Run({"list", "dg", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "List drive group successfully.\n");
    auto expected = nlohmann::ordered_json::parse(R"J({"ErrorCode": 0, "ErrorMessage": "", "Result": [
        {"DgId": 0, "Mode": "RAID10", "VdNum": 2, "Capacity": 4096000000, "Free": 3072000000,
         "Used": 1024000000, "State": "OPTIMAL", "Progress": "", "Status": ""},
        {"DgId": 1, "Mode": "RAID5", "VdNum": 2, "Capacity": 4096000000, "Free": 3072000000,
         "Used": 1024000000, "State": "INIT", "Progress": "25.00%", "Status": "in-progress"}
    ]})J");
    // Comparing dumps checks key order as well as values, since ordered_json keeps insertion
    // order.
    EXPECT_EQ(r.json().dump(), expected.dump());
}

TEST(ListDriveGroup, TableCombinesStateProgressAndStatus) {
    CmdHarness h;
    // 451/1000 gives 45.10%, and with rebuilding_dg_id equal to its own ID the state reads
    // in-progress.
    zqapi::DriveGroupAbstract init = DG(0, zqapi::DGM_RAID5, zqapi::DGS_INIT);
    init.set_sync_cur_pos(451);
    init.set_sync_end_pos(1000);
    init.set_rebuilding_dg_id(0);
    // This RECOVERY group points rebuilding_dg_id at DG 0, another group, so its state shows
    // pending with no percentage.
    zqapi::DriveGroupAbstract waiting = DG(1, zqapi::DGM_RAID1, zqapi::DGS_RECOVERY);
    waiting.set_rebuilding_dg_id(0);
    h.fake.rpc.DriveGroupList.Return(Reply({init, waiting, DG(2, zqapi::DGM_RAID0, zqapi::DGS_OPTIMAL)}));
    CmdRun r = h.Run({"list", "dg"});
    EXPECT_EQ(r.err, "List drive group successfully.\n");
    // Size columns use decimal units with one decimal place: 4096000000 bytes prints as 4.1 GB and
    // 1024000000 as 1.0 GB.
    EXPECT_EQ(r.out,
              "│───────│───────│────────│──────────│────────│────────│───────────────────────────│\n"
              "│ DG ID │ MODE  │ VD NUM │ CAPACITY │ FREE   │ USED   │ STATE                     │\n"
              "│───────│───────│────────│──────────│────────│────────│───────────────────────────│\n"
              "│     0 │ RAID5 │      2 │ 4.1 GB   │ 3.1 GB │ 1.0 GB │ INIT (45.10% in-progress) │\n"
              "│     1 │ RAID1 │      2 │ 4.1 GB   │ 3.1 GB │ 1.0 GB │ RECOVERY (pending)        │\n"
              "│     2 │ RAID0 │      2 │ 4.1 GB   │ 3.1 GB │ 1.0 GB │ OPTIMAL                   │\n"
              "│───────│───────│────────│──────────│────────│────────│───────────────────────────│\n");
}

TEST(ListDriveGroup, NoGroupsIsAnEmptyListAndAMessage) {
    CmdHarness h;
    // One empty reply is queued for each of the two runs below.
    h.fake.rpc.DriveGroupList.Return({});
    h.fake.rpc.DriveGroupList.Return({});
    CmdRun table = h.Run({"list", "dg"});
    EXPECT_EQ(table.code, 0);
    EXPECT_EQ(table.out, "");
    // With nothing to list, the table run prints nothing on stdout and the notice goes to stderr
    // after the success line. The JSON run still gives an empty Result array.
    EXPECT_EQ(table.err, "List drive group successfully.\nNo DGs can be listed\n");
    CmdRun json = h.Run({"list", "dg", "--format", "json"});
    EXPECT_EQ(json.json().dump(), R"({"ErrorCode":0,"ErrorMessage":"","Result":[]})");
}

TEST(ListDriveGroup, MDGroupsAreMergedAndSortedByID) {
    CmdHarness h;
    // MDGroups sets up host-side MD groups 4, 5 and 6 for this harness. They are merged with
    // daemon groups 3 and 0, and all are sorted by ID.
    MDGroups md(h);
    h.fake.rpc.DriveGroupList.Return(
        Reply({DG(3, zqapi::DGM_RAID6, zqapi::DGS_OPTIMAL), DG(0, zqapi::DGM_RAID0, zqapi::DGS_OPTIMAL)}));
    CmdRun r = h.Run({"list", "dg", "--format", "json"});
    auto rows = r.json()["Result"];
    EXPECT_EQ(DgIds(rows), (std::vector<int>{0, 3, 4, 5, 6}));
    // MD rows show the mode in lower case, Free as 0 with Used equal to Capacity, and no Progress
    // or Status.
    auto expected = nlohmann::ordered_json::parse(R"J([
        {"DgId": 4, "Mode": "raid5", "VdNum": 2, "Capacity": 3000000000000, "Free": 0,
         "Used": 3000000000000, "State": "DEGRADED", "Progress": "", "Status": ""},
        {"DgId": 5, "Mode": "raid1", "VdNum": 1, "Capacity": 500000000000, "Free": 0,
         "Used": 500000000000, "State": "REBUILD", "Progress": "", "Status": ""},
        {"DgId": 6, "Mode": "raid0", "VdNum": 2, "Capacity": 4000, "Free": 0,
         "Used": 4000, "State": "OFFLINE", "Progress": "", "Status": ""}
    ])J");
    // Drops the two daemon rows (IDs 0 and 3) so that only MD rows are compared.
    rows.erase(rows.begin(), rows.begin() + 2);
    EXPECT_EQ(rows.dump(), expected.dump());
}

TEST(ListDriveGroup, MDFilterPicksGroupsByID) {
    CmdHarness h;
    MDGroups md(h);
    // DG 5 is an MD group and 9 matches nothing, so the daemon is never dialed.
    CmdRun only5 = h.Run({"list", "dg", "--dg-id=5,9", "--format", "json"});
    EXPECT_EQ(DgIds(only5.json()["Result"]), (std::vector<int>{5}));
    EXPECT_EQ(h.dials, 0);

    h.fake.rpc.DriveGroupList.Return(Reply({DG(0, zqapi::DGM_RAID0, zqapi::DGS_OPTIMAL)}));
    // Naming daemon group 0 brings a daemon call. Output is sorted, 0 before 6, whatever the order
    // in the flag.
    CmdRun mixed = h.Run({"list", "dg", "--dg-id=6,0", "--format", "json"});
    EXPECT_EQ(DgIds(mixed.json()["Result"]), (std::vector<int>{0, 6}));
}

TEST(ListDriveGroup, UnreadableMDConfigLeavesMDGroupsOutSilently) {
    CmdHarness h;
    // The file holds bytes that do not parse as an MD config. Listing still succeeds with the
    // daemon rows and adds nothing to stderr beyond the success line.
    h.Write("/etc/zorqa/zorqa_md.conf", "\xff\xff\xff not protobuf");
    h.fake.rpc.DriveGroupList.Return(Reply({DG(0, zqapi::DGM_RAID0, zqapi::DGS_OPTIMAL)}));
    CmdRun r = h.Run({"list", "dg", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "List drive group successfully.\n");
    EXPECT_EQ(DgIds(r.json()["Result"]), (std::vector<int>{0}));
}

TEST(ListDriveGroup, DaemonFailureListsNothingNotEvenMD) {
    CmdHarness h;
    MDGroups md(h);
    // Fail makes the call return code 4. The command exits with that code, and Result is null
    // rather than an empty array.
    h.fake.rpc.DriveGroupList.Fail(4, "Deadline Exceeded");
    CmdRun r = h.Run({"list", "dg", "--format", "json"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "List drive group failed: Deadline Exceeded\n");
    EXPECT_TRUE(r.json()["Result"].is_null());
}

}  // namespace
}  // namespace subcmd_test
