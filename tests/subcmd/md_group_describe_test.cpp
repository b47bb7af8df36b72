// describe drive_group / virtual_drive of MD drive groups, on a fake kernel tree
// with a fake mdadm.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/mdutil/fake_host.h"
#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

using mdutil_test::FakeArray;
using mdutil_test::FakeHost;
using mdutil_test::FakeMember;

// Shared by the VD in the config and by the fake array, so the command can pair the two; it also
// ends the VD's NQN in the full describe test.
constexpr const char* k_uuid = "0a1b2c3d:4e5f6071:8293a4b5:c6d7e8f9";

// MD drive group 5 on `host`: three members on nvme4n1-nvme6n1 and one array (VD 0)
// over them; `h` runs against that host.
void Prepare(const FakeHost& host, CmdHarness& h, uint64_t dg_capacity = 2000000000000ULL) {
    // The command reads the kernel tree under this root, and with PATH holding only the fake bin
    // directory the mdadm it runs is the fake one.
    h.env["ZORQA_HOST_ROOT"] = host.root().string();
    h.env["PATH"] = (host.root() / "bin").string();
    zqapi::MDConfig config;
    // Group 5 is the only entry of the map, so any other DG ID given to describe is unknown.
    zqapi::MDDriveGroup& dg = (*config.mutable_dg_map())[5];
    dg.set_id(5);
    dg.set_mode("RAID5");
    // Defaults to 2 TB; the size test passes other values to see how the Capacity line is printed.
    dg.set_capacity(dg_capacity);
    (*dg.mutable_pds())[40] = "nqn.md.a";
    (*dg.mutable_pds())[41] = " nqn.md.b\t";
    (*dg.mutable_pds())[42] = "nqn.md.c";
    // VD 0 gets half the group's capacity; its Size line prints this 1 TB.
    zqapi::MDVirtualDrive& vd = (*dg.mutable_vds())[0];
    vd.set_id(0);
    vd.set_dg_id(5);
    vd.set_md_uuid(k_uuid);
    vd.set_capacity(1000000000000ULL);
    // The serialized protobuf goes to the path the command reads its bookkeeping from, before any
    // array exists.
    host.write("/etc/zorqa/zorqa_md.conf", config.SerializeAsString());
    // Each namespace carries the NQN of one PD, which is how a PD of the group is tied to a device
    // on the host; the tests expect OPTIMAL, so the padding around PD 41's stored NQN must not
    // stop nvme5n1 from matching.
    host.add_nvme("nvme4n1", "nqn.md.a");
    host.add_nvme("nvme5n1", "nqn.md.b");
    host.add_nvme("nvme6n1", "nqn.md.c");
}

// The array with each member's state word ("rebuild": recovery in progress).
FakeArray Array(const std::vector<std::string>& states, const std::string& degraded,
                const std::string& sync_completed) {
    // Builds the array carrying k_uuid over the first partitions of the three namespaces, one
    // member per state word in slot order; states may hold at most three words, since names has
    // three entries.
    FakeArray array;
    array.uuid = k_uuid;
    array.degraded = degraded;
    array.sync_completed = sync_completed;
    const std::vector<std::string> names = {"nvme4n1p1", "nvme5n1p1", "nvme6n1p1"};
    for (size_t i = 0; i < states.size(); ++i) {
        // A "rebuild" word becomes an in_sync member whose last field is "1234" instead of "none";
        // any other word is used as the member state as it stands.
        bool rebuilding = states[i] == "rebuild";
        array.members.push_back(FakeMember{static_cast<int>(i), names[i], rebuilding ? "in_sync" : states[i],
                                           rebuilding ? "1234" : "none"});
    }
    return array;
}

TEST(MDGroup, DescribeGroupAndArrayInFull) {
    FakeHost host;
    CmdHarness h;
    Prepare(host, h);
    // All in sync, degraded "0" and no sync running: the case where group and VD both report
    // OPTIMAL.
    host.add_array(Array({"in_sync", "in_sync", "in_sync"}, "0", "none"));
    CmdRun dg = h.Run({"describe", "dg", "5"});
    EXPECT_EQ(dg.err, "Describe drive group successfully.\n");
    // The PD IDs come from a map: in no fixed order.
    std::string pd_line = dg.out.substr(dg.out.find("PD IDs:"), dg.out.find("Number of VDs:") - dg.out.find("PD IDs:"));
    for (const std::string id : {"40", "41", "42"}) {
        EXPECT_NE(pd_line.find(id), std::string::npos) << pd_line;
    }
    // With the PD line swapped for a fixed text, the rest of the output can be compared exactly.
    dg.out.replace(dg.out.find(pd_line), pd_line.size(), "PD IDs: ...\n");
    EXPECT_EQ(dg.out,
              "DG ID:              5\n"
              "Mode:               RAID5\n"
              "Capacity:           2.0 TB (2000000000000 B)\n"
              "Free Space:         0 B\n"
              "Used Space:         2.0 TB (2000000000000 B)\n"
              "State:              OPTIMAL\n"
              "PD IDs: ...\n"
              "Number of VDs:      1\n"
              "Attributes:         \n");

    auto doc = h.Run({"describe", "dg", "5", "--format", "json"}).json()["Result"];
    std::vector<int> ids = doc["PdIds"].get<std::vector<int>>();
    // Sorted because the JSON array follows the same map order as the text line.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{40, 41, 42}));
    // Removed so the rest of the document can be compared as one string.
    doc.erase("PdIds");
    EXPECT_EQ(doc.dump(),
              R"({"DgId":5,"Mode":"RAID5","Capacity":2000000000000,"Free":0,"Used":2000000000000,"State":"OPTIMAL",)"
              R"("Progress":"","Status":"","NumOfVds":1,"Attrs":null})");

    CmdRun vd = h.Run({"describe", "vd", "5", "0"});
    EXPECT_EQ(vd.err, "Describe virtual drive successfully.\n");
    EXPECT_EQ(vd.out,
              "DG ID:              5\n"
              "VD ID:              0\n"
              "Model:              ZORQA MD\n"
              "NQN:                nqn.2023-06.com.orvexraid:" +
                  std::string(k_uuid) +
                  "\n"
                  "DevicePath:         /dev/md127\n"
                  "Size:               1.0 TB (1000000000000 B)\n"
                  "State:              OPTIMAL\n"
                  "Description:        \n"
                  "Exported:           []\n");
    EXPECT_EQ(h.Run({"describe", "vd", "5", "0", "--format", "json"}).json()["Result"].dump(),
              R"({"VdId":0,"DgId":5,"Model":"ZORQA MD","NQN":"nqn.2023-06.com.orvexraid:)" + std::string(k_uuid) +
                  R"(","DevicePath":"/dev/md127","Size":1000000000000,"State":"OPTIMAL","Description":"",)"
                  R"("Exported":[]})");
    // Describing MD groups and VDs reads only the host files and mdadm; no client is dialled.
    EXPECT_EQ(h.dials, 0);
}

