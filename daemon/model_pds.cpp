// Drives and physical drives: create, list, describe, delete, edit and replace.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::Err;

namespace {

bool ParseIntStrict(const std::string& text, int& out) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    out = std::stoi(text);
    return true;
}

}  // namespace

std::vector<DriveView> Model::drives() const {
    std::vector<DriveView> out;
    for (const Drive& d : m_inventory) {
        out.push_back({d, pd_by_guid(d.nqn) != nullptr});
    }
    return out;
}

// Handles each requested device on its own and appends exactly one outcome per entry of devs, in
// request order, whether it failed or succeeded. A failure for one device never stops the others.
// refresh() runs once after the loop, even when every device failed.
std::vector<PdCreateOutcome> Model::create_pds(const std::vector<std::string>& devs, uint64_t restricted_size,
                                               bool dblfwd, const std::map<std::string, Status>& injected) {
    std::vector<PdCreateOutcome> out;
    for (const std::string& dev : devs) {
        PdCreateOutcome o;
        o.reqname = dev;
        // Records the status, logs pd_create_failed with the status message as the reason, and
        // appends the outcome. Each call site must `continue` right after it, so that the outcome
        // is not also filled in as a success.
        auto fail = [&](Status s) {
            o.status = std::move(s);
            log_event(EventCode::pd_create_failed, {{"dev", dev}, {"reason", o.status.message()}});
            out.push_back(o);
        };
        // Injected statuses are matched on the exact requested name and checked first. They win
        // even over a device that is not in the inventory.
        if (auto inj = injected.find(dev); inj != injected.end()) {
            fail(inj->second);
            continue;
        }
        int idx = find_drive(dev);
        if (idx < 0) {
            fail(Err(k_grpc_not_found, fmt::format("Device {} not found", dev)));
            continue;
        }
        const Drive& drive = m_inventory[static_cast<size_t>(idx)];
        if (const Pd* existing = pd_by_guid(drive.nqn)) {
            fail(Err(k_grpc_already_exists, fmt::format("Device {} is already PD{}", dev, existing->id)));
            continue;
        }
        // A restricted_size of 0 means no restriction, so both size checks are skipped and
        // restricted_bytes is stored as 0.
        if (restricted_size > 0) {
            // The mask rounds the capacity down to a whole number of blocks; this only works when
            // k_block_size is a power of two. For example, with 4096-byte blocks a capacity of
            // 1,000,000 becomes 999,424, and then k_metadata_reserve is taken off.
            uint64_t usable = (drive.capacity & ~(k_block_size - 1)) - k_metadata_reserve;
            if (restricted_size < k_min_restricted_size) {
                fail(Err(k_grpc_invalid_argument, fmt::format("Restricted size {} is below the minimum of {} bytes",
                                                              restricted_size, k_min_restricted_size)));
                continue;
            }
            if (restricted_size > usable) {
                fail(Err(k_grpc_invalid_argument, fmt::format("Restricted size {} exceeds the usable {} bytes of {}",
                                                              restricted_size, usable, dev)));
                continue;
            }
        }
        // Picks the lowest free ID. With IDs {0, 1, 3} in use, this gives 2. If all IDs from 0 to
        // k_max_pds-1 are taken, it reports resource exhaustion.
        int id = 0;
        while (id < k_max_pds && m_state.pds.count(id)) {
            ++id;
        }
        if (id >= k_max_pds) {
            fail(Err(k_grpc_resource_exhausted, fmt::format("All {} PD IDs are in use", k_max_pds)));
            continue;
        }
        // The new PD starts unconfigured_good with a fresh uuid. The outcome returns the same id,
        // guid and uuid that are stored.
        Pd pd;
        pd.id = id;
        pd.guid = drive.nqn;
        pd.state = PdState::unconfigured_good;
        pd.dblfwd = dblfwd;
        pd.restricted_bytes = restricted_size;
        pd.uuid = new_uuid();
        m_state.pds[id] = pd;
        o.pd_id = id;
        o.guid = pd.guid;
        o.uuid = pd.uuid;
        log_event(EventCode::pd_created,
                  {{"pd_id", std::to_string(id)}, {"dev_path", drive.dev_path}, {"guid", drive.nqn}});
        out.push_back(o);
    }
    refresh();
    return out;
}

// A negative dg_id means no DG filter. free_only keeps only PDs whose dg_id is negative. The two
// filters are combined, so a valid dg_id together with free_only always yields an empty list. An
// unknown non-negative dg_id is an error, not an empty list.
Result<std::vector<PdView>> Model::list_pds(int dg_id, bool free_only) const {
    if (dg_id >= 0 && !m_state.dgs.count(dg_id)) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    std::vector<PdView> out;
    for (const auto& [id, pd] : m_state.pds) {
        if ((dg_id >= 0 && pd.dg_id != dg_id) || (free_only && pd.dg_id >= 0)) {
            continue;
        }
        out.push_back(make_pd_view(pd));
    }
    return out;
}

