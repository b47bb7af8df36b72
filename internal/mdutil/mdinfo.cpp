#include <fmt/format.h>

#include <algorithm>
#include <charconv>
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

std::shared_ptr<const CommandRunner> runner_of(const Host& host) {
    return host.runner ? host.runner : SystemCommandRunner(host.env);
}

std::string read_or_empty(const std::string& path) {
    auto content = readfile(path);
    return content ? *content : std::string();
}

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

std::string last_element(const std::string& path) { return fs::path(path).filename().string(); }

// Array state from the kernel's array_state, degraded and sync_completed texts.
void derive_array_state(MD& md, const std::string& array_state, const std::string& degraded,
                        const std::string& sync_completed) {
    if (array_state == "inactive") {
        md.State = "OFFLINE";
        return;
    }
    // Two or more missing members are at least as bad as one: never "OPTIMAL".
    auto missing = parse_decimal<std::uint64_t>(degraded);
    if (!missing || *missing == 0) {
        md.State = "OPTIMAL";
        return;
    }
    if (sync_completed == "none") {
        md.State = "DEGRADED";
        return;
    }
    if (sync_completed == "delayed") {
        md.State = "REBUILD (pending)";
        return;
    }
    md.State = "REBUILD";
    auto slash = sync_completed.find('/');
    if (slash == std::string::npos) {
        return;
    }
    auto done = parse_decimal<std::uint64_t>(trim_space(std::string_view(sync_completed).substr(0, slash)));
    auto total = parse_decimal<std::uint64_t>(trim_space(std::string_view(sync_completed).substr(slash + 1)));
    if (!done || !total) {
        return;
    }
    md.SyncPos = *done;
    if (*total != 0) {
        md.SyncStatus = 100.0 * static_cast<double>(*done) / static_cast<double>(*total);
    }
}

}  // namespace

Result<MD> GetMDInfo(const std::string& path, const Host& host) {
    const std::string name = last_element(path);
    const std::string md_dir = common::HostPath(host.env, "/sys/devices/virtual/block/" + name + "/md/");

    auto report = runner_of(host)->Run({"mdadm", "--misc", "--query", "--detail", "-Y", path});
    if (!report) {
        return Fail(Status::Plain("failed to get MD info"));
    }

    MD md;
    auto pairs = parseKeyValuePair(*report);
    auto take = [&pairs](const char* key, std::string& field) {
        if (auto it = pairs.find(key); it != pairs.end()) {
            field = it->second;
        }
    };
    take("MD_LEVEL", md.Level);
    take("MD_UUID", md.UUID);
    take("MD_NAME", md.Name);
    take("MD_METADATA", md.Metadata);
    if (auto it = pairs.find("MD_DEVICES"); it != pairs.end()) {
        md.NrDevices = parse_decimal<int>(it->second).value_or(0);
    }

    // The kernel's member limit; a garbled report must not make us walk billions of slots.
    constexpr int k_max_md_devices = 4096;
    for (int slot = 0; slot < std::min(md.NrDevices, k_max_md_devices); ++slot) {
        const std::string member_dir = md_dir + "rd" + std::to_string(slot);
        std::error_code ec;
        std::string target = fs::read_symlink(member_dir, ec).string();
        auto dash = target.find('-');
        if (ec || dash == std::string::npos) {
            md.Devices[slot] = "";
            continue;
        }
        std::string device = "/dev/" + target.substr(dash + 1);
        md.Devices[slot] = device;
        std::string whole = trimPartitionSuffix(device);
        md.DeviceState[whole] = read_or_empty(member_dir + "/state");
        auto recovery = readfile(member_dir + "/recovery_start");
        if (!recovery || *recovery != "none") {
            md.DeviceState[whole] = "rebuild";
        }
    }

    derive_array_state(md, read_or_empty(md_dir + "array_state"), read_or_empty(md_dir + "degraded"),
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
    md.Capacity = *sectors * 512;
    return md;
}

Result<MD> GetMDInfoByUUID(const std::string& uuid, const Host& host) {
    std::error_code ec;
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
    std::sort(names.begin(), names.end());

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
