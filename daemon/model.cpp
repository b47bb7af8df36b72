// The model's core: construction, loading a stored state, and the lookups and derived
// views every subject shares.

#include "daemon/model.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::InitTypeName;
using detail::IsMemberLost;

namespace {

// Only trailing spaces are dropped, so a space-padded identifier compares equal to its bare form.
std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

// The default branch covers placeholder as well as normal.
std::string SpeedName(RebuildSpeed s) {
    switch (s) {
        case RebuildSpeed::low:
            return "low";
        case RebuildSpeed::high:
            return "high";
        case RebuildSpeed::extreme:
            return "extreme";
        default:
            return "normal";
    }
}

}  // namespace

std::string PdStateName(PdState s) {
    switch (s) {
        case PdState::unknown:
            return "UNKNOWN";
        case PdState::online:
            return "ONLINE";
        case PdState::failed:
            return "FAILED";
        case PdState::offline:
            return "OFFLINE";
        case PdState::rebuild:
            return "REBUILD";
        case PdState::missing:
            return "MISSING";
        case PdState::unconfigured_good:
            return "UNCONFIGURED_GOOD";
        case PdState::unconfigured_bad:
            return "UNCONFIGURED_BAD";
        case PdState::foreign:
            return "FOREIGN";
    }
    // Values outside the enumerators come out as their number; for example, 2 gives "2".
    return std::to_string(static_cast<int>(s));
}

std::string DgStateName(DgState s) {
    switch (s) {
        case DgState::unknown:
            return "UNKNOWN";
        case DgState::offline:
            return "OFFLINE";
        case DgState::optimal:
            return "OPTIMAL";
        case DgState::degraded:
            return "DEGRADED";
        case DgState::partially_degraded:
            return "PARTIALLY_DEGRADED";
        case DgState::recovery:
            return "RECOVERY";
        case DgState::failed:
            return "FAILED";
        case DgState::init:
            return "INIT";
        case DgState::resync:
            return "RESYNC";
        case DgState::rescue:
            return "RESCUE";
    }
    return std::to_string(static_cast<int>(s));
}

std::string RaidModeName(RaidMode m) {
    switch (m) {
        case RaidMode::raid0:
            return "RAID0";
        case RaidMode::raid1:
            return "RAID1";
        case RaidMode::raid10:
            return "RAID10";
        case RaidMode::raid5:
            return "RAID5";
        case RaidMode::raid6:
            return "RAID6";
        default:
            return "UNKNOWN";
    }
}

Model::Model(std::vector<Drive> inventory, const Clock& clock, ModelOptions options)
    : m_inventory(std::move(inventory)), m_clock(clock), m_options(std::move(options)) {
    m_last_advance_ms = m_clock.now_ms();
    m_cc_checked_until = m_last_advance_ms / 1000;
    // The seed comes from the clock, so models built at different milliseconds draw different
    // identities.
    m_uuid_seed = static_cast<uint64_t>(m_last_advance_ms) * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
    m_state.uuid_low = new_uuid();
    m_state.uuid_high = new_uuid();
}