// Returns every PD ID in the container's iteration order, with no filtering.
std::vector<int> Model::pd_ids() const {
    std::vector<int> ids;
    for (const auto& [id, pd] : m_state.pds) {
        ids.push_back(id);
    }
    return ids;
}

Result<PdView> Model::describe_pd(int pd_id) const {
    auto it = m_state.pds.find(pd_id);
    if (it == m_state.pds.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("PD{} does not exist", pd_id)));
    }
    return make_pd_view(it->second);
}

// Deletes what it can and returns only the failures; an empty result means every ID was deleted.
// An ID listed twice is reported as not found the second time, because the first pass already
// erased it.
std::vector<FailedId> Model::delete_pds(const std::vector<uint32_t>& ids) {
    std::vector<FailedId> failed;
    for (uint32_t id : ids) {
        auto it = m_state.pds.find(static_cast<int>(id));
        // The k_max_pds bound rejects large uint32 values before anything uses the entry. Such
        // values could turn negative when cast to int.
        if (id >= static_cast<uint32_t>(k_max_pds) || it == m_state.pds.end()) {
            failed.push_back({id, Err(k_grpc_not_found, fmt::format("PD{} does not exist", id))});
            continue;
        }
        // Members of a DG are refused; only PDs in no DG can be removed.
        if (it->second.dg_id >= 0) {
            failed.push_back({id, Err(k_grpc_failed_precondition,
                                      fmt::format("PD{} belongs to DG{}; delete the DG or replace the PD first", id,
                                                  it->second.dg_id))});
            continue;
        }
        // The event is logged before erase because it reads the guid from the entry being removed.
        log_event(EventCode::pd_deleted, {{"pd_id", std::to_string(id)}, {"guid", it->second.guid}});
        m_state.pds.erase(it);
    }
    refresh();
    return failed;
}

