// Drive groups and the virtual drives carved from them.

#include <fmt/format.h>

#include <algorithm>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::Err;
using detail::InitTypeName;
using detail::JoinInts;

// Manages drive groups built from unconfigured physical drives and the virtual drives allocated
// inside them. create_dg checks the RAID layout and the drives, sizes every member to the smallest
// usable drive, takes the lowest free ID and puts the members online. delete_dgs undoes this once
// a group holds no VDs. create_vd carves block ranges out of a group's free space, and delete_vds
// removes VDs unless they are exported or being checked. The list and describe calls return views
// that carry the group's computed state; create_dg, edit_dg and delete_dgs finish by calling
// refresh.
Result<Dg> Model::create_dg(RaidMode mode, const std::vector<uint32_t>& pd_ids, InitType init_type,
                            const std::string& name) {
    const size_t n = pd_ids.size();
    std::string mode_name = RaidModeName(mode);
    switch (mode) {
        case RaidMode::raid0:
            if (n < 2) {
                return zqoutput::Fail(
                    Err(k_grpc_invalid_argument, fmt::format("RAID0 needs at least 2 drives; {} given", n)));
            }
            break;
        case RaidMode::raid1:
            if (n != 2) {
                return zqoutput::Fail(
                    Err(k_grpc_invalid_argument, fmt::format("RAID1 needs exactly 2 drives; {} given", n)));
            }
            break;
        case RaidMode::raid10:
            if (n < 4 || n % 2 != 0) {
                return zqoutput::Fail(
                    Err(k_grpc_invalid_argument,
                        fmt::format("RAID10 needs an even number of drives, at least 4; {} given", n)));
            }
            break;
        case RaidMode::raid5:
            if (n < 3) {
                return zqoutput::Fail(
                    Err(k_grpc_invalid_argument, fmt::format("RAID5 needs at least 3 drives; {} given", n)));
            }
            break;
        case RaidMode::raid6:
            if (n < 4) {
                return zqoutput::Fail(
                    Err(k_grpc_invalid_argument, fmt::format("RAID6 needs at least 4 drives; {} given", n)));
            }
            break;
        default:
            return zqoutput::Fail(
                Err(k_grpc_invalid_argument, fmt::format("Unsupported RAID mode {}", static_cast<int>(mode))));
    }
    // init_type is accepted by number, for values 0 to 3.
    if (static_cast<int>(init_type) < 0 || static_cast<int>(init_type) > 3) {
        return zqoutput::Fail(
            Err(k_grpc_invalid_argument, fmt::format("Unknown initialisation type {}", static_cast<int>(init_type))));
    }
    std::set<uint32_t> seen;
    uint64_t member_blocks = std::numeric_limits<uint64_t>::max();
    // Every check runs before anything changes, so a failed call alters no drive. Each drive must
    // be listed once, exist, belong to no group, not be a spare and be UNCONFIGURED_GOOD.
    for (uint32_t id : pd_ids) {
        if (!seen.insert(id).second) {
            return zqoutput::Fail(Err(k_grpc_invalid_argument, fmt::format("PD{} is listed twice", id)));
        }
        auto it = m_state.pds.find(static_cast<int>(id));
        if (id >= static_cast<uint32_t>(k_max_pds) || it == m_state.pds.end()) {
            return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("PD{} does not exist", id)));
        }
        const Pd& pd = it->second;
        if (pd.dg_id >= 0) {
            return zqoutput::Fail(
                Err(k_grpc_failed_precondition, fmt::format("PD{} already belongs to DG{}", id, pd.dg_id)));
        }
        if (pd.is_spare()) {
            return zqoutput::Fail(Err(k_grpc_failed_precondition,
                                      fmt::format("PD{} is a hot spare; set its hotspare to none first", id)));
        }
        if (pd.state != PdState::unconfigured_good) {
            return zqoutput::Fail(Err(k_grpc_failed_precondition,
                                      fmt::format("PD{} is {}, not UNCONFIGURED_GOOD", id, PdStateName(pd.state))));
        }
        // Each member contributes only the smallest usable size among the listed drives.
        member_blocks = std::min(member_blocks, usable_blocks(pd));
    }
    // Members are used in whole 1 MiB stripes.
    member_blocks -= member_blocks % 256;
    if (member_blocks == 0) {
        return zqoutput::Fail(Err(k_grpc_failed_precondition, "The drives are too small for a drive group"));
    }
    // Takes the lowest unused ID, so IDs freed by delete_dgs are reused.
    int dg_id = 0;
    while (dg_id < k_max_dgs && m_state.dgs.count(dg_id)) {
        ++dg_id;
    }
    if (dg_id >= k_max_dgs) {
        return zqoutput::Fail(Err(k_grpc_resource_exhausted, fmt::format("All {} DG IDs are in use", k_max_dgs)));
    }
    uint64_t data_drives = 0;
    // Capacity is member_blocks times the number of drives that hold data; the default branch is
    // RAID6, which gives two drives to parity. Example: RAID5 on 4 drives of 768 blocks gives 3 ×
    // 768 = 2304 blocks.
    switch (mode) {
        case RaidMode::raid0:
            data_drives = n;
            break;
        case RaidMode::raid1:
            data_drives = 1;
            break;
        case RaidMode::raid10:
            data_drives = n / 2;
            break;
        case RaidMode::raid5:
            data_drives = n - 1;
            break;
        default:
            data_drives = n - 2;
            break;
    }
    Dg dg;
    dg.id = dg_id;
    dg.name = name.empty() ? fmt::format("DG{}", dg_id) : name;
    dg.mode = mode;
    dg.member_blocks = member_blocks;
    dg.block_num = member_blocks * data_drives;
    dg.init_type = init_type;
    // force_clean is the only type that starts without initialising.
    dg.initializing = init_type != InitType::force_clean;
    dg.uuid = new_uuid();
    for (uint32_t id : pd_ids) {
        dg.members.push_back(static_cast<int>(id));
    }
    std::vector<int> members = dg.members;
    m_state.dgs[dg_id] = dg;
    for (int id : members) {
        Pd& pd = m_state.pds.at(id);
        pd.dg_id = dg_id;
        set_pd_state(pd, PdState::online);
    }
    // Records the new group's starting state as the last reported state.
    m_reported_dg_state[dg_id] = compute_dg_state(m_state.dgs.at(dg_id));
    log_event(EventCode::dg_created,
              {{"dg_id", std::to_string(dg_id)}, {"mode", mode_name}, {"pd_ids", JoinInts(members, ",")}});
    if (dg.initializing) {
        log_event(EventCode::dg_init_started,
                  {{"dg_id", std::to_string(dg_id)}, {"init_type", InitTypeName(init_type)}});
    }
    // The returned group is read again after refresh, so it shows whatever state refresh left.
    refresh();
    return m_state.dgs.at(dg_id);
}