uint64_t Model::new_uuid() {
    // splitmix64: unique enough for object identities, never 0.
    uint64_t z = (m_uuid_seed += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z == 0 ? 1 : z;
}

void Model::load_state(ModelState state) {
    m_state = std::move(state);
    // An all-zero pair counts as unset, and new_uuid never yields 0, so a drawn pair cannot look
    // unset.
    if (m_state.uuid_low == 0 && m_state.uuid_high == 0) {
        m_state.uuid_low = new_uuid();
        m_state.uuid_high = new_uuid();
    }
    // Drives that left the host while the daemon was down show as missing; drives
    // that came back take up their place again.
    for (auto& [id, pd] : m_state.pds) {
        // A state file edited by hand may name a DG that is not there: the PD is free.
        if (pd.dg_id >= 0 && m_state.dgs.count(pd.dg_id) == 0) {
            pd.dg_id = -1;
        }
        const Drive* drive = drive_of(pd);
        if (drive == nullptr && pd.state != PdState::missing) {
            pd.state = PdState::missing;
        } else if (drive != nullptr && pd.state == PdState::missing) {
            // A PD whose drive is back returns as offline when it still belongs to a DG, and as
            // unconfigured good when it is free.
            pd.state = pd.dg_id >= 0 ? PdState::offline : PdState::unconfigured_good;
        }
    }
    // Seeded with the states as loaded, so only changes after loading differ from it.
    m_reported_dg_state.clear();
    for (const auto& [id, dg] : m_state.dgs) {
        m_reported_dg_state[id] = compute_dg_state(dg);
    }
    // Both marks restart at now instead of being carried over, so later progress is measured from
    // this moment.
    m_last_advance_ms = m_clock.now_ms();
    m_cc_checked_until = now_s();
    refresh();
    // Cleared after refresh, so neither the load nor what refresh adjusted asks for a save by
    // itself.
    m_dirty = false;
}

// Read and clear: a second call with no change in between returns false.
bool Model::take_dirty() {
    bool d = m_dirty;
    m_dirty = false;
    return d;
}

// ---------------------------------------------------------------------------
// Lookups and derived values

const Drive* Model::drive_of(const Pd& pd) const {
    for (const Drive& d : m_inventory) {
        if (d.nqn == pd.guid) {
            return &d;
        }
    }
    return nullptr;
}

// dev matches either a drive path exactly or an NQN once trailing spaces are trimmed from both.
int Model::find_drive(const std::string& dev) const {
    const std::string wanted = TrimRight(dev);
    for (size_t i = 0; i < m_inventory.size(); ++i) {
        if (m_inventory[i].dev_path == dev || TrimRight(m_inventory[i].nqn) == wanted) {
            return static_cast<int>(i);
        }
    }
    // "/dev/nvme3" names the controller: take its namespace when it has exactly one.
    if (dev.rfind("/dev/nvme", 0) == 0) {
        int found = -1;
        int count = 0;
        for (size_t i = 0; i < m_inventory.size(); ++i) {
            const std::string& p = m_inventory[i].dev_path;
            // Example: "/dev/nvme3" matches "/dev/nvme3n1". It does not match "/dev/nvme30n1",
            // where the character after the prefix is '0', or "/dev/nvme3n1p2", where a non-digit
            // follows the n.
            if (p.size() > dev.size() + 1 && p.compare(0, dev.size(), dev) == 0 && p[dev.size()] == 'n' &&
                std::all_of(p.begin() + static_cast<long>(dev.size()) + 1, p.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                found = static_cast<int>(i);
                ++count;
            }
        }
        // Two or more namespaces make the controller name ambiguous, so it resolves to nothing.
        if (count == 1) {
            return found;
        }
    }
    return -1;
}

const Pd* Model::pd_by_guid(const std::string& guid) const {
    for (const auto& [id, pd] : m_state.pds) {
        if (pd.guid == guid) {
            return &pd;
        }
    }
    return nullptr;
}

uint64_t Model::usable_blocks(const Pd& pd) const {
    const Drive* d = drive_of(pd);
    if (d == nullptr) {
        return 0;
    }
    // Example: a 1 GiB drive (1073741824 bytes) minus the 67108864-byte reserve leaves 1006632960
    // bytes, which is 245760 blocks.
    uint64_t aligned = d->capacity & ~(k_block_size - 1);
    if (aligned <= k_metadata_reserve) {
        return 0;
    }
    uint64_t bytes = aligned - k_metadata_reserve;
    // A restriction can only shrink the usable size; one at or above the space left is ignored.
    if (pd.restricted_bytes > 0 && pd.restricted_bytes < bytes) {
        bytes = pd.restricted_bytes;
    }
    return bytes / k_block_size;
}

DgState Model::compute_dg_state(const Dg& dg) const {
    if (dg.members.empty()) {
        return DgState::failed;
    }
    // One flag per member in member order; the flags are read only to pair members for RAID10.
    std::vector<bool> out_of_sync;
    int lost = 0;
    int rebuilding = 0;
    for (int id : dg.members) {
        auto it = m_state.pds.find(id);
        // A member ID with no PD behind it counts as missing.
        PdState s = it == m_state.pds.end() ? PdState::missing : it->second.state;
        bool bad = IsMemberLost(s);
        lost += bad ? 1 : 0;
        rebuilding += s == PdState::rebuild ? 1 : 0;
        out_of_sync.push_back(bad || s == PdState::rebuild);
    }
    int unsynced = lost + rebuilding;
    bool failed = false;
    switch (dg.mode) {
        case RaidMode::raid0:
            failed = unsynced > 0;
            break;
        case RaidMode::raid1:
        case RaidMode::raid5:
            failed = unsynced > 1;
            break;
        case RaidMode::raid6:
            failed = unsynced > 2;
            break;
        case RaidMode::raid10:
            // Members pair as (0,1), (2,3) and so on, and the group fails only when both halves of
            // some pair are out of sync. Example: [online, missing, rebuild, online] has one per
            // pair, so it is not failed, and with a rebuild running it reports recovery. An odd
            // last member is never checked.
            for (size_t i = 0; i + 1 < out_of_sync.size(); i += 2) {
                failed = failed || (out_of_sync[i] && out_of_sync[i + 1]);
            }
            break;
        default:
            failed = true;
            break;
    }
    if (failed) {
        // Rescue mode changes only the name of a failed state.
        return dg.rescue ? DgState::rescue : DgState::failed;
    }
    if (rebuilding > 0) {
        return DgState::recovery;
    }
    if (lost > 0) {
        // A RAID6 group with exactly one lost member and nothing rebuilding reports partially
        // degraded; two lost members report degraded.
        return dg.mode == RaidMode::raid6 && lost == 1 ? DgState::partially_degraded : DgState::degraded;
    }
    if (dg.initializing) {
        return DgState::init;
    }
    return DgState::optimal;
}

// Only recovery and init count as work; a degraded group with nothing rebuilding has none.
bool Model::has_work(const Dg& dg) const {
    DgState s = compute_dg_state(dg);
    if (s == DgState::failed || s == DgState::rescue) {
        return false;
    }
    if (s == DgState::recovery) {
        return true;
    }
    return s == DgState::init;
}

// Picks the queued DG with the lowest work_seq that still has work, so work runs on one DG at a
// time in queue order; returns -1 when there is none.
int Model::active_work_dg() const {
    int best = -1;
    uint64_t best_seq = std::numeric_limits<uint64_t>::max();
    for (const auto& [id, dg] : m_state.dgs) {
        if (dg.work_seq != 0 && dg.work_seq < best_seq && has_work(dg)) {
            best = id;
            best_seq = dg.work_seq;
        }
    }
    return best;
}

// Also busy while a CC task is running, even when no DG work is queued.
bool Model::busy() const { return active_work_dg() >= 0 || (m_state.cc.task && m_state.cc.task->running); }

void Model::queue_work(Dg& dg) {
    // A DG keeps its first queue position; queuing it again does not move it back.
    if (dg.work_seq == 0) {
        dg.work_seq = ++m_state.work_counter;
    }
}

double Model::blocks_per_ms(RebuildSpeed speed) const {
    double factor = 1.0;
    switch (speed) {
        case RebuildSpeed::low:
            factor = 0.25;
            break;
        case RebuildSpeed::high:
            factor = 4.0;
            break;
        case RebuildSpeed::extreme:
            factor = 8.0;
            break;
        default:
            break;
    }
    // Example: the default 96e9 bytes/s at normal speed gives 96e9 / 4096 / 1000 ≈ 23437.5 blocks
    // per ms, and low speed gives a quarter of that.
    return m_options.sync_rate_bytes_per_s * factor / static_cast<double>(k_block_size) / 1000.0;
}

// Gaps between VDs within the DG's capacity, as (offset, length) in blocks. Example: block_num 100
// with VDs at (10,20) and (50,10) gives (0,10), (30,20) and (60,40). Taking the larger end keeps
// overlapping VDs from reopening a gap.
std::vector<std::pair<uint64_t, uint64_t>> Model::free_ranges(const Dg& dg) const {
    std::vector<std::pair<uint64_t, uint64_t>> used;
    for (const auto& [id, vd] : dg.vds) {
        used.emplace_back(vd.block_offset, vd.block_num);
    }
    std::sort(used.begin(), used.end());
    std::vector<std::pair<uint64_t, uint64_t>> free;
    uint64_t pos = 0;
    for (const auto& [off, len] : used) {
        if (off > pos) {
            free.emplace_back(pos, off - pos);
        }
        pos = std::max(pos, off + len);
    }
    if (pos < dg.block_num) {
        free.emplace_back(pos, dg.block_num - pos);
    }
    return free;
}

PdView Model::make_pd_view(const Pd& pd) const {
    PdView v;
    v.pd = pd;
    if (const Drive* d = drive_of(pd)) {
        v.drive = *d;
        // Sectors come from the restriction or the raw capacity, without subtracting the metadata
        // reserve that usable_blocks does.
        v.sector_num = (pd.restricted_bytes > 0 ? pd.restricted_bytes : d->capacity) / 512;
    }
    v.rebuilding_dg_id = active_work_dg();
    if (pd.dg_id >= 0) {
        auto it = m_state.dgs.find(pd.dg_id);
        if (it != m_state.dgs.end()) {
            v.dg_state = compute_dg_state(it->second);
            if (pd.state == PdState::rebuild) {
                // A rebuilding PD ends its rebuild at the DG's per-member size.
                v.rebuild_end_pos = it->second.member_blocks;
            }
        }
    }
    if (pd.global_spare) {
        v.hotspare_text = "global";
    } else if (!pd.spare_dgs.empty()) {
        for (size_t i = 0; i < pd.spare_dgs.size(); ++i) {
            // Example: spare_dgs {0, 2} gives "DG0,DG2".
            v.hotspare_text += (i ? ",DG" : "DG") + std::to_string(pd.spare_dgs[i]);
        }
    }
    return v;
}

DgView Model::make_dg_view(const Dg& dg) const {
    DgView v;
    v.dg = dg;
    v.state = compute_dg_state(dg);
    for (const auto& [id, vd] : dg.vds) {
        v.used_blocks += vd.block_num;
    }
    // Clamped at 0 when the VDs claim more than the capacity.
    v.free_blocks = dg.block_num > v.used_blocks ? dg.block_num - v.used_blocks : 0;
    v.rebuilding_dg_id = active_work_dg();
    v.sync_end_pos = dg.member_blocks;
    const auto& task = m_state.cc.task;
    // cur_idx is checked against the sub-task list before it is used as an index.
    if (task && task->running && task->cur_idx >= 0 && static_cast<size_t>(task->cur_idx) < task->sub_tasks.size()) {
        const CcSubTask& sub = task->sub_tasks[static_cast<size_t>(task->cur_idx)];
        v.cc_running = static_cast<int>(sub.dg_id) == dg.id && !sub.aborted;
    }
    auto err = m_state.cc.dg_cc_error.find(static_cast<uint32_t>(dg.id));
    v.cc_error = err != m_state.cc.dg_cc_error.end() && err->second;
    v.free_ranges = free_ranges(dg);
    // An empty member list reports not locating; otherwise every member needs an existing PD that
    // is locating.
    bool all_locating = !dg.members.empty();
    for (int id : dg.members) {
        auto it = m_state.pds.find(id);
        all_locating = all_locating && it != m_state.pds.end() && it->second.locating;
    }
    v.attrs["rebuild_speed"] = SpeedName(dg.speed);
    v.attrs["init_type"] = InitTypeName(dg.init_type);
    v.attrs["locating"] = all_locating ? "true" : "false";
    v.attrs["rescue_mode"] = dg.rescue ? "on" : "off";
    v.attrs["readonly_mode"] = dg.readonly ? "on" : "off";
    v.attrs["name"] = dg.name;
    return v;
}

TestCounters Model::test_counters() const {
    TestCounters c;
    // Values saturate at INT32_MAX instead of wrapping when narrowed to 32 bits.
    auto clamp = [](uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); };
    c.total_cpu = clamp(m_requests);
    // Processed blocks are reported in units of 256.
    c.total_gpu = clamp(m_blocks_processed / 256);
    c.inflight_gpu = busy() ? 1 : 0;
    return c;
}

}  // namespace zqdaemon
