/*
 * Checks the list physical drive subcommand: argument errors, the PhysicalDriveList request built
 * from the filters, JSON and table rows, and the merge of MD member drives read from an MD config
 * file on the host. Daemon rows are filtered on the client by --locating and --numa-node, then MD
 * rows are added and everything is sorted by PD ID. A --dg-id naming an MD-only group is answered
 * without dialing the daemon. An unreadable MD config fails the command, and a daemon failure
 * prints nothing of MD either.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Capacity is sector_num times 512, so 3750748848 sectors give 1920383410176 bytes. The strings
// carry trailing spaces that the output trims, and the slot ID equals the PD ID.
zqapi::PhysicalDriveInfo PD(int32_t id, int32_t dg, int32_t numa, bool locating = false) {
    zqapi::PhysicalDriveInfo pd;
    pd.set_pd_id(id);
    pd.set_dg_id(dg);
    pd.set_slot_id(id);
    pd.set_guid("nqn.2023-06.com.orvexsim:nvme:OVX" + std::to_string(id) + "  ");
    pd.set_model("OrvexSim DC1920   ");
    pd.set_serial("OVX" + std::to_string(id) + " ");
    pd.set_sector_num(3750748848ULL);
    pd.set_state(zqapi::PDS_ONLINE);
    pd.set_devpath("/dev/nvme" + std::to_string(id) + "n1");
    pd.set_numa_node(numa);
    pd.set_is_locating(locating);
    return pd;
}

// An MD bookkeeping file with DG 4 (PDs 33 and 32) and DG 5 (PD 40) under the host root.
void WriteMDConfig(CmdHarness& h) {
    zqapi::MDConfig config;
    // Each MD drive goes into pd_map keyed by its ID, and into its group's pds map as an
    // ID-to-GUID entry.
    auto add_pd = [&](uint32_t id, int32_t dg, const std::string& guid) {
        zqapi::MDPhysicalDrive pd;
        pd.set_id(static_cast<int32_t>(id));
        pd.set_dg_id(dg);
        pd.set_guid(guid);
        pd.set_model("MD Model  ");
        pd.set_slot_id("7");
        pd.set_capacity(1000000000000ULL);
        (*config.mutable_pd_map())[id] = pd;
        (*(*config.mutable_dg_map())[static_cast<uint32_t>(dg)].mutable_pds())[static_cast<int32_t>(id)] = guid;
    };
    // PDs are added out of ID order so the tests see the sorting. The spaces around nqn.md.b are
    // trimmed in output.
    add_pd(33, 4, " nqn.md.b ");
    add_pd(32, 4, "nqn.md.a");
    add_pd(40, 5, "nqn.md.c");
    (*config.mutable_dg_map())[4].set_id(4);
    (*config.mutable_dg_map())[5].set_id(5);
    h.Write("/etc/zorqa/zorqa_md.conf", config.SerializeAsString());
    // PD 32's namespace is present on the host; the others are not.
    h.Write("/sys/block/nvme9n1/device/subsysnqn", "nqn.md.a\n");
}

TEST(ListPhysicalDrive, ArgumentErrorsComeBeforeAnyDaemonCall) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // --free cannot be combined with a DG filter, in long or short form. The check fails before
    // any request is sent.
    for (const Case& c : {Case{{"list", "pd", "0"}, "Requires no argument"},
                          Case{{"list", "pd", "--free", "--dg-id", "0"}, "Cannot specify DG when listing free PDs"},
                          Case{{"list", "pd", "-f", "-d", "5"}, "Cannot specify DG when listing free PDs"}}) {
        CmdHarness h;
        CmdRun r = h.Run(c.args);
        EXPECT_EQ(r.err, "List physical drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(h.fake.rpc.PhysicalDriveList.requests().empty());
    }
}

TEST(ListPhysicalDrive, RequestFollowsTheFilters) {
    struct Case {
        std::vector<std::string> flags;
        int32_t dg_id;
        bool all;
        bool free;
    };
    // No filter sends dg_id -1 with all set, and --dg-id clears all. --free clears all and sets
    // free. --locating leaves the request as it is with no filter, so locating is filtered on the
    // client.
    for (const Case& c : {Case{{}, -1, true, false}, Case{{"--dg-id", "2"}, 2, false, false},
                          Case{{"--free"}, -1, false, true}, Case{{"--locating"}, -1, true, false}}) {
        CmdHarness h;
        h.fake.rpc.PhysicalDriveList.Return({});
        std::vector<std::string> args{"list", "pd"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        ASSERT_EQ(h.fake.rpc.PhysicalDriveList.requests().size(), 1u);
        const auto& req = h.fake.rpc.PhysicalDriveList.requests()[0];
        EXPECT_EQ(req.dg_id(), c.dg_id);
        EXPECT_EQ(req.all(), c.all);
        EXPECT_EQ(req.free(), c.free);
        EXPECT_EQ(r.code, 0);
    }
}

TEST(ListPhysicalDrive, JsonRowsCarryEveryKeyWithNATextsAndRebuildParts) {
    CmdHarness h;
    zqapi::PhysicalDriveListReply reply;
    // A DG, slot or node of -1 each prints as N/A, and the hotspare value is appended to the state
    // in parentheses.
    zqapi::PhysicalDriveInfo loose = PD(1, -1, -1);
    loose.set_slot_id(-1);
    loose.set_hotspare("global");
    loose.set_state(zqapi::PDS_UNCONFIGURED_GOOD);
    // 452/1000 gives 45.20%, and the status is in-progress because rebuilding_dg_id matches the
    // drive's own DG 0.
    zqapi::PhysicalDriveInfo rebuilding = PD(0, 0, 0);
    rebuilding.set_state(zqapi::PDS_REBUILD);
    rebuilding.set_dg_state(zqapi::DGS_RECOVERY);
    rebuilding.set_rebuilding_dg_id(0);
    rebuilding.set_rebuild_cur_pos(452);
    rebuilding.set_rebuild_end_pos(1000);
    *reply.add_physical_drives() = loose;
    *reply.add_physical_drives() = rebuilding;
    h.fake.rpc.PhysicalDriveList.Return(reply);

    CmdRun r = h.Run({"list", "pd", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "List physical drive successfully.\n");
    // Rows are sorted by PD ID even though the reply lists PD 1 first. DgId, SlotId and Numa are
    // strings, so N/A fits in them.
    auto expected = nlohmann::ordered_json::parse(R"J({"ErrorCode": 0, "ErrorMessage": "", "Result": [
        {"PdId": 0, "DgId": "0", "Devpath": "/dev/nvme0n1", "Guid": "nqn.2023-06.com.orvexsim:nvme:OVX0",
         "Model": "OrvexSim DC1920", "Serial": "OVX0", "Capacity": 1920383410176, "SlotId": "0",
         "State": "REBUILD", "Progress": "45.20%", "Status": "in-progress", "Numa": "0"},
        {"PdId": 1, "DgId": "N/A", "Devpath": "/dev/nvme1n1", "Guid": "nqn.2023-06.com.orvexsim:nvme:OVX1",
         "Model": "OrvexSim DC1920", "Serial": "OVX1", "Capacity": 1920383410176, "SlotId": "N/A",
         "State": "UNCONFIGURED_GOOD (HOTSPARE: global)", "Progress": "", "Status": "", "Numa": "N/A"}
    ]})J");
    EXPECT_EQ(r.json().dump(), expected.dump());
}

TEST(ListPhysicalDrive, TableShowsStateWithRebuildProgress) {
    CmdHarness h;
    zqapi::PhysicalDriveListReply reply;
    zqapi::PhysicalDriveInfo pd = PD(3, 1, 1);
    pd.set_guid("nqn.2023-06.com.orvexsim:nvme:OVX0000004103");
    pd.set_model("M");
    pd.set_sector_num(1953125000);  // 1 TB
    pd.set_state(zqapi::PDS_REBUILD);
    pd.set_dg_state(zqapi::DGS_RECOVERY);
    // rebuilding_dg_id 0 differs from this drive's DG 1, so the state reads pending; 1/8 gives
    // 12.50%.
    pd.set_rebuilding_dg_id(0);
    pd.set_rebuild_cur_pos(1);
    pd.set_rebuild_end_pos(8);
    *reply.add_physical_drives() = pd;
    h.fake.rpc.PhysicalDriveList.Return(reply);
    // ls is accepted here in place of list.
    CmdRun r = h.Run({"ls", "pd"});
    EXPECT_EQ(r.out,
              "│───────│───────│──────────────│─────────────────────────────────────────────│───────│──────────│───────"
              "──│───────────│──────────────────────────│\n"
              "│ PD ID │ DG ID │ DEVICE PATH  │ NQN/WWID                                    │ MODEL │ CAPACITY │ "
              "SLOT ID │ NUMA NODE │ STATE                    │\n"
              "│───────│───────│──────────────│─────────────────────────────────────────────│───────│──────────│───────"
              "──│───────────│──────────────────────────│\n"
              "│ 3     │ 1     │ /dev/nvme3n1 │ nqn.2023-06.com.orvexsim:nvme:OVX0000004103 │ M     │ 1.0 TB   │ "
              "3       │ 1         │ REBUILD (12.50% pending) │\n"
              "│───────│───────│──────────────│─────────────────────────────────────────────│───────│──────────│───────"
              "──│───────────│──────────────────────────│\n");
}

TEST(ListPhysicalDrive, LocatingAndNumaFiltersApplyToDaemonRowsAndSkipMD) {
    CmdHarness h;
    // Only PD 1 is both locating and on node 1; PD 3, with node -1, fails the node filter. No MD
    // row appears here, while the -n test below keeps MD rows, so it is --locating that leaves
    // them out.
    WriteMDConfig(h);
    zqapi::PhysicalDriveListReply reply;
    *reply.add_physical_drives() = PD(0, -1, 0, true);
    *reply.add_physical_drives() = PD(1, -1, 1, true);
    *reply.add_physical_drives() = PD(2, -1, 1, false);
    *reply.add_physical_drives() = PD(3, -1, -1, true);
    h.fake.rpc.PhysicalDriveList.Return(reply);
    CmdRun r = h.Run({"list", "pd", "--locating", "--numa-node", "1", "--format", "json"});
    auto rows = r.json()["Result"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["PdId"], 1);
}

TEST(ListPhysicalDrive, FreeNeverShowsMDDrives) {
    CmdHarness h;
    WriteMDConfig(h);
    h.fake.rpc.PhysicalDriveList.Return({});
    // MD drives are never free. With an empty daemon reply the listing is empty and only the
    // notice is printed.
    CmdRun r = h.Run({"list", "pd", "--free"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "List physical drive successfully.\nNo PDs can be listed\n");
}

TEST(ListPhysicalDrive, MDMembersAreMergedAndSortedByID) {
    CmdHarness h;
    WriteMDConfig(h);
    zqapi::PhysicalDriveListReply reply;
    *reply.add_physical_drives() = PD(5, 0, 0);
    *reply.add_physical_drives() = PD(0, 0, 0);
    // Reply order 5, 0 is sorted to 0, 5, and the MD IDs 32, 33 and 40 follow.
    h.fake.rpc.PhysicalDriveList.Return(reply);
    // MD rows are added whatever the NUMA filter says: they carry no node.
    CmdRun r = h.Run({"list", "pd", "--format", "json", "-n", "0"});
    auto rows = r.json()["Result"];
    ASSERT_EQ(rows.size(), 5u);
    std::vector<int> ids;
    for (const auto& row : rows) {
        ids.push_back(row["PdId"]);
    }
    EXPECT_EQ(ids, (std::vector<int>{0, 5, 32, 33, 40}));
    // PD 32's GUID matched a host subsysnqn, so it gets that namespace's device path and the state
    // ONLINE. MD rows have an empty Serial and Numa.
    auto expected32 = nlohmann::ordered_json::parse(R"(
        {"PdId": 32, "DgId": "4", "Devpath": "/dev/nvme9n1", "Guid": "nqn.md.a", "Model": "MD Model",
         "Serial": "", "Capacity": 1000000000000, "SlotId": "7", "State": "ONLINE", "Progress": "",
         "Status": "", "Numa": ""})");
    EXPECT_EQ(rows[2].dump(), expected32.dump());
    // Not on the host: no device path, and the state says so.
    EXPECT_EQ(rows[3]["Guid"], "nqn.md.b");
    EXPECT_EQ(rows[3]["Devpath"], "");
    EXPECT_EQ(rows[3]["State"], "MISSING");
}

TEST(ListPhysicalDrive, MDGroupFilterAsksNoDaemon) {
    CmdHarness h;
    WriteMDConfig(h);
    // DG 5 exists only in the MD config, so its one member, PD 40, is listed without any dial.
    CmdRun r = h.Run({"list", "pd", "--dg-id", "5", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    auto rows = r.json()["Result"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["PdId"], 40);
    EXPECT_EQ(h.dials, 0);

    // DG 6 is in neither source, so the command exits with code 5, the message names the group and
    // Result is null.
    CmdRun missing = h.Run({"list", "pd", "--dg-id", "6", "--format", "json"});
    EXPECT_EQ(missing.code, 5);
    EXPECT_EQ(missing.err, "List physical drive failed: DG6 not found\n");
    EXPECT_TRUE(missing.json()["Result"].is_null());
}

TEST(ListPhysicalDrive, UnreadableMDConfigFailsWithThePlainErrorsCode) {
    CmdHarness h;
    // Here the bad config fails the command. The JSON ErrorCode is 9 while the exit code is 2, so
    // the two numbers differ.
    h.Write("/etc/zorqa/zorqa_md.conf", "\xff\xff\xff not protobuf");
    h.fake.rpc.PhysicalDriveList.Return({});
    CmdRun r = h.Run({"list", "pd", "--format", "json"});
    EXPECT_EQ(r.err, "List physical drive failed: Failed to load MD config\n");
    EXPECT_EQ(r.json()["ErrorCode"], 9);
    EXPECT_EQ(r.code, 2);
}

TEST(ListPhysicalDrive, DaemonFailureShowsNothingOfMD) {
    CmdHarness h;
    WriteMDConfig(h);
    // Failure code 14 becomes the exit code, and stdout stays empty even though the MD rows could
    // be read.
    h.fake.rpc.PhysicalDriveList.Fail(14, "connection refused");
    CmdRun r = h.Run({"list", "pd"});
    EXPECT_EQ(r.code, 14);
    EXPECT_EQ(r.err, "List physical drive failed: connection refused\n");
    EXPECT_EQ(r.out, "");
}

TEST(ListPhysicalDrive, EmptyJsonIsAnEmptyList) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveList.Return({});
    CmdRun r = h.Run({"list", "pd", "--format", "json"});
    EXPECT_EQ(r.err, "List physical drive successfully.\n");
    // JSON keeps Result as an empty array, not null, when nothing is found.
    EXPECT_TRUE(r.json()["Result"].is_array());
    EXPECT_TRUE(r.json()["Result"].empty());
}

}  // namespace
}  // namespace subcmd_test