// attr selects one of three edits, and val is checked against that attr's allowed values. Every
// error returns before mark_dirty() and refresh(), so a rejected edit leaves the PD unchanged. An
// accepted edit that changes nothing still marks the state dirty.
Status Model::edit_pd(int pd_id, const std::string& attr, const std::string& val) {
    auto it = m_state.pds.find(pd_id);
    if (it == m_state.pds.end()) {
        return Err(k_grpc_not_found, fmt::format("PD{} does not exist", pd_id));
    }
    Pd& pd = it->second;
    // The state name is captured before any change, so error messages show the state the PD was
    // in.
    const std::string state = PdStateName(pd.state);
    if (attr == "marker") {
        if (val == "offline") {
            if (pd.dg_id < 0 || pd.state != PdState::online) {
                return Err(k_grpc_failed_precondition,
                           fmt::format("PD{} is {}; only an ONLINE member of a DG can be taken offline", pd_id, state));
            }
            set_pd_state(pd, PdState::offline);
        } else if (val == "online") {
            if (pd.dg_id < 0 || (pd.state != PdState::offline && pd.state != PdState::failed)) {
                return Err(k_grpc_failed_precondition,
                           fmt::format("PD{} is {}; only an OFFLINE or FAILED member of a DG can be brought online",
                                       pd_id, state));
            }
            set_pd_state(pd, PdState::online);
        } else if (val == "bad") {
            // A DG member that is online, rebuilding or offline becomes failed, and its rebuild
            // position is reset. A free unconfigured_good PD becomes unconfigured_bad, and it
            // first loses any hot-spare role. Every other combination is refused.
            if (pd.dg_id >= 0 &&
                (pd.state == PdState::online || pd.state == PdState::rebuild || pd.state == PdState::offline)) {
                pd.rebuild_pos = 0;
                set_pd_state(pd, PdState::failed);
            } else if (pd.dg_id < 0 && pd.state == PdState::unconfigured_good) {
                if (pd.is_spare()) {
                    pd.global_spare = false;
                    pd.spare_dgs.clear();
                    log_event(EventCode::pd_hotspare_cleared, {{"pd_id", std::to_string(pd_id)}});
                }
                set_pd_state(pd, PdState::unconfigured_bad);
            } else {
                return Err(k_grpc_failed_precondition,
                           fmt::format("PD{} is {}; it cannot be marked bad", pd_id, state));
            }
        } else if (val == "good") {
            // Only unconfigured_bad can be marked good. A member in the failed state must use
            // "online" instead.
            if (pd.state != PdState::unconfigured_bad) {
                return Err(k_grpc_failed_precondition,
                           fmt::format("PD{} is {}; only an UNCONFIGURED_BAD PD can be marked good", pd_id, state));
            }
            set_pd_state(pd, PdState::unconfigured_good);
        } else {
            return Err(k_grpc_invalid_argument,
                       fmt::format("Invalid marker value: {} (expects offline, online, bad or good)", val));
        }
    } else if (attr == "hotspare") {
        // "none" clears both spare forms. It logs only when the PD actually was a spare.
        if (val == "none") {
            if (pd.is_spare()) {
                pd.global_spare = false;
                pd.spare_dgs.clear();
                log_event(EventCode::pd_hotspare_cleared, {{"pd_id", std::to_string(pd_id)}});
            }
        } else {
            // "global" leaves dgs empty. Any other value is read as comma-separated DG IDs: each
            // must parse and exist, duplicates are dropped, and the list is sorted. For example,
            // "3,1,3" becomes [1, 3]. A trailing comma yields an empty item, which ParseIntStrict
            // rejects, so "1," is invalid.
            std::vector<int> dgs;
            if (val != "global") {
                size_t start = 0;
                while (start <= val.size()) {
                    size_t comma = val.find(',', start);
                    std::string item =
                        val.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                    int dg = 0;
                    if (!ParseIntStrict(item, dg)) {
                        return Err(k_grpc_invalid_argument,
                                   fmt::format("Invalid hotspare value: {} (expects none, global or DG IDs)", val));
                    }
                    if (!m_state.dgs.count(dg)) {
                        return Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg));
                    }
                    if (std::find(dgs.begin(), dgs.end(), dg) == dgs.end()) {
                        dgs.push_back(dg);
                    }
                    if (comma == std::string::npos) {
                        break;
                    }
                    start = comma + 1;
                }
                std::sort(dgs.begin(), dgs.end());
            }
            // Eligibility is checked only after the value has parsed. A malformed value therefore
            // reports invalid argument even for an ineligible PD.
            if (pd.dg_id >= 0 || pd.state != PdState::unconfigured_good) {
                return Err(k_grpc_failed_precondition,
                           fmt::format("PD{} is {}{}; only an UNCONFIGURED_GOOD PD in no DG can be a hot spare", pd_id,
                                       state, pd.dg_id >= 0 ? fmt::format(" in DG{}", pd.dg_id) : ""));
            }
            for (int dg : dgs) {
                // Size is checked here only against dedicated DGs. A global spare passes without a
                // check, and refresh() compares sizes when it picks a spare.
                if (usable_blocks(pd) < m_state.dgs.at(dg).member_blocks) {
                    return Err(k_grpc_failed_precondition,
                               fmt::format("PD{} is too small to stand in for a member of DG{}", pd_id, dg));
                }
            }
            // An empty list after parsing means a global spare; a non-empty list means dedicated
            // spares only.
            pd.global_spare = dgs.empty();
            pd.spare_dgs = dgs;
            log_event(EventCode::pd_hotspare_set,
                      {{"pd_id", std::to_string(pd_id)}, {"hotspare", make_pd_view(pd).hotspare_text}});
        }
    } else if (attr == "locating") {
        if (val != "start" && val != "stop") {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid locating value: {} (expects start or stop)", val));
        }
        // The locate event is logged only when the flag actually changes.
        bool on = val == "start";
        if (pd.locating != on) {
            pd.locating = on;
            log_event(on ? EventCode::pd_locate_started : EventCode::pd_locate_stopped,
                      {{"pd_id", std::to_string(pd_id)}});
        }
    } else {
        return Err(k_grpc_invalid_argument,
                   fmt::format("Unknown PD attribute: {} (expects marker, hotspare or locating)", attr));
    }
    mark_dirty();
    refresh();
    return {};
}