// Applies one named attribute. Every accepted change is logged and followed by refresh, and a
// rejected value leaves the group unchanged.
Status Model::edit_dg(int dg_id, const std::string& attr, const std::string& val) {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id));
    }
    Dg& dg = it->second;
    if (attr == "rebuild_speed") {
        if (val == "low") {
            dg.speed = RebuildSpeed::low;
        } else if (val == "normal") {
            dg.speed = RebuildSpeed::normal;
        } else if (val == "high") {
            dg.speed = RebuildSpeed::high;
        } else {
            return Err(k_grpc_invalid_argument,
                       fmt::format("Invalid rebuild_speed value: {} (expects low, normal or high)", val));
        }
    } else if (attr == "locating") {
        if (val != "start" && val != "stop") {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid locating value: {} (expects start or stop)", val));
        }
        // Locating is set on each member drive that still exists.
        for (int id : dg.members) {
            auto pd = m_state.pds.find(id);
            if (pd != m_state.pds.end()) {
                pd->second.locating = val == "start";
            }
        }
    } else if (attr == "rescue_mode" || attr == "readonly_mode") {
        if (val != "on" && val != "off") {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid {} value: {} (expects on or off)", attr, val));
        }
        (attr == "rescue_mode" ? dg.rescue : dg.readonly) = val == "on";
    } else if (attr == "marker") {
        if (val != "forced_online") {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid marker value: {} (expects forced_online)", val));
        }
        // forced_online brings every FAILED or OFFLINE member back online and fails if there is
        // none; MISSING members are left as they are.
        bool any = false;
        for (int id : dg.members) {
            auto pd = m_state.pds.find(id);
            if (pd != m_state.pds.end() &&
                (pd->second.state == PdState::failed || pd->second.state == PdState::offline)) {
                set_pd_state(pd->second, PdState::online);
                any = true;
            }
        }
        if (!any) {
            return Err(k_grpc_failed_precondition, fmt::format("DG{} has no FAILED or OFFLINE member", dg_id));
        }
    } else {
        return Err(
            k_grpc_invalid_argument,
            fmt::format("Unknown DG attribute: {} (expects rebuild_speed, locating, rescue_mode or marker)", attr));
    }
    log_event(EventCode::dg_attr_changed, {{"dg_id", std::to_string(dg_id)}, {"attr", attr}, {"value", val}});
    refresh();
    return {};
}

