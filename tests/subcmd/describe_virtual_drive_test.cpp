/*
 * Runs the describe vd command through CmdHarness and checks what it prints. CmdHarness plays the
 * command line against a scripted fake daemon and captures stdout, stderr, the exit code and the
 * dial count. Described builds a base reply and AddExport appends export targets to it. Each test
 * queues replies with Return or errors with Fail, which runs consume in order, then inspects the
 * requests the fake recorded. The cases cover argument parsing, passing daemon errors through,
 * text and JSON rendering of sizes and exports, and the not-found answers built from the MD config
 * file without dialing.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Base reply shared by the rendering tests. Fields not set here keep their protobuf defaults, so
// it carries no export targets.
zqapi::VirtualDriveDescribeReply Described() {
    zqapi::VirtualDriveDescribeReply reply;
    auto* vd = reply.mutable_virtual_drive();
    vd->set_dg_id(0);
    vd->set_vd_id(1);
    vd->set_model("OrvexRAID VD");
    vd->set_nqn("nqn.2023-06.com.orvexraid:vd:00000000000000ab");
    vd->set_dev_path("/dev/zvd0n2");
    // The shown size is block_num times 4096: 244140625 × 4096 = 10^12 bytes, which renders as 1.0
    // TB.
    vd->set_block_num(244140625);  // 1000000000000 bytes
    vd->set_state(zqapi::DGS_OPTIMAL);
    vd->set_description("scratch volume");
    return reply;
}

// Appends one export target. With with_iface false, iface_ip stays unset, and both the table and
// the JSON then show an empty Address and Interface.
void AddExport(zqapi::VirtualDriveDescribeReply& reply, int32_t port, bool with_iface) {
    auto* t = reply.mutable_virtual_drive()->add_exported_targets();
    t->set_port_id(port);
    t->set_trans_type("tcp");
    t->set_addr_fam("ipv4");
    t->set_srvc_id("4420");
    if (with_iface) {
        t->mutable_iface_ip()->set_interface("eth0");
        t->mutable_iface_ip()->set_ip("192.0.2.7");
    }
}

// Every malformed argument list must fail with exit code 3 and the same ErrorCode in JSON. No
// connection to the daemon may be made, so dials stays 0.
TEST(DescribeVirtualDrive, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Parse errors carry the integer parser's own text, so the expected messages embed it
    // verbatim. 2147483648 is one past the int32 maximum and -2147483649 is one below the minimum.
    const std::string parse = "strconv.ParseInt: parsing ";
    for (const Case& c :
         {Case{{"0"}, "Requires exactly 2 argument(s)"}, Case{{"0", "1", "2"}, "Requires exactly 2 argument(s)"},
          Case{{"x", "0"}, "Specified DG ID incorrect format: " + parse + "\"x\": invalid syntax"},
          Case{{"2147483648", "0"},
               "Specified DG ID incorrect format: " + parse + "\"2147483648\": value out of range"},
          Case{{"0", "1.0"}, "Specified VD ID incorrect format: " + parse + "\"1.0\": invalid syntax"},
          Case{{"--", "0", "-2147483649"},
               "Specified VD ID incorrect format: " + parse + "\"-2147483649\": value out of range"},
          // The DG ID is checked first.
          Case{{"a", "b"}, "Specified DG ID incorrect format: " + parse + "\"a\": invalid syntax"}}) {
        CmdHarness h;
        // With --format json, the failure must also appear in the JSON envelope checked below.
        std::vector<std::string> args{"describe", "vd", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Describe virtual drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.json()["ErrorCode"], 3);
        EXPECT_EQ(h.dials, 0);
    }
}

// The IDs reach the request unchanged, including negatives and both int32 limits. The daemon's
// failure code 5 becomes the exit code, and its message follows the command's failure prefix.
TEST(DescribeVirtualDrive, SendsBothIdsAndPassesDaemonFailuresOn) {
    struct Case {
        std::vector<std::string> args;
        int32_t dg;
        int32_t vd;
    };
    // The -- ends flag parsing so negative IDs are read as arguments. -2147483647 - 1 spells the
    // int32 minimum because the literal 2147483648 does not fit an int.
    for (const Case& c : {Case{{"0", "1"}, 0, 1}, Case{{"3", "15"}, 3, 15}, Case{{"--", "-1", "-2"}, -1, -2},
                          Case{{"--", "-2147483648", "2147483647"}, -2147483647 - 1, 2147483647}}) {
        CmdHarness h;
        // The queued failure is returned only after the request is recorded, so both IDs can still
        // be checked.
        h.fake.rpc.VirtualDriveDescribe.Fail(5, "VD does not exist in DG");
        std::vector<std::string> args{"describe", "virtual_drive", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        ASSERT_EQ(h.fake.rpc.VirtualDriveDescribe.requests().size(), 1u);
        EXPECT_EQ(h.fake.rpc.VirtualDriveDescribe.requests()[0].dg_id(), c.dg);
        EXPECT_EQ(h.fake.rpc.VirtualDriveDescribe.requests()[0].vd_id(), c.vd);
        EXPECT_EQ(r.code, 5);
        EXPECT_EQ(r.err, "Describe virtual drive failed: VD does not exist in DG\n");
        // A failed run leaves the JSON Result null.
        EXPECT_TRUE(r.json()["Result"].is_null());
    }
}

TEST(DescribeVirtualDrive, WithoutExportsPrintsAnEmptyList) {
    CmdHarness h;
    // One reply is queued for each of the two runs below.
    h.fake.rpc.VirtualDriveDescribe.Return(Described());
    h.fake.rpc.VirtualDriveDescribe.Return(Described());
    CmdRun r = h.Run({"describe", "vd", "0", "1"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Describe virtual drive successfully.\n");
    // Text mode prints aligned label rows and shows an empty export list as []. The success line
    // goes to stderr, not stdout.
    EXPECT_EQ(r.out,
              "DG ID:              0\n"
              "VD ID:              1\n"
              "Model:              OrvexRAID VD\n"
              "NQN:                nqn.2023-06.com.orvexraid:vd:00000000000000ab\n"
              "DevicePath:         /dev/zvd0n2\n"
              "Size:               1.0 TB (1000000000000 B)\n"
              "State:              OPTIMAL\n"
              "Description:        scratch volume\n"
              "Exported:           []\n");
    CmdRun json = h.Run({"describe", "vd", "0", "1", "--format", "json"});
    // JSON puts VdId before DgId and gives Size as the byte count rather than the block count.
    EXPECT_EQ(json.json()["Result"].dump(),
              R"({"VdId":1,"DgId":0,"Model":"OrvexRAID VD","NQN":"nqn.2023-06.com.orvexraid:vd:00000000000000ab",)"
              R"("DevicePath":"/dev/zvd0n2","Size":1000000000000,"State":"OPTIMAL","Description":"scratch volume",)"
              R"("Exported":[]})");
}

TEST(DescribeVirtualDrive, ExportsAsATableAndInJson) {
    CmdHarness h;
    zqapi::VirtualDriveDescribeReply reply = Described();
    // RECOVERY checks that the printed state name follows the enum value instead of staying fixed.
    reply.mutable_virtual_drive()->set_state(zqapi::DGS_RECOVERY);
    // Two targets, one with interface details and one without, produce one table row and one JSON
    // record each.
    AddExport(reply, 4420, true);
    AddExport(reply, 7, false);
    h.fake.rpc.VirtualDriveDescribe.Return(reply);
    h.fake.rpc.VirtualDriveDescribe.Return(reply);
    CmdRun r = h.Run({"describe", "vd", "0", "1"});
    const std::string head =
        "DG ID:              0\n"
        "VD ID:              1\n"
        "Model:              OrvexRAID VD\n"
        "NQN:                nqn.2023-06.com.orvexraid:vd:00000000000000ab\n"
        "DevicePath:         /dev/zvd0n2\n"
        "Size:               1.0 TB (1000000000000 B)\n"
        "State:              RECOVERY\n"
        "Description:        scratch volume\n"
        "Exported:\n";
    // Only the header rows are compared exactly. The table is searched row by row, so its border
    // lines are not pinned.
    ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
    const std::string table = r.out.substr(head.size());
    // Titles in order; the port is a signed cell (abbreviated, right-aligned).
    EXPECT_NE(table.find("PORT │ TRANSPORT TYPE │ ADDRESS   │ INTERFACE │ ADDRESS FAMILY │ SERVICE ID"),
              std::string::npos)
        << table;
    // A row with an interface fills the address and interface cells, while the row without one
    // leaves both blank.
    EXPECT_NE(table.find("│ 4.4K │ tcp            │ 192.0.2.7 │ eth0      │ ipv4           │ 4420       │"),
              std::string::npos)
        << table;
    EXPECT_NE(table.find("│    7 │ tcp            │           │           │ ipv4           │ 4420       │"),
              std::string::npos)
        << table;

    CmdRun json = h.Run({"describe", "vd", "0", "1", "--format", "json"});
    // JSON keeps the full port number and writes empty strings where the interface is missing.
    EXPECT_EQ(json.json()["Result"]["Exported"].dump(),
              R"([{"Port":4420,"TransportType":"tcp","Address":"192.0.2.7","Interface":"eth0",)"
              R"("AddressFamily":"ipv4","ServiceId":"4420"},)"
              R"({"Port":7,"TransportType":"tcp","Address":"","Interface":"","AddressFamily":"ipv4",)"
              R"("ServiceId":"4420"}])");
}

TEST(DescribeVirtualDrive, SmallSizesHaveNoExactCount) {
    struct Case {
        uint64_t blocks;
        std::string line;
    };
    for (const Case& c : {Case{0, "Size:               0 B\n"}, Case{1, "Size:               4.1 kB (4096 B)\n"}}) {
        CmdHarness h;
        zqapi::VirtualDriveDescribeReply reply = Described();
        reply.mutable_virtual_drive()->set_block_num(c.blocks);
        h.fake.rpc.VirtualDriveDescribe.Return(reply);
        CmdRun r = h.Run({"describe", "vd", "0", "1"});
        // The leading newline anchors the match to the start of the Size row.
        EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << r.out;
    }
}

// DG IDs 5 and 6 are answered as not found with code 5 in three situations: the MD config file is
// missing, the IDs are absent from it, or its bytes don't parse. The final dials check shows that
// no run here reached the daemon.
TEST(DescribeVirtualDrive, MDGroupOrArrayMissingIsNotFoundWithDocument) {
    CmdHarness h;
    CmdRun no_file = h.Run({"describe", "vd", "5", "0", "--format", "json"});
    EXPECT_EQ(no_file.err, "Describe virtual drive failed: DG5 does not exist\n");
    EXPECT_EQ(no_file.code, 5);
    EXPECT_EQ(no_file.json()["ErrorCode"], 5);
    EXPECT_TRUE(no_file.json()["Result"].is_null());

    // A config holding DG5 with only VD0 makes VD3 and DG6 the missing entries.
    zqapi::MDConfig config;
    (*config.mutable_dg_map())[5].set_id(5);
    (*(*config.mutable_dg_map())[5].mutable_vds())[0].set_id(0);
    h.Write("/etc/zorqa/zorqa_md.conf", config.SerializeAsString());
    CmdRun no_vd = h.Run({"describe", "vd", "5", "3"});
    EXPECT_EQ(no_vd.err, "Describe virtual drive failed: VD3 does not exist\n");
    EXPECT_EQ(no_vd.code, 5);
    EXPECT_EQ(no_vd.out, "");
    CmdRun no_dg = h.Run({"describe", "vd", "6", "0"});
    EXPECT_EQ(no_dg.err, "Describe virtual drive failed: DG6 does not exist\n");

    // Bytes that don't parse as the config record are reported like a missing DG, not as a
    // separate error.
    h.Write("/etc/zorqa/zorqa_md.conf", "\xff\xff not a record");
    CmdRun broken = h.Run({"describe", "vd", "5", "0"});
    EXPECT_EQ(broken.err, "Describe virtual drive failed: DG5 does not exist\n");
    EXPECT_EQ(broken.code, 5);
    EXPECT_EQ(h.dials, 0);
}

}  // namespace
}  // namespace subcmd_test
