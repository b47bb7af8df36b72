/*
 * Exercises RebindPciDevices on a directory tree shaped like sysfs. Devices whose driver link
 * names the source driver move to the target driver through writes to driver_override, unbind and
 * drivers_probe. Each failure comes back as one line in the returned list rather than stopping the
 * run, so an empty list means every matching device moved.
 */
#include "internal/platform/pci_rebind.h"

#include <gtest/gtest.h>

#include "tests/platform/temp_dir.h"

namespace zqplatform {
namespace {

using platform_test::TempDir;
namespace fs = std::filesystem;

// A sysfs-like tree: drivers with an unbind file, devices linked to their driver.
void AddDriver(const TempDir& sys, const std::string& driver) {
    sys.Write("bus/pci/drivers/" + driver + "/unbind", "");
}

// The device's driver entry is a relative symlink to drivers/<driver>. An empty driver leaves the
// device unbound, and with_override false leaves out driver_override so that writing it fails.
void AddDevice(const TempDir& sys, const std::string& address, const std::string& driver, bool with_override = true) {
    fs::path dev = sys.path() / "bus/pci/devices" / address;
    fs::create_directories(dev);
    if (with_override) {
        sys.Write("bus/pci/devices/" + address + "/driver_override", "(null)\n");
    }
    if (!driver.empty()) {
        fs::create_directory_symlink("../../drivers/" + driver, dev / "driver");
    }
}

TEST(RebindPciDevices, MovesOnlyProductDevicesAndReportsEachProblem) {
    TempDir sys;
    AddDriver(sys, "zorqa_nvme");
    AddDriver(sys, "nvme");
    sys.Write("bus/pci/drivers_probe", "");
    AddDevice(sys, "0000:01:00.0", "zorqa_nvme");
    AddDevice(sys, "0000:02:00.0", "nvme");
    AddDevice(sys, "0000:03:00.0", "");
    AddDevice(sys, "0000:04:00.0", "zorqa_nvme", /*with_override=*/false);

    // The arguments are the sysfs root, the driver to move away from and the driver to move to.
    auto problems = RebindPciDevices(sys.str(), "zorqa_nvme", "nvme");

    ASSERT_EQ(problems.size(), 1U);
    // Device 04 fails on its missing driver_override, and its line names the address, both drivers
    // and the open error, ending in a newline. Device 01 still moves, so one failure does not stop
    // the others.
    EXPECT_EQ(problems[0], "Rebind 0000:04:00.0 from zorqa_nvme to nvme failed, err=open " + sys.str() +
                               "/bus/pci/devices/0000:04:00.0/driver_override: No such file or directory\n");
    // The target driver's name goes into driver_override, and the device address goes to the old
    // driver's unbind file and to drivers_probe.
    EXPECT_EQ(sys.Read("bus/pci/devices/0000:01:00.0/driver_override"), "nvme");
    EXPECT_EQ(sys.Read("bus/pci/drivers/zorqa_nvme/unbind"), "0000:01:00.0");
    EXPECT_EQ(sys.Read("bus/pci/drivers_probe"), "0000:01:00.0");
    // Devices of other drivers, or of none, are left alone.
    EXPECT_EQ(sys.Read("bus/pci/devices/0000:02:00.0/driver_override"), "(null)\n");
    EXPECT_EQ(sys.Read("bus/pci/devices/0000:03:00.0/driver_override"), "(null)\n");
    EXPECT_EQ(sys.Read("bus/pci/drivers/nvme/unbind"), "");
}

TEST(RebindPciDevices, HostWithoutPciDevicesIsNoProblem) {
    TempDir sys;
    // With no bus/pci/devices directory at all, there is nothing to move and nothing to report.
    EXPECT_TRUE(RebindPciDevices(sys.str(), "zorqa_nvme", "nvme").empty());
}

TEST(RebindPciDevices, UnreadableDeviceListIsOneLine) {
    TempDir sys;
    // A regular file where the device directory should be gives a single "List ... failed" line
    // with the "Not a directory" text.
    sys.Write("bus/pci/devices", "not a directory");
    auto problems = RebindPciDevices(sys.str(), "zorqa_nvme", "nvme");
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0], "List " + sys.str() + "/bus/pci/devices failed, err=Not a directory\n");
}

}  // namespace
}  // namespace zqplatform
