/*
 * Implements the shared drive-group helpers. It splits DG IDs at the MD threshold, turns daemon
 * mode and state numbers into text, looks up an MD array's state and device node on the host, and
 * formats describe sizes. The MD lookups read the host through mdutil and the by-id links, and
 * they need no daemon connection.
 */
#include "internal/subcmd/group_support.h"

#include <fmt/core.h>

#include <filesystem>
#include <system_error>

#include "internal/zqapi/enum_names.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/state.h"
#include "pkg/common/paths.h"
#include "zorqaapi_public.pb.h"

namespace subcmd::group {

DgIdSplit SplitDgIds(const std::vector<int32_t>& ids) {
    DgIdSplit split;
    for (int32_t id : ids) {
        (IsMDGroupId(id) ? split.md : split.daemon).push_back(id);
    }
    return split;
}

std::string ModeText(int32_t mode) {
    std::string_view name = zqapi::DriveGroupModeName(mode);
    // An unnamed enumeration value falls back to its decimal number instead of an empty string.
    return name.empty() ? std::to_string(mode) : zqoutput::TransformState(name);
}

std::string VDStateText(int32_t state) {
    std::string_view name = zqapi::DriveGroupStateName(state);
    return name.empty() ? std::to_string(state) : zqoutput::TransformState(name);
}

std::string MDVDStateText(const std::string& md_uuid, const mdutil::Host& host) {
    auto md = mdutil::GetMDInfoByUUID(md_uuid, host);
    if (!md) {
        // An array that cannot be found or read is reported as "OFFLINE" instead of as an error.
        return "OFFLINE";
    }
    if (md->State == "REBUILD") {
        // The progress uses two decimals, so a sync status of 37.254 prints "REBUILD (37.25%)".
        return fmt::format("{} ({:2.2f}%)", md->State, md->SyncStatus);
    }
    return md->State;
}

std::string MDVDDevicePath(const std::string& md_uuid, const mdutil::Host& host) {
    std::error_code ec;
    // The path is resolved under the host root from host.env, and a read failure returns an empty
    // path instead of throwing.
    auto target = std::filesystem::read_symlink(common::HostPath(host.env, "/dev/disk/by-id/md-uuid-" + md_uuid), ec);
    if (ec) {
        return {};
    }
    // Only the last part of the link target is kept, so "../../md127" becomes "/dev/md127".
    return "/dev/" + target.filename().string();
}

std::string SizeWithExactBytes(uint64_t bytes) {
    std::string text = zqoutput::SizeText(bytes);
    // Sizes below 1000 bytes are shown without the exact-byte suffix, since the size text already
    // gives the byte count.
    if (bytes >= 1000) {
        text += fmt::format(" ({} B)", bytes);
    }
    return text;
}

}  // namespace subcmd::group