// The group state follows the members (some faulty gives DEGRADED, all faulty OFFLINE, a member
// with a recovery value REBUILD), while the VD state tracks the array's degraded count and sync
// progress; the all-faulty case shows the two can differ.
TEST(MDGroup, StatesFollowTheKernel) {
    struct Case {
        std::string label;
        std::vector<std::string> members;
        std::string degraded;
        std::string sync_completed;
        std::string dg_state;
        std::string vd_state;
    };
    // The rebuilding case has 250 of 1000 done, printed as 25.00%; "delayed" progress with a spare
    // member gives the VD a pending rebuild while the group stays DEGRADED.
    for (const Case& c : {
             Case{"one member failed", {"in_sync", "faulty", "in_sync"}, "1", "none", "DEGRADED", "DEGRADED"},
             Case{"two members failed", {"faulty", "in_sync", "faulty"}, "2", "none", "DEGRADED", "DEGRADED"},
             Case{"every member failed", {"faulty", "faulty", "faulty"}, "2", "none", "OFFLINE", "DEGRADED"},
             Case{"rebuilding", {"in_sync", "rebuild", "in_sync"}, "1", "250 / 1000", "REBUILD", "REBUILD (25.00%)"},
             Case{"rebuild waiting", {"in_sync", "spare", "in_sync"}, "1", "delayed", "DEGRADED", "REBUILD (pending)"},
         }) {
        // A new host and harness per case, so each case sees only its own array.
        FakeHost host;
        CmdHarness h;
        Prepare(host, h);
        host.add_array(Array(c.members, c.degraded, c.sync_completed));
        auto dg = h.Run({"describe", "dg", "5", "--format", "json"}).json()["Result"];
        EXPECT_EQ(dg["State"], c.dg_state) << c.label;
        auto vd = h.Run({"describe", "vd", "5", "0", "--format", "json"}).json()["Result"];
        EXPECT_EQ(vd["State"], c.vd_state) << c.label;
    }
}

// No array is added, so nothing on the host carries k_uuid.
TEST(MDGroup, NoArrayMeansOfflineAndNoDevicePath) {
    FakeHost host;
    CmdHarness h;
    Prepare(host, h);
    // Without its array the VD has no device to point at: State OFFLINE and an empty DevicePath.
    auto vd = h.Run({"describe", "vd", "5", "0", "--format", "json"}).json()["Result"];
    EXPECT_EQ(vd["State"], "OFFLINE");
    EXPECT_EQ(vd["DevicePath"], "");
    // Every member is looked for in an array that cannot be inspected.
    EXPECT_EQ(h.Run({"describe", "dg", "5", "--format", "json"}).json()["Result"]["State"], "OFFLINE");
}

// Below 1000 bytes only the byte count is printed; from 1000 up the value is scaled to one decimal
// with the exact count in brackets, so 1250000000000 prints as 1.3 TB.
TEST(MDGroup, SizesShowTheExactCountFrom1000Bytes) {
    struct Case {
        uint64_t bytes;
        std::string line;
    };
    for (const Case& c : {Case{999, "Capacity:           999 B\n"}, Case{1000, "Capacity:           1.0 kB (1000 B)\n"},
                          Case{1250000000000ULL, "Capacity:           1.3 TB (1250000000000 B)\n"}}) {
        FakeHost host;
        CmdHarness h;
        Prepare(host, h, c.bytes);
        CmdRun r = h.Run({"describe", "dg", "5"});
        // The leading newline makes the match start at the beginning of a line.
        EXPECT_NE(r.out.find("\n" + c.line), std::string::npos) << r.out;
    }
}

// Group 6 is not in the bookkeeping file: the failure names it DG6 and exits with 2, and even the
// JSON format prints nothing to standard output.
TEST(MDGroup, UnknownGroupIsReportedByName) {
    FakeHost host;
    CmdHarness h;
    Prepare(host, h);
    CmdRun r = h.Run({"describe", "dg", "6", "--format", "json"});
    EXPECT_EQ(r.err, "Describe drive group DG6 failed: DG6 does not exist\n");
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace subcmd_test
