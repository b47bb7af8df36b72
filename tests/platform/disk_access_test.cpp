/*
 * Tests the Linux disk layer against a host tree built in a temporary directory, whose path
 * HostRootEnv supplies as the host root. Listing reads names under sys/block, while opening,
 * geometry, seek and read work on files under dev. Every failure carries the bare system error
 * text.
 */
#include "internal/platform/disk_access.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_dir.h"

namespace zqplatform {
namespace {

using platform_test::TempDir;

// The root is captured by value, so the lookup stays valid after the TempDir reference goes away.
// Every other variable name reads as unset.
common::EnvLookup HostRootEnv(const TempDir& dir) {
    std::string root = dir.str();
    return [root](const std::string& name) -> std::optional<std::string> {
        if (name == "ZORQA_HOST_ROOT") {
            return root;
        }
        return std::nullopt;
    };
}

TEST(LinuxDiskAccess, ListsWholeNvmeAndScsiDisksInNameOrder) {
    TempDir host;
    // Only whole disks are listed: nvme namespaces without partitions and sd disks without
    // numbers. Partitions, the controller node and the other device kinds are skipped. Sorting is
    // by string, so nvme10n1 comes before nvme1n1.
    for (const char* name : {"sdb", "nvme1n1", "nvme10n1", "nvme0n1", "nvme0n1p1", "nvme0", "sda", "sda1", "sdab",
                             "loop0", "dm-0", "zvd0n1", "sr0"}) {
        std::filesystem::create_directories(host.path() / "sys/block" / name);
    }
    auto drives = NewLinuxDiskAccess(HostRootEnv(host))->list_drives();
    ASSERT_TRUE(drives) << drives.error().message();
    EXPECT_EQ(*drives, (std::vector<std::string>{"/dev/nvme0n1", "/dev/nvme10n1", "/dev/nvme1n1", "/dev/sda",
                                                 "/dev/sdab", "/dev/sdb"}));
}

TEST(LinuxDiskAccess, ListingFailsWithoutSysBlock) {
    TempDir host;
    auto drives = NewLinuxDiskAccess(HostRootEnv(host))->list_drives();
    ASSERT_FALSE(drives);
    // Without sys/block, the listing fails with the system text alone, with no path added.
    EXPECT_EQ(drives.error().message(), "No such file or directory");
}

TEST(LinuxDiskAccess, RegularFileIs512ByteBlocksAndReadsZeroFillPastTheEnd) {
    TempDir host;
    host.Write("dev/sda", std::string(10000, 'x') + "abcdef");
    auto disks = NewLinuxDiskAccess(HostRootEnv(host));

    auto drive = disks->open_drive("/dev/sda");
    ASSERT_TRUE(drive) << drive.error().message();
    auto geometry = (*drive)->geometry();
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->block_length, 512U);
    EXPECT_EQ(geometry->block_count, 19U);  // 10006 bytes, whole blocks only

    // Seeking to 10002 of 10006 bytes leaves "cdef". A read of 3 returns "cde", and the next read
    // of 4 returns "f" followed by three zero bytes.
    ASSERT_TRUE((*drive)->seek(10002).ok());
    auto first = (*drive)->read(3);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "cde");
    // The read position moved on; the short read is padded with zeros.
    auto second = (*drive)->read(4);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, std::string("f\0\0\0", 4));
}

TEST(LinuxDiskAccess, FailuresCarryTheSystemText) {
    TempDir host;
    std::filesystem::create_directories(host.path() / "dev/nvme0n1");
    host.Write("dev/sda", "x");
    auto disks = NewLinuxDiskAccess(HostRootEnv(host));

    auto missing = disks->open_drive("/dev/sdz");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");

    // Opening a directory succeeds; only asking for its geometry fails, with "Block device
    // required".
    auto dir = disks->open_drive("/dev/nvme0n1");
    ASSERT_TRUE(dir);
    auto geometry = (*dir)->geometry();
    ASSERT_FALSE(geometry);
    EXPECT_EQ(geometry.error().message(), "Block device required");

    auto drive = disks->open_drive("/dev/sda");
    ASSERT_TRUE(drive);
    // An offset of 2^63 is refused with "Invalid argument" instead of moving the position.
    EXPECT_EQ((*drive)->seek(uint64_t{1} << 63).message(), "Invalid argument");
    // A read on a directory fails with the system's reason.
    auto read = (*dir)->read(16);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Is a directory");
}

}  // namespace
}  // namespace zqplatform
