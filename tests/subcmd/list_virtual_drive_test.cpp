/*
 * Covers list virtual drive: parsing of the --dg-id and --vd-id ranges, the VirtualDriveList
 * request, output order and formats, and MD arrays from the MDGroups fixture. In these tests, DG
 * IDs from 4 upward are kept out of the request, and when nothing daemon-side remains to ask, no
 * call is made. A VD filter alone still asks the daemon and also searches every MD group. MD rows
 * take their state from host array attributes, and a daemon failure suppresses every row.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"
#include "tests/subcmd/md_groups_fixture.h"

namespace subcmd_test {
namespace {

// block_num 2441406250 at 4096 bytes per block gives 10000000000000 bytes. The path uses vd + 1,
// so VD 3 of DG 0 is /dev/zvd0n4.
zqapi::VirtualDriveAbstract VD(int32_t dg, int32_t vd, zqapi::DriveGroupState state, bool exported = false) {
    zqapi::VirtualDriveAbstract v;
    v.set_dg_id(dg);
    v.set_vd_id(vd);
    v.set_block_num(2441406250);  // 10 TB
    v.set_dev_path("/dev/zvd" + std::to_string(dg) + "n" + std::to_string(vd + 1));
    v.set_state(state);
    v.set_exported(exported);
    return v;
}

zqapi::VirtualDriveListReply Reply(std::initializer_list<zqapi::VirtualDriveAbstract> vds) {
    zqapi::VirtualDriveListReply reply;
    for (const auto& vd : vds) {
        *reply.add_virtual_drives() = vd;
    }
    return reply;
}

// Collects (DgId, VdId) pairs in output order.
std::vector<std::pair<int, int>> Ids(const nlohmann::ordered_json& rows) {
    std::vector<std::pair<int, int>> ids;
    for (const auto& row : rows) {
        ids.emplace_back(row["DgId"], row["VdId"]);
    }
    return ids;
}

TEST(ListVirtualDrive, ArgumentErrorsComeBeforeAnyDaemonCall) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case fails in parsing with exit code 3 and no dial. A bad value in a repeated flag is
    // named on its own.
    for (const Case& c : {
             Case{{"list", "vd", "0"}, "Requires no argument"},
             Case{{"list", "vd", "--dg-id", "a-b"}, "Specified DG ID in incorrect format: a-b"},
             Case{{"list", "vd", "--vd-id", "1", "--vd-id", "z"}, "Specified VD ID in incorrect format: z"},
             // The DG filter is read first.
             Case{{"list", "vd", "-v", "z", "-d", "y"}, "Specified DG ID in incorrect format: y"},
         }) {
        CmdHarness h;
        CmdRun r = h.Run(c.args);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "List virtual drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(h.dials, 0);
    }
}

TEST(ListVirtualDrive, RequestFollowsTheFilters) {
    struct Case {
        std::vector<std::string> flags;
        bool asked;
        std::vector<int32_t> dg_ids;
        std::vector<int32_t> vd_ids;
        bool all;
    };
    // --vd-id alone sends VD IDs with all cleared, and 0-2,5 expands to 0, 1, 2, 5. A repeated -v
    // 3 collapses to one entry. 7 is left out of -d 1,7, just as 4,5 produces no request at all.
    for (const Case& c : {
             Case{{}, true, {}, {}, true},
             Case{{"--vd-id=1"}, true, {}, {1}, false},
             Case{{"--dg-id=0", "--vd-id=0-2,5"}, true, {0}, {0, 1, 2, 5}, false},
             Case{{"-d", "1,7", "-v", "3", "-v", "3"}, true, {1}, {3}, false},
             Case{{"--dg-id=4,5"}, false, {}, {}, false},
         }) {
        CmdHarness h;
        if (c.asked) {
            h.fake.rpc.VirtualDriveList.Return({});
        }
        std::vector<std::string> args{"list", "virtual_drive"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(h.fake.rpc.VirtualDriveList.requests().size(), c.asked ? 1u : 0u);
        if (c.asked) {
            const auto& req = h.fake.rpc.VirtualDriveList.requests()[0];
            EXPECT_EQ(std::vector<int32_t>(req.dg_ids().begin(), req.dg_ids().end()), c.dg_ids);
            EXPECT_EQ(std::vector<int32_t>(req.vd_ids().begin(), req.vd_ids().end()), c.vd_ids);
            EXPECT_EQ(req.all(), c.all);
        }
    }
}

TEST(ListVirtualDrive, DaemonRowsKeepReplyOrderWithinAGroup) {
    CmdHarness h;
    // Output orders rows by DG ascending but keeps the reply's order inside a group, so DG 0's VD
    // 3 stays ahead of VD 1.
    h.fake.rpc.VirtualDriveList.Return(Reply(
        {VD(1, 0, zqapi::DGS_OPTIMAL), VD(0, 3, zqapi::DGS_INIT, true), VD(0, 1, zqapi::DGS_PARTIALLY_DEGRADED)}));
    CmdRun r = h.Run({"list", "vd", "--format", "json"});
    EXPECT_EQ(r.err, "List virtual drive successfully.\n");
    auto expected = nlohmann::ordered_json::parse(R"J({"ErrorCode": 0, "ErrorMessage": "", "Result": [
        {"VdId": 3, "DgId": 0, "Size": 10000000000000, "DevPath": "/dev/zvd0n4", "State": "INIT", "Exported": true},
        {"VdId": 1, "DgId": 0, "Size": 10000000000000, "DevPath": "/dev/zvd0n2", "State": "PARTIALLY_DEGRADED",
         "Exported": false},
        {"VdId": 0, "DgId": 1, "Size": 10000000000000, "DevPath": "/dev/zvd1n1", "State": "OPTIMAL", "Exported": false}
    ]})J");
    EXPECT_EQ(r.json().dump(), expected.dump());
}

TEST(ListVirtualDrive, TableAndEmptyList) {
    CmdHarness h;
    h.fake.rpc.VirtualDriveList.Return(Reply({VD(0, 0, zqapi::DGS_OPTIMAL, true), VD(0, 1, zqapi::DGS_DEGRADED)}));
    CmdRun table = h.Run({"list", "vd"});
    // Sizes print as 10 TB, and Exported as Yes or No.
    EXPECT_EQ(table.out,
              "│───────│───────│───────│─────────────│──────────│──────────│\n"
              "│ VD ID │ DG ID │ SIZE  │ DEVICE PATH │ STATE    │ EXPORTED │\n"
              "│───────│───────│───────│─────────────│──────────│──────────│\n"
              "│     0 │     0 │ 10 TB │ /dev/zvd0n1 │ OPTIMAL  │ Yes      │\n"
              "│     1 │     0 │ 10 TB │ /dev/zvd0n2 │ DEGRADED │ No       │\n"
              "│───────│───────│───────│─────────────│──────────│──────────│\n");

    // One empty reply is queued for the table run and one for the JSON run.
    h.fake.rpc.VirtualDriveList.Return({});
    h.fake.rpc.VirtualDriveList.Return({});
    CmdRun none = h.Run({"list", "vd"});
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "List virtual drive successfully.\nNo VDs can be listed\n");
    EXPECT_EQ(h.Run({"list", "vd", "--format", "json"}).json()["Result"].dump(), "[]");
}

TEST(ListVirtualDrive, MDArraysShowTheirStateAndDevice) {
    CmdHarness h;
    MDGroups md(h);
    h.fake.rpc.VirtualDriveList.Return(Reply({VD(0, 0, zqapi::DGS_OPTIMAL)}));
    CmdRun r = h.Run({"list", "vd", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    // MD arrays follow the daemon row, ordered by DG and then by VD. DG 6 VD 0 has no device path
    // and is OFFLINE, and a rebuild in progress shows its percentage inside the state.
    auto expected = nlohmann::ordered_json::parse(R"J([
        {"VdId": 0, "DgId": 0, "Size": 10000000000000, "DevPath": "/dev/zvd0n1", "State": "OPTIMAL", "Exported": false},
        {"VdId": 0, "DgId": 4, "Size": 1000000000000, "DevPath": "/dev/md127", "State": "OPTIMAL", "Exported": false},
        {"VdId": 1, "DgId": 4, "Size": 2000000000000, "DevPath": "/dev/md126", "State": "DEGRADED", "Exported": false},
        {"VdId": 2, "DgId": 5, "Size": 500000000000, "DevPath": "/dev/md125", "State": "REBUILD (37.25%)",
         "Exported": false},
        {"VdId": 0, "DgId": 6, "Size": 1000, "DevPath": "", "State": "OFFLINE", "Exported": false},
        {"VdId": 1, "DgId": 6, "Size": 3000, "DevPath": "/dev/md124", "State": "DEGRADED", "Exported": false}
    ])J");
    EXPECT_EQ(r.json()["Result"].dump(), expected.dump());
}

TEST(ListVirtualDrive, MDFiltersByGroupAndDrive) {
    struct Case {
        std::vector<std::string> flags;
        bool asked;
        std::vector<std::pair<int, int>> ids;
    };
    // asked marks whether the daemon must be dialed. MD groups named by --dg-id are answered
    // without it. A bare --vd-id dials the daemon and also returns matching VDs from every MD
    // group. With 0,6, the daemon is asked for DG 0, returns nothing, and only MD group 6 supplies
    // a row.
    for (const Case& c : {
             Case{{"--dg-id=5"}, false, {{5, 2}}},
             Case{{"--dg-id=4,6", "--vd-id=1"}, false, {{4, 1}, {6, 1}}},
             // Every MD group is searched for the VD IDs too.
             Case{{"--vd-id=0"}, true, {{4, 0}, {6, 0}}},
             Case{{"--dg-id=0,6", "--vd-id=0"}, true, {{6, 0}}},
         }) {
        CmdHarness h;
        MDGroups md(h);
        if (c.asked) {
            h.fake.rpc.VirtualDriveList.Return({});
        }
        std::vector<std::string> args{"list", "vd", "--format", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(Ids(r.json()["Result"]), c.ids) << c.flags[0];
        EXPECT_EQ(h.dials, c.asked ? 1 : 0);
    }
}

TEST(ListVirtualDrive, MDArrayStatesAsTheHostReportsThem) {
    struct Case {
        std::string sync_completed;
        std::string degraded;
        std::string array_state;
        std::string state;
    };
    // sync_completed, degraded and array_state give the state. Zero degraded and clean is OPTIMAL,
    // and any nonzero count is DEGRADED. delayed means a pending rebuild, an "a / b" pair gives
    // a/b as a percentage (1 / 3 gives 33.33%), and inactive gives OFFLINE.
    for (const Case& c : {
             Case{"none", "0", "clean", "OPTIMAL"},
             Case{"none", "1", "clean", "DEGRADED"},
             Case{"none", "2", "clean", "DEGRADED"},
             Case{"delayed", "1", "clean", "REBUILD (pending)"},
             Case{"1 / 3", "1", "clean", "REBUILD (33.33%)"},
             Case{"0 / 100", "1", "clean", "REBUILD (0.00%)"},
             Case{"none", "0", "inactive", "OFFLINE"},
         }) {
        CmdHarness h;
        MDGroups md(h);
        // The array is added as md127 with the fixture's k_uuid_clean, and the single row for DG
        // 4, VD 0 shows a state derived from these values.
        mdutil_test::FakeArray array;
        array.name = "md127";
        array.uuid = k_uuid_clean;
        array.sync_completed = c.sync_completed;
        array.degraded = c.degraded;
        array.array_state = c.array_state;
        array.members = {mdutil_test::FakeMember{0, "nvme1n1p1", std::string("in_sync"), std::string("none")}};
        md.host().add_array(array);
        CmdRun r = h.Run({"list", "vd", "--dg-id=4", "--vd-id=0", "--format", "json"});
        auto rows = r.json()["Result"];
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0]["State"], c.state) << c.sync_completed << " " << c.degraded;
    }
}

TEST(ListVirtualDrive, ArrayThatCannotBeInspectedIsOffline) {
    CmdHarness h;
    MDGroups md(h);
    // mdadm knows nothing of md126 any more; its by-id link is still there.
    std::filesystem::remove(md.host().root() / "reports" / "md126");
    // Losing the report does not drop the row: it is still listed with its path, but as OFFLINE.
    CmdRun r = h.Run({"list", "vd", "--dg-id=4", "--vd-id=1", "--format", "json"});
    auto rows = r.json()["Result"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["State"], "OFFLINE");
    EXPECT_EQ(rows[0]["DevPath"], "/dev/md126");
}

TEST(ListVirtualDrive, DaemonFailureListsNothingNotEvenMD) {
    CmdHarness h;
    MDGroups md(h);
    // Code 14 is passed through as the exit code, and stdout is empty even though MDGroups could
    // supply rows.
    h.fake.rpc.VirtualDriveList.Fail(14, "connection refused");
    CmdRun r = h.Run({"list", "vd"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.err, "List virtual drive failed: connection refused\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace subcmd_test
