/*
 * Tests the drive inventory layer: the built-in demo list, parsing an inventory JSON document into
 * Drive records, deriving a device name from a path, and checking that the shipped event catalogue
 * file equals the JSON the daemon renders from its table. Each test builds its own inputs, and the
 * tests share no state.
 */
#include "daemon/inventory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "daemon/event_catalog.h"

namespace zqdaemon {
namespace {

// The demo list is checked by position, so its order matters: drive 3 is on NUMA node 0 and drive
// 4 on node 1, and capacities are whole 512-byte sectors.
TEST(InventoryTest, DemoHasEightNvmeDrivesOnTwoNodes) {
    auto drives = DemoInventory();
    ASSERT_EQ(drives.size(), 8u);
    EXPECT_EQ(drives[0].dev_path, "/dev/nvme0n1");
    EXPECT_EQ(drives[0].dev_name(), "nvme0n1");
    EXPECT_EQ(drives[3].numa_node, 0);
    EXPECT_EQ(drives[4].numa_node, 1);
    EXPECT_EQ(drives[7].capacity % 512, 0u);
}

TEST(InventoryTest, ParsesObjectAndBareList) {
    const std::string drive =
        R"({"dev_path":"/dev/sdb","nqn":"naa.5000c500a1b2c3d4","model":"M","serial":"S","fw_rev":"F",)"
        R"("capacity":1000000000000,"numa_node":1,"address":"0000:01:00.0","nsid":1,"slot":4})";
    // Both accepted shapes, an object holding a "drives" array and a bare array, must give the
    // same single drive. The kind comes out as scsi although the document has no kind field.
    for (const std::string& doc : {"{\"drives\":[" + drive + "]}", "[" + drive + "]"}) {
        auto drives = ParseInventory(doc);
        ASSERT_TRUE(drives.has_value()) << drives.error().message();
        ASSERT_EQ(drives->size(), 1u);
        EXPECT_EQ((*drives)[0].kind, DriveKind::scsi);
        EXPECT_EQ((*drives)[0].slot, 4);
        EXPECT_EQ((*drives)[0].capacity, 1000000000000u);
    }
}

TEST(InventoryTest, RejectsBadDocuments) {
    // Each document fails a different check: not JSON, no drives key, drives not an array, no
    // dev_path, a 1000-byte capacity, a non-numeric capacity, and two drives sharing one dev_path.
    const char* bad[] = {
        "not json",
        "{}",
        R"({"drives": 3})",
        R"([{"nqn":"nqn.a","capacity":1000000000}])",
        R"([{"dev_path":"/dev/nvme0n1","nqn":"nqn.a","capacity":1000}])",
        R"([{"dev_path":"/dev/nvme0n1","nqn":"nqn.a","capacity":"big"}])",
        R"([{"dev_path":"/dev/nvme0n1","nqn":"nqn.a","capacity":1000000000},
            {"dev_path":"/dev/nvme0n1","nqn":"nqn.b","capacity":1000000000}])",
    };
    for (const char* doc : bad) {
        auto drives = ParseInventory(doc);
        EXPECT_FALSE(drives.has_value()) << doc;
        if (!drives) {
            // rfind from position 0 matches only at the start, so every error message must begin
            // with "inventory: ".
            EXPECT_EQ(drives.error().message().rfind("inventory: ", 0), 0u);
        }
    }
}

TEST(InventoryTest, DevNameOnlyForPlainDevPaths) {
    Drive d;
    // Only a single plain component directly under /dev/ gives a name. An empty tail, a ".." path,
    // a non-path identifier and a nested path all give the empty string.
    for (auto [path, name] : std::vector<std::pair<std::string, std::string>>{{"/dev/nvme3n1", "nvme3n1"},
                                                                              {"/dev/", ""},
                                                                              {"/dev/../etc/passwd", ""},
                                                                              {"nqn.x", ""},
                                                                              {"/dev/disk/by-id/x", ""}}) {
        d.dev_path = path;
        EXPECT_EQ(d.dev_name(), name) << path;
    }
}

// The shipped catalogue must be exactly what the daemon's table renders, so every
// event the daemon writes resolves to a text.
TEST(EventCatalogTest, ShippedFileMatchesTheTable) {
    std::ifstream in(ZQ_DAEMON_CATALOG);
    // Fails here when the file is missing, instead of letting parse throw on an empty stream.
    ASSERT_TRUE(in.good());
    nlohmann::json shipped = nlohmann::json::parse(in);
    nlohmann::json table = nlohmann::json::parse(EventCatalogJson());
    // Parsed json values compare by content, so formatting and object key order in the file do not
    // matter.
    EXPECT_EQ(shipped, table);
    std::set<uint64_t> codes;
    for (const auto& [name, entry] : shipped.items()) {
        EXPECT_TRUE(codes.insert(entry.at("code").get<uint64_t>()).second) << name;
        EXPECT_TRUE(entry.at("messages").contains("1")) << name;
    }
}

}  // namespace
}  // namespace zqdaemon