// Checks run in this order: the old PD must be a DG member; the DG must not be failed, in rescue
// or initialising; the old PD must not be rebuilding; the new device must be in the inventory. If
// the new device is already a PD, it must be a different PD, free of any DG, and
// unconfigured_good. Only then does it create a PD for a new device if needed and hand the slot to
// start_rebuild.
Status Model::replace_pd(int old_pd_id, const std::string& new_dev) {
    auto it = m_state.pds.find(old_pd_id);
    if (it == m_state.pds.end()) {
        return Err(k_grpc_not_found, fmt::format("PD{} does not exist", old_pd_id));
    }
    Pd& old = it->second;
    if (old.dg_id < 0) {
        return Err(k_grpc_failed_precondition,
                   fmt::format("PD{} belongs to no DG; there is nothing to rebuild", old_pd_id));
    }
    // at() expects the member's dg_id to name an existing DG.
    Dg& dg = m_state.dgs.at(old.dg_id);
    DgState dg_state = compute_dg_state(dg);
    if (dg_state == DgState::failed || dg_state == DgState::rescue) {
        return Err(k_grpc_failed_precondition, fmt::format("DG{} has failed and cannot be rebuilt", dg.id));
    }
    if (dg.initializing) {
        return Err(
            k_grpc_failed_precondition,
            fmt::format("DG{} is initialising; replace PD{} when initialisation has finished", dg.id, old_pd_id));
    }
    if (old.state == PdState::rebuild) {
        return Err(k_grpc_failed_precondition, fmt::format("PD{} is being rebuilt", old_pd_id));
    }
    int idx = find_drive(new_dev);
    if (idx < 0) {
        return Err(k_grpc_not_found, fmt::format("Device {} not found", new_dev));
    }
    const Drive& drive = m_inventory[static_cast<size_t>(idx)];
    const Pd* existing = pd_by_guid(drive.nqn);
    if (existing != nullptr) {
        if (existing->id == old_pd_id) {
            return Err(k_grpc_invalid_argument, fmt::format("Device {} is PD{} itself", new_dev, old_pd_id));
        }
        if (existing->dg_id >= 0) {
            return Err(k_grpc_failed_precondition,
                       fmt::format("Device {} is PD{}, which belongs to DG{}", new_dev, existing->id, existing->dg_id));
        }
        if (existing->state != PdState::unconfigured_good) {
            return Err(k_grpc_failed_precondition, fmt::format("Device {} is PD{}, which is {}", new_dev, existing->id,
                                                               PdStateName(existing->state)));
        }
    }
    // Taking an in-sync member out must not cost the DG its data.
    {
        // Tries the swap by treating the old member as rebuilding, which makes it out of sync, and
        // asks whether the DG would then fail. The saved state is put back before any return, so
        // this check changes nothing.
        PdState saved = old.state;
        old.state = PdState::rebuild;
        DgState after = compute_dg_state(dg);
        old.state = saved;
        if (after == DgState::failed) {
            return Err(
                k_grpc_failed_precondition,
                fmt::format("Replacing PD{} now would fail DG{}; replace its failed members first", old_pd_id, dg.id));
        }
    }
    // The size is checked on a copy before anything is committed. For a device that is not yet a
    // PD, the copy is a fresh Pd carrying only the drive's guid.
    Pd candidate;
    if (existing != nullptr) {
        candidate = *existing;
    } else {
        candidate.guid = drive.nqn;
    }
    if (usable_blocks(candidate) < dg.member_blocks) {
        // The message gives bytes as blocks times k_block_size. For example, with 4096-byte
        // blocks, 1000 blocks are reported as 4,096,000 bytes.
        return Err(k_grpc_failed_precondition,
                   fmt::format("Device {} is too small: {} bytes needed, {} available", new_dev,
                               dg.member_blocks * k_block_size, usable_blocks(candidate) * k_block_size));
    }
    Pd* newcomer = nullptr;
    if (existing != nullptr) {
        newcomer = &m_state.pds.at(existing->id);
    } else {
        // Uses the same lowest-free-ID scan as create_pds. Running out of IDs here is the last
        // failure that can leave the model untouched.
        int id = 0;
        while (id < k_max_pds && m_state.pds.count(id)) {
            ++id;
        }
        if (id >= k_max_pds) {
            return Err(k_grpc_resource_exhausted, fmt::format("All {} PD IDs are in use", k_max_pds));
        }
        candidate.id = id;
        candidate.state = PdState::unconfigured_good;
        candidate.uuid = new_uuid();
        m_state.pds[id] = candidate;
        newcomer = &m_state.pds.at(id);
        log_event(EventCode::pd_created,
                  {{"pd_id", std::to_string(id)}, {"dev_path", drive.dev_path}, {"guid", drive.nqn}});
    }
    // The slot is the old PD's position in the member list. start_rebuild puts the newcomer in
    // that same position.
    auto slot = static_cast<size_t>(std::find(dg.members.begin(), dg.members.end(), old_pd_id) - dg.members.begin());
    log_event(EventCode::pd_replaced, {{"old_pd_id", std::to_string(old_pd_id)},
                                       {"pd_id", std::to_string(newcomer->id)},
                                       {"dg_id", std::to_string(dg.id)}});
    // start_rebuild detaches the old PD, drops any spare role of the newcomer, sets it rebuilding
    // from block 0 and queues the work.
    start_rebuild(dg, slot, *newcomer, "replacement");
    refresh();
    return {};
}

}  // namespace zqdaemon
