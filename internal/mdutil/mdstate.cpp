/*
 * Turns kernel member states into state words for the physical drives and drive groups in the MD
 * configuration. GetPDState resolves a drive's NQN to its namespace path, then checks that path's
 * member state in each of the group's arrays. GetDGState calls GetPDState for each member and
 * combines the answers. A drive with no state of its own counts as not online.
 */
#include <algorithm>
#include <vector>

#include "internal/mdutil/helpers.h"
#include "internal/mdutil/mdutil.h"

namespace mdutil {

namespace {

// Words the kernel writes are mapped, as is "rebuild", which GetMDInfo sets itself; anything
// unrecognised is "UNKNOWN".
std::string member_state_word(const std::string& kernel_state) {
    if (kernel_state.empty()) {
        return "MISSING";
    }
    if (kernel_state == "spare") {
        return "HOTSPARE";
    }
    if (kernel_state == "faulty" || kernel_state == "blocked") {
        return "FAILED";
    }
    if (kernel_state == "in_sync" || kernel_state == "writemostly") {
        return "ONLINE";
    }
    if (kernel_state == "rebuild") {
        return "REBUILD";
    }
    return "UNKNOWN";
}

}  // namespace

std::string GetPDState(const zqapi::MDDriveGroup& dg, const std::string& nqn, const Host& host) {
    auto device = GetNvmeDevicePath(nqn, host);
    if (!device) {
        return "MISSING";
    }
    // Map order is unspecified; visiting by VD ID keeps the answer the same from run to run.
    std::vector<std::int32_t> vd_ids;
    vd_ids.reserve(dg.vds().size());
    for (const auto& [vd_id, vd] : dg.vds()) {
        vd_ids.push_back(vd_id);
    }
    std::sort(vd_ids.begin(), vd_ids.end());
    for (auto vd_id : vd_ids) {
        // If any one of the group's arrays cannot be described, the whole drive is "MISSING".
        auto md = GetMDInfoByUUID(dg.vds().at(vd_id).md_uuid(), host);
        if (!md) {
            return "MISSING";
        }
        auto member = md->DeviceState.find(*device);
        if (member == md->DeviceState.end()) {
            // The drive exists but is not a member of this array.
            return "OFFLINE";
        }
        std::string state = member_state_word(member->second);
        // The first non-"ONLINE" array in VD ID order decides; a group with no VDs gives "ONLINE".
        if (state != "ONLINE") {
            return state;
        }
    }
    return "ONLINE";
}

std::string GetDGState(const zqapi::MDDriveGroup& dg, const Host& host) {
    std::size_t not_online = 0;
    for (const auto& [pd_id, nqn] : dg.pds()) {
        // The stored NQN is trimmed before it is compared with the exact subsysnqn text.
        std::string state = GetPDState(dg, trim_space(nqn), host);
        // One rebuilding member makes the group "REBUILD", whatever the other members are.
        if (state == "REBUILD") {
            return "REBUILD";
        }
        if (state != "ONLINE") {
            ++not_online;
        }
    }
    if (not_online == 0) {
        return "OPTIMAL";
    }
    // With three members: one not online gives "DEGRADED", three give "OFFLINE"; a group with no
    // members is "OPTIMAL".
    return not_online < dg.pds().size() ? "DEGRADED" : "OFFLINE";
}

}  // namespace mdutil