// all_dgs ignores ids. Otherwise any unknown ID fails the whole call, and the set drops duplicates
// and returns the views in ascending ID order.
Result<std::vector<DgView>> Model::list_dgs(const std::vector<int>& ids, bool all_dgs) const {
    std::vector<DgView> out;
    if (all_dgs) {
        for (const auto& [id, dg] : m_state.dgs) {
            out.push_back(make_dg_view(dg));
        }
        return out;
    }
    std::set<int> wanted;
    for (int id : ids) {
        if (!m_state.dgs.count(id)) {
            return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", id)));
        }
        wanted.insert(id);
    }
    for (int id : wanted) {
        out.push_back(make_dg_view(m_state.dgs.at(id)));
    }
    return out;
}

std::vector<int> Model::dg_ids() const {
    std::vector<int> ids;
    for (const auto& [id, dg] : m_state.dgs) {
        ids.push_back(id);
    }
    return ids;
}

Result<DgView> Model::describe_dg(int dg_id) const {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    return make_dg_view(it->second);
}

// Each ID is handled on its own: problems are collected in the returned list while the other
// groups are still deleted. refresh runs once, at the end.
std::vector<FailedId> Model::delete_dgs(const std::vector<uint32_t>& ids) {
    std::vector<FailedId> failed;
    for (uint32_t id : ids) {
        auto it = m_state.dgs.find(static_cast<int>(id));
        if (id >= static_cast<uint32_t>(k_max_dgs) || it == m_state.dgs.end()) {
            failed.push_back({id, Err(k_grpc_not_found, fmt::format("DG{} does not exist", id))});
            continue;
        }
        if (!it->second.vds.empty()) {
            failed.push_back(
                {id, Err(k_grpc_failed_precondition,
                         fmt::format("DG{} still holds {} VD(s); delete them first", id, it->second.vds.size()))});
            continue;
        }
        // Deleting a group releases each member drive and removes the group from every spare's
        // list, logging when a drive is left with no group to spare. It also drops the group's
        // recorded consistency check result.
        for (int member : it->second.members) {
            auto pd = m_state.pds.find(member);
            if (pd != m_state.pds.end()) {
                detach_member(pd->second);
            }
        }
        for (auto& [pd_id, pd] : m_state.pds) {
            auto pos = std::find(pd.spare_dgs.begin(), pd.spare_dgs.end(), static_cast<int>(id));
            if (pos != pd.spare_dgs.end()) {
                pd.spare_dgs.erase(pos);
                if (!pd.is_spare()) {
                    log_event(EventCode::pd_hotspare_cleared, {{"pd_id", std::to_string(pd_id)}});
                }
            }
        }
        m_state.cc.dg_cc_error.erase(id);
        m_state.dgs.erase(it);
        log_event(EventCode::dg_deleted, {{"dg_id", std::to_string(id)}});
    }
    refresh();
    return failed;
}

Result<Vd> Model::create_vd(int dg_id, uint64_t size_bytes, bool all_size, const std::string& name,
                            const std::string& description) {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    Dg& dg = it->second;
    DgState s = compute_dg_state(dg);
    // Degraded groups can still take a VD; only failed and offline groups are refused.
    if (s == DgState::failed || s == DgState::offline) {
        return zqoutput::Fail(Err(k_grpc_failed_precondition,
                                  fmt::format("DG{} is {}; no VD can be created on it", dg_id, DgStateName(s))));
    }
    // The lowest unused VD ID within this group is taken.
    int vd_id = 0;
    while (vd_id < k_max_vds_per_dg && dg.vds.count(vd_id)) {
        ++vd_id;
    }
    if (vd_id >= k_max_vds_per_dg) {
        return zqoutput::Fail(
            Err(k_grpc_resource_exhausted, fmt::format("DG{} already holds {} VDs", dg_id, k_max_vds_per_dg)));
    }
    // free_ranges yields (offset, length) pairs in blocks. Because the comparison is strict,
    // largest keeps the first of the longest ranges.
    auto ranges = free_ranges(dg);
    uint64_t total_free = 0;
    std::pair<uint64_t, uint64_t> largest{0, 0};
    for (const auto& r : ranges) {
        total_free += r.second;
        if (r.second > largest.second) {
            largest = r;
        }
    }
    uint64_t offset = 0;
    uint64_t blocks = 0;
    // all_size takes the whole of the largest range.
    if (all_size) {
        if (largest.second == 0) {
            return zqoutput::Fail(Err(k_grpc_resource_exhausted, fmt::format("DG{} has no free space", dg_id)));
        }
        offset = largest.first;
        blocks = largest.second;
    } else {
        if (size_bytes == 0) {
            return zqoutput::Fail(Err(k_grpc_invalid_argument, "VD size must be greater than 0"));
        }
        // The size is rounded up to whole blocks, so one byte past a block boundary costs a full
        // extra block.
        blocks = size_bytes / k_block_size + (size_bytes % k_block_size ? 1 : 0);
        // Total free space is checked first, so the error can tell a full group from a fragmented
        // one; after that, the first range that is large enough is used.
        if (blocks > total_free) {
            return zqoutput::Fail(
                Err(k_grpc_resource_exhausted, fmt::format("DG{} has {} bytes free; {} bytes requested", dg_id,
                                                           total_free * k_block_size, size_bytes)));
        }
        bool found = false;
        for (const auto& r : ranges) {
            if (r.second >= blocks) {
                offset = r.first;
                found = true;
                break;
            }
        }
        if (!found) {
            return zqoutput::Fail(
                Err(k_grpc_resource_exhausted,
                    fmt::format("DG{} has no contiguous free range of {} bytes; the largest is {} bytes", dg_id,
                                size_bytes, largest.second * k_block_size)));
        }
    }
    Vd vd;
    vd.id = vd_id;
    vd.dg_id = dg_id;
    vd.uuid = new_uuid();
    vd.name = name.empty() ? fmt::format("DG{}VD{}", dg_id, vd_id) : name;
    vd.description = description;
    // The identifiers come from the uuid. The serial keeps its low 48 bits as 12 uppercase hex
    // digits, and the device path numbers namespaces from 1, so VD0 of DG2 is /dev/zvd2n1.
    vd.nqn = fmt::format("nqn.2023-06.com.orvexraid:vd:{:016x}", vd.uuid);
    vd.model = "OrvexRAID Virtual Drive";
    vd.serial = fmt::format("OVXVD{:012X}", vd.uuid & 0xFFFFFFFFFFFFULL);
    vd.fw_rev = m_options.version;
    vd.dev_path = fmt::format("/dev/zvd{}n{}", dg_id, vd_id + 1);
    vd.block_num = blocks;
    vd.block_offset = offset;
    dg.vds[vd_id] = vd;
    log_event(EventCode::vd_created, {{"vd_id", std::to_string(vd_id)},
                                      {"dg_id", std::to_string(dg_id)},
                                      {"size", std::to_string(blocks * k_block_size)},
                                      {"dev_path", vd.dev_path}});
    return vd;
}

