/*
 * Runs list nvme drive through CmdHarness against a faked NVMeDriveList reply and checks
 * filtering, ordering and both output formats. Drives marked binded are left out, and --numa-node
 * keeps a single node. Rows are ordered by plain byte comparison of the device path, and a daemon
 * failure passes its code through as the exit code.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Model, serial and NQN carry trailing spaces that the output trims. The NQN ends with the path
// minus its first five characters, /dev/.
zqapi::NVMeDrive Drive(const std::string& path, int32_t numa, bool binded = false) {
    zqapi::NVMeDrive d;
    d.set_dev_path(path);
    d.set_model("OrvexSim DC1920 ");
    d.set_serial("S1  ");
    d.set_nqn("nqn.2023-06.com.orvexsim:nvme:" + path.substr(5) + " ");
    d.set_nsid(1);
    d.set_capacity(1920383410176ULL);
    d.set_numa_node(numa);
    d.set_address("0000:41:00.0");
    d.set_binded(binded);
    return d;
}

TEST(ListNVMeDrive, RejectsArguments) {
    CmdHarness h;
    CmdRun r = h.Run({"list", "nd", "x"});
    EXPECT_EQ(r.err, "List nvme drive failed: Requires no argument\n");
    EXPECT_EQ(r.code, 3);
}

TEST(ListNVMeDrive, SkipsPDsFiltersByNodeAndSortsByPathBytes) {
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> paths;
    };
    // Byte order puts /dev/nvme10n1 before /dev/nvme2n1. nvme0n1 is binded and never listed, and
    // nvme3n1 has node -1, so it appears only when no node filter is given.
    for (const Case& c : {Case{{}, {"/dev/nvme10n1", "/dev/nvme2n1", "/dev/nvme3n1"}},
                          Case{{"--numa-node", "1"}, {"/dev/nvme10n1"}}, Case{{"-n", "0"}, {"/dev/nvme2n1"}}}) {
        CmdHarness h;
        zqapi::NVMeDriveListReply reply;
        *reply.add_nvme_drives() = Drive("/dev/nvme2n1", 0);
        *reply.add_nvme_drives() = Drive("/dev/nvme0n1", 0, true);
        *reply.add_nvme_drives() = Drive("/dev/nvme3n1", -1);
        *reply.add_nvme_drives() = Drive("/dev/nvme10n1", 1);
        h.fake.rpc.NVMeDriveList.Return(reply);
        std::vector<std::string> args{"list", "nvme_drive", "--format", "json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        std::vector<std::string> paths;
        auto doc = r.json();
        for (const auto& row : doc["Result"]) {
            paths.push_back(row["DevPath"]);
        }
        EXPECT_EQ(paths, c.paths);
    }
}

TEST(ListNVMeDrive, JsonRowAndTable) {
    CmdHarness h;
    zqapi::NVMeDriveListReply reply;
    *reply.add_nvme_drives() = Drive("/dev/nvme3n1", -1);
    h.fake.rpc.NVMeDriveList.Return(reply);
    // Two replies are queued, one for the JSON run and one for the table run.
    h.fake.rpc.NVMeDriveList.Return(reply);
    CmdRun json = h.Run({"list", "nd", "--format", "json"});
    // A node of -1 prints as N/A. Capacity stays in bytes in JSON, while the table shows it as 1.9
    // TB.
    auto expected = nlohmann::ordered_json::parse(R"([{"DevPath": "/dev/nvme3n1", "Model": "OrvexSim DC1920",
        "Serial": "S1", "NQN": "nqn.2023-06.com.orvexsim:nvme:nvme3n1", "Nsid": 1, "Capacity": 1920383410176,
        "Numa": "N/A", "Address": "0000:41:00.0"}])");
    EXPECT_EQ(json.json()["Result"].dump(), expected.dump());
    CmdRun table = h.Run({"list", "nd"});
    EXPECT_EQ(table.err, "List nvme drive successfully.\n");
    EXPECT_NE(table.out.find("│ DEVICE PATH  │ MODEL           │ NQN/WWID"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("│    1 │ 1.9 TB   │ N/A       │ 0000:41:00.0 │"), std::string::npos) << table.out;
}

TEST(ListNVMeDrive, NothingToListIsSaidOnStandardError) {
    CmdHarness h;
    zqapi::NVMeDriveListReply reply;
    *reply.add_nvme_drives() = Drive("/dev/nvme0n1", 0, true);
    h.fake.rpc.NVMeDriveList.Return(reply);
    CmdRun r = h.Run({"list", "nd"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "List nvme drive successfully.\nNo NVMe drives can be listed\n");
}

TEST(ListNVMeDrive, DaemonFailure) {
    CmdHarness h;
    // The command exits with the failed call's code, 13.
    h.fake.rpc.NVMeDriveList.Fail(13, "boom");
    CmdRun r = h.Run({"list", "nd"});
    EXPECT_EQ(r.code, 13);
    EXPECT_EQ(r.err, "List nvme drive failed: boom\n");
}

}  // namespace
}  // namespace subcmd_test
