/*
 * Describes an MD array by combining mdadm's export report, parsed by ParseMDDetail, with
 * per-member and per-array sysfs files, then turns the kernel's size into bytes. GetMDInfoByUUID
 * resolves a UUID through the by-id link and goes through GetMDInfo. GetNvmeDevicePath finds an
 * NVMe namespace by its subsystem NQN. Every host path goes through HostPath, and mdadm runs
 * through the Host's runner or the system default.
 */
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>

#include "internal/mdutil/helpers.h"
#include "internal/mdutil/mdutil.h"

namespace mdutil {

namespace fs = std::filesystem;
using zqoutput::Fail;
using zqoutput::Result;
using zqoutput::Status;

namespace {

// With no runner in the Host, a system runner is built for each call from the Host's environment.
std::shared_ptr<const CommandRunner> runner_of(const Host& host) {
    return host.runner ? host.runner : SystemCommandRunner(host.env);
}

// A read failure becomes an empty string; member_state_word maps an empty member state to
// "MISSING".
std::string read_or_empty(const std::string& path) {
    auto content = readfile(path);
    return content ? *content : std::string();
}

// "/dev/md127" gives "md127", the name the kernel uses under /sys.
std::string last_element(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

Result<MD> GetMDInfo(const std::string& path, const Host& host) {
    const std::string name = last_element(path);
    const std::string md_dir = common::HostPath(host.env, "/sys/devices/virtual/block/" + name + "/md/");

    // -Y makes mdadm print KEY=VALUE lines, the form that ParseMDDetail reads.
    auto report = runner_of(host)->Run({"mdadm", "--misc", "--query", "--detail", "-Y", path});
    if (!report) {
        return Fail(Status::Plain("failed to get MD info"));
    }

    MD md = ParseMDDetail(*report);
    // At most k_max_md_devices slots are read; when MD_DEVICES is absent, NrDevices is 0 and no
    // members are read.
    for (int slot = 0; slot < std::min(md.NrDevices, k_max_md_devices); ++slot) {
        const std::string member_dir = md_dir + "rd" + std::to_string(slot);
        std::error_code ec;
        // rdN links to a name such as dev-nvme2n1p1; the text after the first dash becomes
        // /dev/nvme2n1p1.
        std::string target = fs::read_symlink(member_dir, ec).string();
        auto dash = target.find('-');
        if (ec || dash == std::string::npos) {
            // An unreadable slot keeps an empty path and gets no DeviceState entry.
            md.Devices[slot] = "";
            continue;
        }
        std::string device = "/dev/" + target.substr(dash + 1);
        md.Devices[slot] = device;
        // State is keyed by the whole device, so GetPDState can look it up with the namespace path
        // from GetNvmeDevicePath.
        std::string whole = trimPartitionSuffix(device);
        md.DeviceState[whole] = read_or_empty(member_dir + "/state");
        auto recovery = readfile(member_dir + "/recovery_start");
        // A member whose recovery_start is unreadable, or holds anything but "none", is marked
        // "rebuild", overwriting the state read above.
        if (!recovery || *recovery != "none") {
            md.DeviceState[whole] = "rebuild";
        }
    }

    DeriveArrayState(md, read_or_empty(md_dir + "array_state"), read_or_empty(md_dir + "degraded"),
                     read_or_empty(md_dir + "sync_completed"));

    auto size = readfile(common::HostPath(host.env, "/sys/devices/virtual/block/" + name + "/size"));
    if (!size) {
        return Fail(Status::Plain("failed to get MD size"));
    }
    // A size the kernel would never write is as useless as a missing one.
    auto sectors = parse_decimal<std::uint64_t>(*size);
    if (!sectors) {
        return Fail(Status::Plain("failed to get MD size"));
    }
    // The sysfs size counts 512-byte sectors whatever the logical block size is: 2097152 sectors
    // gives 1073741824 bytes.
    md.Capacity = *sectors * 512;
    return md;
}

Result<MD> GetMDInfoByUUID(const std::string& uuid, const Host& host) {
    std::error_code ec;
    // The link's target is typically relative, such as ../../md127; only its last component is
    // used.
    auto target = fs::read_symlink(common::HostPath(host.env, "/dev/disk/by-id/md-uuid-" + uuid), ec);
    if (ec) {
        return Fail(Status::Plain("failed to get MD id"));
    }
    return GetMDInfo("/dev/" + target.filename().string(), host);
}

Result<std::string> GetNvmeDevicePath(const std::string& nqn, const Host& host) {
    const std::string block_dir = common::HostPath(host.env, "/sys/block");
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(block_dir, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        return Fail(Status::Plain(fmt::format("open {}: {}", block_dir, ec.message())));
    }
    // Names are sorted so that, when several namespaces match, the first in name order is the one
    // returned.
    std::sort(names.begin(), names.end());

    // The match is anchored at the end only, so "nvme0n1" matches while the partition "nvme0n1p1"
    // and the controller "nvme0" do not.
    static const std::regex k_namespace_name(R"(nvme\d+n\d+$)");
    for (const auto& name : names) {
        if (!std::regex_search(name, k_namespace_name)) {
            continue;
        }
        auto subsysnqn = readfile(block_dir + "/" + name + "/device/subsysnqn");
        if (subsysnqn && *subsysnqn == nqn) {
            return "/dev/" + name;
        }
    }
    return Fail(Status::Plain(fmt::format("subnqn {} not found", nqn)));
}

}  // namespace mdutil