// all turns off both filters, and an empty filter list also matches everything. vd_ids is matched
// against VD IDs in every selected group, and each view carries its group's computed state.
std::vector<VdView> Model::list_vds(const std::vector<int>& dg_ids, const std::vector<int>& vd_ids, bool all) const {
    std::vector<VdView> out;
    for (const auto& [dg_id, dg] : m_state.dgs) {
        if (!all && !dg_ids.empty() && std::find(dg_ids.begin(), dg_ids.end(), dg_id) == dg_ids.end()) {
            continue;
        }
        DgState s = compute_dg_state(dg);
        for (const auto& [vd_id, vd] : dg.vds) {
            if (!all && !vd_ids.empty() && std::find(vd_ids.begin(), vd_ids.end(), vd_id) == vd_ids.end()) {
                continue;
            }
            out.push_back({vd, s});
        }
    }
    return out;
}

Result<std::vector<int>> Model::vd_ids(int dg_id) const {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    std::vector<int> ids;
    for (const auto& [id, vd] : it->second.vds) {
        ids.push_back(id);
    }
    return ids;
}

Result<VdView> Model::describe_vd(int dg_id, int vd_id) const {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    auto vd = it->second.vds.find(vd_id);
    if (vd == it->second.vds.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("VD{} does not exist in DG{}", vd_id, dg_id)));
    }
    return VdView{vd->second, compute_dg_state(it->second)};
}

// Whether a check is running is read once for the group, before the loop. Without force, a VD that
// is exported or under a running check counts as busy; force deletes it anyway. Missing IDs are
// reported one by one, and the rest are still deleted.
Result<std::vector<FailedId>> Model::delete_vds(int dg_id, const std::vector<uint32_t>& ids, bool force) {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    Dg& dg = it->second;
    bool cc_running = make_dg_view(dg).cc_running;
    std::vector<FailedId> failed;
    for (uint32_t id : ids) {
        auto vd = dg.vds.find(static_cast<int>(id));
        if (vd == dg.vds.end()) {
            failed.push_back({id, Err(k_grpc_not_found, fmt::format("VD{} does not exist in DG{}", id, dg_id))});
            continue;
        }
        if (!force && (vd->second.exported || cc_running)) {
            failed.push_back({id, Err(k_grpc_failed_precondition,
                                      fmt::format("VD{} of DG{} is busy ({}); delete it with force", id, dg_id,
                                                  vd->second.exported ? "exported" : "consistency check running"))});
            continue;
        }
        dg.vds.erase(vd);
        log_event(EventCode::vd_deleted, {{"vd_id", std::to_string(id)}, {"dg_id", std::to_string(dg_id)}});
    }
    return failed;
}

}  // namespace zqdaemon
