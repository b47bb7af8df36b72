/*
 * Moves each PCI device bound to driver `from` over to driver `to` through sysfs: set
 * driver_override, unbind from the current driver, then ask the bus to probe again. Devices are
 * handled in sorted address order. A failure is recorded as a text line and never stops the
 * remaining devices, and a missing devices directory is no problem at all.
 */
#include "internal/platform/pci_rebind.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zqplatform {

namespace {

namespace fs = std::filesystem;

// sysfs attributes take one write of the whole value; they are never created.
std::string WriteAttribute(const std::string& path, const std::string& value) {
    // Without O_CREAT, an attribute that does not exist fails at open.
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        return fmt::format("open {}: {}", path, std::strerror(errno));
    }
    ssize_t n = ::write(fd, value.data(), value.size());
    // errno is saved before close can overwrite it.
    int err = errno;
    ::close(fd);
    if (n != static_cast<ssize_t>(value.size())) {
        return fmt::format("write {}: {}", path, n < 0 ? std::strerror(err) : "short write");
    }
    return {};
}

}  // namespace

std::vector<std::string> RebindPciDevices(const std::string& sys, const std::string& from, const std::string& to) {
    const std::string devices_dir = sys + "/bus/pci/devices";
    std::vector<std::string> problems;
    std::vector<std::string> addresses;
    std::error_code ec;
    for (fs::directory_iterator it(devices_dir, ec), end; !ec && it != end; it.increment(ec)) {
        addresses.push_back(it->path().filename().string());
    }
    if (ec) {
        // No PCI devices directory means there is nothing to rebind.
        if (ec != std::errc::no_such_file_or_directory) {
            problems.push_back(fmt::format("List {} failed, err={}\n", devices_dir, ec.message()));
        }
        return problems;
    }
    std::sort(addresses.begin(), addresses.end());
    for (const std::string& address : addresses) {
        const std::string device = devices_dir + "/" + address;
        std::error_code link_ec;
        // The driver link ends in the driver's name, so a device bound to zorqa_nvme has
        // "zorqa_nvme" as its last component.
        fs::path driver = fs::read_symlink(device + "/driver", link_ec);
        if (link_ec || driver.filename() != from) {
            continue;  // unbound, or bound to another driver
        }
        // The override first, so that the probe cannot hand the device straight back.
        std::string failure = WriteAttribute(device + "/driver_override", to);
        if (failure.empty()) {
            // Writing the address to the current driver's unbind attribute releases the device.
            failure = WriteAttribute(device + "/driver/unbind", address);
        }
        if (failure.empty()) {
            // The new probe binds the device to the driver named in driver_override.
            failure = WriteAttribute(sys + "/bus/pci/drivers_probe", address);
        }
        if (!failure.empty()) {
            // One line per failed device, naming the first step that failed; later steps for that
            // device are skipped.
            problems.push_back(fmt::format("Rebind {} from {} to {} failed, err={}\n", address, from, to, failure));
        }
    }
    return problems;
}

}  // namespace zqplatform
