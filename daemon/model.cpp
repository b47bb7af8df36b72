#include "daemon/model.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace zqdaemon {

namespace {

Status Err(int code, std::string message) { return {code, std::move(message)}; }

std::string JoinInts(const std::vector<int>& ids, const char* sep) {
    std::string out;
    for (size_t i = 0; i < ids.size(); ++i) {
        out += (i ? sep : "") + std::to_string(ids[i]);
    }
    return out;
}

std::string JoinU32(const std::vector<uint32_t>& ids) {
    std::vector<int> v(ids.begin(), ids.end());
    return JoinInts(v, ",");
}

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') {
        s.pop_back();
    }
    return s;
}

bool IsMemberLost(PdState s) {
    return s == PdState::failed || s == PdState::offline || s == PdState::missing;
}

Severity PdStateSeverity(PdState s) {
    switch (s) {
        case PdState::failed: return Severity::error;
        case PdState::offline:
        case PdState::missing:
        case PdState::unconfigured_bad: return Severity::warn;
        default: return Severity::info;
    }
}

Severity DgStateSeverity(DgState s) {
    switch (s) {
        case DgState::failed: return Severity::critical;
        case DgState::degraded:
        case DgState::partially_degraded:
        case DgState::offline:
        case DgState::rescue: return Severity::warn;
        default: return Severity::info;
    }
}

int64_t AddMonthsUtc(int64_t epoch, int months) {
    std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    tm.tm_mon += months;
    return static_cast<int64_t>(timegm(&tm));
}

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

std::string PdStateName(PdState s) {
    switch (s) {
        case PdState::unknown: return "UNKNOWN";
        case PdState::online: return "ONLINE";
        case PdState::failed: return "FAILED";
        case PdState::offline: return "OFFLINE";
        case PdState::rebuild: return "REBUILD";
        case PdState::missing: return "MISSING";
        case PdState::unconfigured_good: return "UNCONFIGURED_GOOD";
        case PdState::unconfigured_bad: return "UNCONFIGURED_BAD";
        case PdState::foreign: return "FOREIGN";
    }
    return std::to_string(static_cast<int>(s));
}

std::string DgStateName(DgState s) {
    switch (s) {
        case DgState::unknown: return "UNKNOWN";
        case DgState::offline: return "OFFLINE";
        case DgState::optimal: return "OPTIMAL";
        case DgState::degraded: return "DEGRADED";
        case DgState::partially_degraded: return "PARTIALLY_DEGRADED";
        case DgState::recovery: return "RECOVERY";
        case DgState::failed: return "FAILED";
        case DgState::init: return "INIT";
        case DgState::resync: return "RESYNC";
        case DgState::rescue: return "RESCUE";
    }
    return std::to_string(static_cast<int>(s));
}

std::string RaidModeName(RaidMode m) {
    switch (m) {
        case RaidMode::raid0: return "RAID0";
        case RaidMode::raid1: return "RAID1";
        case RaidMode::raid10: return "RAID10";
        case RaidMode::raid5: return "RAID5";
        case RaidMode::raid6: return "RAID6";
        default: return "UNKNOWN";
    }
}

namespace {

std::string CcModeName(CcMode m) {
    static const char* k_names[] = {"off", "continuously", "hourly", "daily", "weekly", "monthly"};
    int i = static_cast<int>(m);
    return i >= 0 && i <= 5 ? k_names[i] : std::to_string(i);
}

std::string CcPolicyName(CcPolicy p) {
    switch (p) {
        case CcPolicy::stop_on_error: return "stop_on_error";
        case CcPolicy::auto_fix: return "auto_fix";
        default: return "none";
    }
}

std::string InitTypeName(InitType t) {
    switch (t) {
        case InitType::background: return "background";
        case InitType::foreground: return "foreground";
        case InitType::force_clean: return "force_clean";
        default: return "default";
    }
}

std::string SpeedName(RebuildSpeed s) {
    switch (s) {
        case RebuildSpeed::low: return "low";
        case RebuildSpeed::high: return "high";
        case RebuildSpeed::extreme: return "extreme";
        default: return "normal";
    }
}

}  // namespace

Model::Model(std::vector<Drive> inventory, const Clock& clock, ModelOptions options)
    : m_inventory(std::move(inventory)), m_clock(clock), m_options(std::move(options)) {
    m_last_advance_ms = m_clock.now_ms();
    m_cc_checked_until = m_last_advance_ms / 1000;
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
            pd.state = pd.dg_id >= 0 ? PdState::offline : PdState::unconfigured_good;
        }
    }
    m_reported_dg_state.clear();
    for (const auto& [id, dg] : m_state.dgs) {
        m_reported_dg_state[id] = compute_dg_state(dg);
    }
    m_last_advance_ms = m_clock.now_ms();
    m_cc_checked_until = now_s();
    refresh();
    m_dirty = false;
}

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
            if (p.size() > dev.size() + 1 && p.compare(0, dev.size(), dev) == 0 && p[dev.size()] == 'n' &&
                std::all_of(p.begin() + static_cast<long>(dev.size()) + 1, p.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                found = static_cast<int>(i);
                ++count;
            }
        }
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
    uint64_t aligned = d->capacity & ~(k_block_size - 1);
    if (aligned <= k_metadata_reserve) {
        return 0;
    }
    uint64_t bytes = aligned - k_metadata_reserve;
    if (pd.restricted_bytes > 0 && pd.restricted_bytes < bytes) {
        bytes = pd.restricted_bytes;
    }
    return bytes / k_block_size;
}

DgState Model::compute_dg_state(const Dg& dg) const {
    if (dg.members.empty()) {
        return DgState::failed;
    }
    std::vector<bool> out_of_sync;
    int lost = 0;
    int rebuilding = 0;
    for (int id : dg.members) {
        auto it = m_state.pds.find(id);
        PdState s = it == m_state.pds.end() ? PdState::missing : it->second.state;
        bool bad = IsMemberLost(s);
        lost += bad ? 1 : 0;
        rebuilding += s == PdState::rebuild ? 1 : 0;
        out_of_sync.push_back(bad || s == PdState::rebuild);
    }
    int unsynced = lost + rebuilding;
    bool failed = false;
    switch (dg.mode) {
        case RaidMode::raid0: failed = unsynced > 0; break;
        case RaidMode::raid1:
        case RaidMode::raid5: failed = unsynced > 1; break;
        case RaidMode::raid6: failed = unsynced > 2; break;
        case RaidMode::raid10:
            for (size_t i = 0; i + 1 < out_of_sync.size(); i += 2) {
                failed = failed || (out_of_sync[i] && out_of_sync[i + 1]);
            }
            break;
        default: failed = true; break;
    }
    if (failed) {
        return dg.rescue ? DgState::rescue : DgState::failed;
    }
    if (rebuilding > 0) {
        return DgState::recovery;
    }
    if (lost > 0) {
        return dg.mode == RaidMode::raid6 && lost == 1 ? DgState::partially_degraded : DgState::degraded;
    }
    if (dg.initializing) {
        return DgState::init;
    }
    return DgState::optimal;
}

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

bool Model::busy() const {
    return active_work_dg() >= 0 || (m_state.cc.task && m_state.cc.task->running);
}

void Model::queue_work(Dg& dg) {
    if (dg.work_seq == 0) {
        dg.work_seq = ++m_state.work_counter;
    }
}

double Model::blocks_per_ms(RebuildSpeed speed) const {
    double factor = 1.0;
    switch (speed) {
        case RebuildSpeed::low: factor = 0.25; break;
        case RebuildSpeed::high: factor = 4.0; break;
        case RebuildSpeed::extreme: factor = 8.0; break;
        default: break;
    }
    return m_options.sync_rate_bytes_per_s * factor / static_cast<double>(k_block_size) / 1000.0;
}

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
        v.sector_num = (pd.restricted_bytes > 0 ? pd.restricted_bytes : d->capacity) / 512;
    }
    v.rebuilding_dg_id = active_work_dg();
    if (pd.dg_id >= 0) {
        auto it = m_state.dgs.find(pd.dg_id);
        if (it != m_state.dgs.end()) {
            v.dg_state = compute_dg_state(it->second);
            if (pd.state == PdState::rebuild) {
                v.rebuild_end_pos = it->second.member_blocks;
            }
        }
    }
    if (pd.global_spare) {
        v.hotspare_text = "global";
    } else if (!pd.spare_dgs.empty()) {
        for (size_t i = 0; i < pd.spare_dgs.size(); ++i) {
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
    v.free_blocks = dg.block_num > v.used_blocks ? dg.block_num - v.used_blocks : 0;
    v.rebuilding_dg_id = active_work_dg();
    v.sync_end_pos = dg.member_blocks;
    const auto& task = m_state.cc.task;
    if (task && task->running && task->cur_idx >= 0 && static_cast<size_t>(task->cur_idx) < task->sub_tasks.size()) {
        const CcSubTask& sub = task->sub_tasks[static_cast<size_t>(task->cur_idx)];
        v.cc_running = static_cast<int>(sub.dg_id) == dg.id && !sub.aborted;
    }
    auto err = m_state.cc.dg_cc_error.find(static_cast<uint32_t>(dg.id));
    v.cc_error = err != m_state.cc.dg_cc_error.end() && err->second;
    v.free_ranges = free_ranges(dg);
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

// ---------------------------------------------------------------------------
// Events and state bookkeeping

void Model::log_event(EventCode code, std::map<std::string, std::string> keys, std::optional<Severity> severity) {
    Event e;
    e.id = m_state.next_event_id++;
    e.epoch = static_cast<uint64_t>(now_s());
    e.event_type = static_cast<uint64_t>(code);
    e.message_version = 1;
    e.keys = std::move(keys);
    if (severity) {
        e.severity = *severity;
    } else {
        e.severity = Severity::info;
        for (const CatalogEntry& c : EventCatalog()) {
            if (c.code == code) {
                std::string word = c.severity;
                e.severity = word == "WARNING" ? Severity::warn
                             : word == "ERROR" ? Severity::error
                             : word == "CRITICAL" ? Severity::critical
                             : word == "FATAL" ? Severity::fatal
                                               : Severity::info;
            }
        }
    }
    m_state.events.push_back(std::move(e));
    // Trimmed in batches so that the stored log is rewritten rarely.
    if (m_state.events.size() > m_options.max_events + m_options.max_events / 10) {
        m_state.events.erase(m_state.events.begin(),
                             m_state.events.begin() + static_cast<long>(m_state.events.size() - m_options.max_events));
    }
    mark_dirty();
}

void Model::set_pd_state(Pd& pd, PdState s) {
    if (pd.state == s) {
        return;
    }
    PdState old = pd.state;
    pd.state = s;
    log_event(EventCode::pd_state_changed,
              {{"pd_id", std::to_string(pd.id)}, {"old_state", PdStateName(old)}, {"new_state", PdStateName(s)}},
              PdStateSeverity(s));
}

void Model::detach_member(Pd& pd) {
    pd.dg_id = -1;
    pd.rebuild_pos = 0;
    switch (pd.state) {
        case PdState::failed: set_pd_state(pd, PdState::unconfigured_bad); break;
        case PdState::missing: break;
        default: set_pd_state(pd, PdState::unconfigured_good); break;
    }
}

void Model::start_rebuild(Dg& dg, size_t slot, Pd& newcomer, const std::string& reason) {
    auto old = m_state.pds.find(dg.members[slot]);
    if (old != m_state.pds.end() && old->second.id != newcomer.id) {
        detach_member(old->second);
    }
    if (newcomer.is_spare()) {
        newcomer.global_spare = false;
        newcomer.spare_dgs.clear();
        log_event(EventCode::pd_hotspare_cleared, {{"pd_id", std::to_string(newcomer.id)}});
    }
    dg.members[slot] = newcomer.id;
    newcomer.dg_id = dg.id;
    newcomer.rebuild_pos = 0;
    set_pd_state(newcomer, PdState::rebuild);
    log_event(EventCode::pd_rebuild_started,
              {{"pd_id", std::to_string(newcomer.id)}, {"dg_id", std::to_string(dg.id)}, {"reason", reason}});
    queue_work(dg);
    mark_dirty();
}

void Model::refresh() {
    // Hot spares take the place of lost members of DGs that can still be rebuilt.
    for (auto& [dg_id, dg] : m_state.dgs) {
        for (size_t slot = 0; slot < dg.members.size(); ++slot) {
            DgState s = compute_dg_state(dg);
            if (s == DgState::failed || s == DgState::rescue) {
                break;
            }
            auto member = m_state.pds.find(dg.members[slot]);
            if (member != m_state.pds.end() && !IsMemberLost(member->second.state)) {
                continue;
            }
            Pd* chosen = nullptr;
            for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
                for (auto& [pd_id, pd] : m_state.pds) {
                    bool dedicated =
                        std::find(pd.spare_dgs.begin(), pd.spare_dgs.end(), dg_id) != pd.spare_dgs.end();
                    bool eligible = pass == 0 ? dedicated : pd.global_spare;
                    if (eligible && pd.dg_id < 0 && pd.state == PdState::unconfigured_good &&
                        usable_blocks(pd) >= dg.member_blocks) {
                        chosen = &pd;
                        break;
                    }
                }
            }
            if (chosen != nullptr) {
                start_rebuild(dg, slot, *chosen, "hot spare");
            }
        }
    }
    // Keep the work queue in step with what each DG needs.
    for (auto& [id, dg] : m_state.dgs) {
        if (has_work(dg)) {
            queue_work(dg);
        } else if (dg.work_seq != 0) {
            dg.work_seq = 0;
        }
    }
    // One event per DG state change.
    for (auto it = m_reported_dg_state.begin(); it != m_reported_dg_state.end();) {
        it = m_state.dgs.count(it->first) ? std::next(it) : m_reported_dg_state.erase(it);
    }
    for (const auto& [id, dg] : m_state.dgs) {
        DgState now = compute_dg_state(dg);
        auto it = m_reported_dg_state.find(id);
        if (it == m_reported_dg_state.end()) {
            m_reported_dg_state[id] = now;
        } else if (it->second != now) {
            log_event(EventCode::dg_state_changed,
                      {{"dg_id", std::to_string(id)}, {"old_state", DgStateName(it->second)},
                       {"new_state", DgStateName(now)}},
                      DgStateSeverity(now));
            it->second = now;
        }
    }
}

// ---------------------------------------------------------------------------
// Simulated time

void Model::advance() {
    int64_t now = m_clock.now_ms();
    int64_t dt = now - m_last_advance_ms;
    if (dt <= 0) {
        return;
    }
    m_last_advance_ms = now;
    progress_work(dt);
    progress_cc(dt);
    maybe_start_scheduled_cc();
}

void Model::progress_work(int64_t budget_ms) {
    double budget = static_cast<double>(budget_ms);
    while (budget > 0) {
        int id = active_work_dg();
        if (id < 0) {
            break;
        }
        Dg& dg = m_state.dgs.at(id);
        double rate = blocks_per_ms(dg.speed);
        if (rate <= 0) {
            break;
        }
        std::vector<Pd*> rebuilding;
        for (int pid : dg.members) {
            auto it = m_state.pds.find(pid);
            if (it != m_state.pds.end() && it->second.state == PdState::rebuild) {
                rebuilding.push_back(&it->second);
            }
        }
        uint64_t pos = 0;
        if (!rebuilding.empty()) {
            for (Pd* pd : rebuilding) {
                pos = std::max(pos, pd->rebuild_pos);
            }
        } else {
            pos = dg.sync_pos;
        }
        uint64_t remaining = dg.member_blocks > pos ? dg.member_blocks - pos : 0;
        double need = static_cast<double>(remaining) / rate;
        if (need <= budget) {
            budget -= need;
            m_blocks_processed += remaining;
            if (!rebuilding.empty()) {
                for (Pd* pd : rebuilding) {
                    pd->rebuild_pos = 0;
                    set_pd_state(*pd, PdState::online);
                    log_event(EventCode::pd_rebuild_completed,
                              {{"pd_id", std::to_string(pd->id)}, {"dg_id", std::to_string(dg.id)}});
                }
            } else {
                dg.initializing = false;
                dg.sync_pos = 0;
                log_event(EventCode::dg_init_completed, {{"dg_id", std::to_string(dg.id)}});
            }
            dg.work_seq = 0;
            refresh();
        } else {
            double step = budget * rate + m_work_carry;
            auto whole = static_cast<uint64_t>(step);
            m_work_carry = step - static_cast<double>(whole);
            whole = std::min(whole, remaining);
            m_blocks_processed += whole;
            if (!rebuilding.empty()) {
                for (Pd* pd : rebuilding) {
                    pd->rebuild_pos = std::min(dg.member_blocks, pd->rebuild_pos + whole);
                }
            } else {
                dg.sync_pos += whole;
            }
            budget = 0;
        }
    }
}

bool Model::cc_eligible(const Dg& dg) const {
    return dg.mode != RaidMode::raid0 && compute_dg_state(dg) == DgState::optimal;
}

void Model::progress_cc(int64_t budget_ms) {
    double budget = static_cast<double>(budget_ms);
    double rate = blocks_per_ms(RebuildSpeed::normal);
    while (budget > 0 && m_state.cc.task && m_state.cc.task->running && rate > 0) {
        CcTask& task = *m_state.cc.task;
        if (task.cur_idx < 0 || static_cast<size_t>(task.cur_idx) >= task.sub_tasks.size()) {
            finish_cc_task(false);
            break;
        }
        CcSubTask& sub = task.sub_tasks[static_cast<size_t>(task.cur_idx)];
        auto dg = m_state.dgs.find(static_cast<int>(sub.dg_id));
        if (sub.started_epoch == 0) {
            sub.started_epoch = now_s();
            mark_dirty();
        }
        if (dg == m_state.dgs.end() || dg->second.uuid != sub.dg_uuid || !cc_eligible(dg->second)) {
            sub.aborted = true;
            sub.end_epoch = now_s();
            ++task.cur_idx;
            mark_dirty();
            continue;
        }
        uint64_t remaining = sub.end_pos > sub.cur_pos ? sub.end_pos - sub.cur_pos : 0;
        double need = static_cast<double>(remaining) / rate;
        if (need <= budget) {
            budget -= need;
            sub.cur_pos = sub.end_pos;
            sub.end_epoch = now_s();
            m_state.cc.dg_cc_error[sub.dg_id] = sub.errors > 0;
            log_event(EventCode::cc_dg_completed,
                      {{"dg_id", std::to_string(sub.dg_id)}, {"errors", std::to_string(sub.errors)}});
            ++task.cur_idx;
            if (static_cast<size_t>(task.cur_idx) >= task.sub_tasks.size()) {
                task.cur_idx = static_cast<int>(task.sub_tasks.size()) - 1;
                finish_cc_task(false);
            }
        } else {
            double step = budget * rate + m_cc_carry;
            auto whole = static_cast<uint64_t>(step);
            m_cc_carry = step - static_cast<double>(whole);
            sub.cur_pos = std::min(sub.end_pos, sub.cur_pos + whole);
            budget = 0;
        }
    }
}

void Model::finish_cc_task(bool stopped) {
    CcTask& task = *m_state.cc.task;
    task.running = false;
    task.end_epoch = now_s();
    if (stopped) {
        for (size_t i = static_cast<size_t>(std::max(task.cur_idx, 0)); i < task.sub_tasks.size(); ++i) {
            CcSubTask& sub = task.sub_tasks[i];
            if (sub.end_epoch == 0) {
                sub.aborted = true;
                sub.end_epoch = sub.started_epoch != 0 ? task.end_epoch : 0;
            }
        }
        log_event(EventCode::cc_task_stopped, {});
    } else {
        log_event(EventCode::cc_task_completed, {});
    }
    mark_dirty();
}

int64_t Model::next_schedule_epoch() const { return schedule_at_or_after(now_s()); }

int64_t Model::schedule_at_or_after(int64_t now) const {
    const CcConfig& cc = m_state.cc;
    switch (cc.mode) {
        case CcMode::off: return 0;
        case CcMode::continuously: {
            // A continuous check starts again a minute after the previous one ended.
            if (cc.task && cc.task->running) {
                return 0;
            }
            if (cc.task && cc.task->end_epoch > 0) {
                return std::max(now, cc.task->end_epoch + 60);
            }
            return now;
        }
        default: break;
    }
    auto base = static_cast<int64_t>(cc.base_epoch);
    if (base >= now) {
        return base;
    }
    if (cc.mode == CcMode::monthly) {
        int months = 0;
        int64_t t = base;
        while (t < now && months < 12 * 1000) {
            t = AddMonthsUtc(base, ++months);
        }
        return t;
    }
    int64_t period = cc.mode == CcMode::hourly ? 3600 : cc.mode == CcMode::daily ? 86400 : 7 * 86400;
    int64_t k = (now - base + period - 1) / period;
    return base + k * period;
}

void Model::maybe_start_scheduled_cc() {
    const CcConfig& cc = m_state.cc;
    if (cc.mode == CcMode::off || (cc.task && cc.task->running)) {
        return;
    }
    int64_t now = now_s();
    // A timed run is due when its start fell in the time since the last look; runs
    // missed while the daemon was down are skipped.
    int64_t next = schedule_at_or_after(cc.mode == CcMode::continuously ? now : m_cc_checked_until + 1);
    m_cc_checked_until = std::max(m_cc_checked_until, now);
    if (next == 0 || next > now) {
        return;
    }
    std::vector<uint32_t> ids;
    for (const auto& [id, dg] : m_state.dgs) {
        bool excluded = std::find(cc.excluded.begin(), cc.excluded.end(), static_cast<uint32_t>(id)) !=
                        cc.excluded.end();
        if (!excluded && cc_eligible(dg)) {
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    if (!ids.empty()) {
        (void)start_cc_task(ids, cc.policy, false);
    }
}

// ---------------------------------------------------------------------------
// Drives and PDs

std::vector<DriveView> Model::drives() const {
    std::vector<DriveView> out;
    for (const Drive& d : m_inventory) {
        out.push_back({d, pd_by_guid(d.nqn) != nullptr});
    }
    return out;
}

std::vector<PdCreateOutcome> Model::create_pds(const std::vector<std::string>& devs, uint64_t restricted_size,
                                               bool dblfwd, const std::map<std::string, Status>& injected) {
    std::vector<PdCreateOutcome> out;
    for (const std::string& dev : devs) {
        PdCreateOutcome o;
        o.reqname = dev;
        auto fail = [&](Status s) {
            o.status = std::move(s);
            log_event(EventCode::pd_create_failed, {{"dev", dev}, {"reason", o.status.message()}});
            out.push_back(o);
        };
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
        if (restricted_size > 0) {
            uint64_t usable = (drive.capacity & ~(k_block_size - 1)) - k_metadata_reserve;
            if (restricted_size < k_min_restricted_size) {
                fail(Err(k_grpc_invalid_argument,
                         fmt::format("Restricted size {} is below the minimum of {} bytes", restricted_size,
                                     k_min_restricted_size)));
                continue;
            }
            if (restricted_size > usable) {
                fail(Err(k_grpc_invalid_argument,
                         fmt::format("Restricted size {} exceeds the usable {} bytes of {}", restricted_size, usable,
                                     dev)));
                continue;
            }
        }
        int id = 0;
        while (id < k_max_pds && m_state.pds.count(id)) {
            ++id;
        }
        if (id >= k_max_pds) {
            fail(Err(k_grpc_resource_exhausted, fmt::format("All {} PD IDs are in use", k_max_pds)));
            continue;
        }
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

std::vector<FailedId> Model::delete_pds(const std::vector<uint32_t>& ids) {
    std::vector<FailedId> failed;
    for (uint32_t id : ids) {
        auto it = m_state.pds.find(static_cast<int>(id));
        if (id >= static_cast<uint32_t>(k_max_pds) || it == m_state.pds.end()) {
            failed.push_back({id, Err(k_grpc_not_found, fmt::format("PD{} does not exist", id))});
            continue;
        }
        if (it->second.dg_id >= 0) {
            failed.push_back({id, Err(k_grpc_failed_precondition,
                                      fmt::format("PD{} belongs to DG{}; delete the DG or replace the PD first", id,
                                                  it->second.dg_id))});
            continue;
        }
        log_event(EventCode::pd_deleted, {{"pd_id", std::to_string(id)}, {"guid", it->second.guid}});
        m_state.pds.erase(it);
    }
    refresh();
    return failed;
}

Status Model::edit_pd(int pd_id, const std::string& attr, const std::string& val) {
    auto it = m_state.pds.find(pd_id);
    if (it == m_state.pds.end()) {
        return Err(k_grpc_not_found, fmt::format("PD{} does not exist", pd_id));
    }
    Pd& pd = it->second;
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
            if (pd.dg_id >= 0 && (pd.state == PdState::online || pd.state == PdState::rebuild ||
                                  pd.state == PdState::offline)) {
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
                return Err(k_grpc_failed_precondition, fmt::format("PD{} is {}; it cannot be marked bad", pd_id, state));
            }
        } else if (val == "good") {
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
        if (val == "none") {
            if (pd.is_spare()) {
                pd.global_spare = false;
                pd.spare_dgs.clear();
                log_event(EventCode::pd_hotspare_cleared, {{"pd_id", std::to_string(pd_id)}});
            }
        } else {
            std::vector<int> dgs;
            if (val != "global") {
                size_t start = 0;
                while (start <= val.size()) {
                    size_t comma = val.find(',', start);
                    std::string item = val.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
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
            if (pd.dg_id >= 0 || pd.state != PdState::unconfigured_good) {
                return Err(k_grpc_failed_precondition,
                           fmt::format("PD{} is {}{}; only an UNCONFIGURED_GOOD PD in no DG can be a hot spare", pd_id,
                                       state, pd.dg_id >= 0 ? fmt::format(" in DG{}", pd.dg_id) : ""));
            }
            for (int dg : dgs) {
                if (usable_blocks(pd) < m_state.dgs.at(dg).member_blocks) {
                    return Err(k_grpc_failed_precondition,
                               fmt::format("PD{} is too small to stand in for a member of DG{}", pd_id, dg));
                }
            }
            pd.global_spare = dgs.empty();
            pd.spare_dgs = dgs;
            log_event(EventCode::pd_hotspare_set,
                      {{"pd_id", std::to_string(pd_id)}, {"hotspare", make_pd_view(pd).hotspare_text}});
        }
    } else if (attr == "locating") {
        if (val != "start" && val != "stop") {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid locating value: {} (expects start or stop)", val));
        }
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

Status Model::replace_pd(int old_pd_id, const std::string& new_dev) {
    auto it = m_state.pds.find(old_pd_id);
    if (it == m_state.pds.end()) {
        return Err(k_grpc_not_found, fmt::format("PD{} does not exist", old_pd_id));
    }
    Pd& old = it->second;
    if (old.dg_id < 0) {
        return Err(k_grpc_failed_precondition, fmt::format("PD{} belongs to no DG; there is nothing to rebuild", old_pd_id));
    }
    Dg& dg = m_state.dgs.at(old.dg_id);
    DgState dg_state = compute_dg_state(dg);
    if (dg_state == DgState::failed || dg_state == DgState::rescue) {
        return Err(k_grpc_failed_precondition, fmt::format("DG{} has failed and cannot be rebuilt", dg.id));
    }
    if (dg.initializing) {
        return Err(k_grpc_failed_precondition,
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
            return Err(k_grpc_failed_precondition,
                       fmt::format("Device {} is PD{}, which is {}", new_dev, existing->id,
                                   PdStateName(existing->state)));
        }
    }
    // Taking an in-sync member out must not cost the DG its data.
    {
        PdState saved = old.state;
        old.state = PdState::rebuild;
        DgState after = compute_dg_state(dg);
        old.state = saved;
        if (after == DgState::failed) {
            return Err(k_grpc_failed_precondition,
                       fmt::format("Replacing PD{} now would fail DG{}; replace its failed members first", old_pd_id,
                                   dg.id));
        }
    }
    Pd candidate;
    if (existing != nullptr) {
        candidate = *existing;
    } else {
        candidate.guid = drive.nqn;
    }
    if (usable_blocks(candidate) < dg.member_blocks) {
        return Err(k_grpc_failed_precondition,
                   fmt::format("Device {} is too small: {} bytes needed, {} available", new_dev,
                               dg.member_blocks * k_block_size, usable_blocks(candidate) * k_block_size));
    }
    Pd* newcomer = nullptr;
    if (existing != nullptr) {
        newcomer = &m_state.pds.at(existing->id);
    } else {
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
    auto slot = static_cast<size_t>(std::find(dg.members.begin(), dg.members.end(), old_pd_id) - dg.members.begin());
    log_event(EventCode::pd_replaced, {{"old_pd_id", std::to_string(old_pd_id)},
                                       {"pd_id", std::to_string(newcomer->id)},
                                       {"dg_id", std::to_string(dg.id)}});
    start_rebuild(dg, slot, *newcomer, "replacement");
    refresh();
    return {};
}

// ---------------------------------------------------------------------------
// Drive groups

Result<Dg> Model::create_dg(RaidMode mode, const std::vector<uint32_t>& pd_ids, InitType init_type,
                            const std::string& name) {
    const size_t n = pd_ids.size();
    std::string mode_name = RaidModeName(mode);
    switch (mode) {
        case RaidMode::raid0:
            if (n < 2) {
                return zqoutput::Fail(Err(k_grpc_invalid_argument, fmt::format("RAID0 needs at least 2 drives; {} given", n)));
            }
            break;
        case RaidMode::raid1:
            if (n != 2) {
                return zqoutput::Fail(Err(k_grpc_invalid_argument, fmt::format("RAID1 needs exactly 2 drives; {} given", n)));
            }
            break;
        case RaidMode::raid10:
            if (n < 4 || n % 2 != 0) {
                return zqoutput::Fail(Err(k_grpc_invalid_argument,
                                          fmt::format("RAID10 needs an even number of drives, at least 4; {} given", n)));
            }
            break;
        case RaidMode::raid5:
            if (n < 3) {
                return zqoutput::Fail(Err(k_grpc_invalid_argument, fmt::format("RAID5 needs at least 3 drives; {} given", n)));
            }
            break;
        case RaidMode::raid6:
            if (n < 4) {
                return zqoutput::Fail(Err(k_grpc_invalid_argument, fmt::format("RAID6 needs at least 4 drives; {} given", n)));
            }
            break;
        default:
            return zqoutput::Fail(Err(k_grpc_invalid_argument,
                                      fmt::format("Unsupported RAID mode {}", static_cast<int>(mode))));
    }
    if (static_cast<int>(init_type) < 0 || static_cast<int>(init_type) > 3) {
        return zqoutput::Fail(Err(k_grpc_invalid_argument,
                                  fmt::format("Unknown initialisation type {}", static_cast<int>(init_type))));
    }
    std::set<uint32_t> seen;
    uint64_t member_blocks = std::numeric_limits<uint64_t>::max();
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
            return zqoutput::Fail(
                Err(k_grpc_failed_precondition, fmt::format("PD{} is a hot spare; set its hotspare to none first", id)));
        }
        if (pd.state != PdState::unconfigured_good) {
            return zqoutput::Fail(Err(k_grpc_failed_precondition,
                                      fmt::format("PD{} is {}, not UNCONFIGURED_GOOD", id, PdStateName(pd.state))));
        }
        member_blocks = std::min(member_blocks, usable_blocks(pd));
    }
    // Members are used in whole 1 MiB stripes.
    member_blocks -= member_blocks % 256;
    if (member_blocks == 0) {
        return zqoutput::Fail(Err(k_grpc_failed_precondition, "The drives are too small for a drive group"));
    }
    int dg_id = 0;
    while (dg_id < k_max_dgs && m_state.dgs.count(dg_id)) {
        ++dg_id;
    }
    if (dg_id >= k_max_dgs) {
        return zqoutput::Fail(Err(k_grpc_resource_exhausted, fmt::format("All {} DG IDs are in use", k_max_dgs)));
    }
    uint64_t data_drives = 0;
    switch (mode) {
        case RaidMode::raid0: data_drives = n; break;
        case RaidMode::raid1: data_drives = 1; break;
        case RaidMode::raid10: data_drives = n / 2; break;
        case RaidMode::raid5: data_drives = n - 1; break;
        default: data_drives = n - 2; break;
    }
    Dg dg;
    dg.id = dg_id;
    dg.name = name.empty() ? fmt::format("DG{}", dg_id) : name;
    dg.mode = mode;
    dg.member_blocks = member_blocks;
    dg.block_num = member_blocks * data_drives;
    dg.init_type = init_type;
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
    m_reported_dg_state[dg_id] = compute_dg_state(m_state.dgs.at(dg_id));
    log_event(EventCode::dg_created,
              {{"dg_id", std::to_string(dg_id)}, {"mode", mode_name}, {"pd_ids", JoinInts(members, ",")}});
    if (dg.initializing) {
        log_event(EventCode::dg_init_started, {{"dg_id", std::to_string(dg_id)}, {"init_type", InitTypeName(init_type)}});
    }
    refresh();
    return m_state.dgs.at(dg_id);
}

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
        return Err(k_grpc_invalid_argument,
                   fmt::format("Unknown DG attribute: {} (expects rebuild_speed, locating, rescue_mode or marker)", attr));
    }
    log_event(EventCode::dg_attr_changed, {{"dg_id", std::to_string(dg_id)}, {"attr", attr}, {"value", val}});
    refresh();
    return {};
}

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

std::vector<FailedId> Model::delete_dgs(const std::vector<uint32_t>& ids) {
    std::vector<FailedId> failed;
    for (uint32_t id : ids) {
        auto it = m_state.dgs.find(static_cast<int>(id));
        if (id >= static_cast<uint32_t>(k_max_dgs) || it == m_state.dgs.end()) {
            failed.push_back({id, Err(k_grpc_not_found, fmt::format("DG{} does not exist", id))});
            continue;
        }
        if (!it->second.vds.empty()) {
            failed.push_back({id, Err(k_grpc_failed_precondition,
                                      fmt::format("DG{} still holds {} VD(s); delete them first", id,
                                                  it->second.vds.size()))});
            continue;
        }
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

// ---------------------------------------------------------------------------
// Virtual drives

Result<Vd> Model::create_vd(int dg_id, uint64_t size_bytes, bool all_size, const std::string& name,
                            const std::string& description) {
    auto it = m_state.dgs.find(dg_id);
    if (it == m_state.dgs.end()) {
        return zqoutput::Fail(Err(k_grpc_not_found, fmt::format("DG{} does not exist", dg_id)));
    }
    Dg& dg = it->second;
    DgState s = compute_dg_state(dg);
    if (s == DgState::failed || s == DgState::offline) {
        return zqoutput::Fail(
            Err(k_grpc_failed_precondition, fmt::format("DG{} is {}; no VD can be created on it", dg_id, DgStateName(s))));
    }
    int vd_id = 0;
    while (vd_id < k_max_vds_per_dg && dg.vds.count(vd_id)) {
        ++vd_id;
    }
    if (vd_id >= k_max_vds_per_dg) {
        return zqoutput::Fail(
            Err(k_grpc_resource_exhausted, fmt::format("DG{} already holds {} VDs", dg_id, k_max_vds_per_dg)));
    }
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
        blocks = size_bytes / k_block_size + (size_bytes % k_block_size ? 1 : 0);
        if (blocks > total_free) {
            return zqoutput::Fail(Err(k_grpc_resource_exhausted,
                                      fmt::format("DG{} has {} bytes free; {} bytes requested", dg_id,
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
            return zqoutput::Fail(Err(k_grpc_resource_exhausted,
                                      fmt::format("DG{} has no contiguous free range of {} bytes; the largest is {} bytes",
                                                  dg_id, size_bytes, largest.second * k_block_size)));
        }
    }
    Vd vd;
    vd.id = vd_id;
    vd.dg_id = dg_id;
    vd.uuid = new_uuid();
    vd.name = name.empty() ? fmt::format("DG{}VD{}", dg_id, vd_id) : name;
    vd.description = description;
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

// ---------------------------------------------------------------------------
// Events

std::vector<Event> Model::list_events(uint64_t starttime, uint64_t endtime, int min_severity,
                                      const std::vector<uint64_t>& types) const {
    std::vector<Event> out;
    for (const Event& e : m_state.events) {
        if (e.epoch < starttime || (endtime != 0 && e.epoch > endtime)) {
            continue;
        }
        if (static_cast<int>(e.severity) < min_severity) {
            continue;
        }
        if (!types.empty() && std::find(types.begin(), types.end(), e.event_type) == types.end()) {
            continue;
        }
        out.push_back(e);
    }
    return out;
}

Status Model::delete_events(int64_t epoch, int32_t entries) {
    if (epoch < 0) {
        return Err(k_grpc_invalid_argument, "epoch must not be negative");
    }
    if (entries < -1) {
        return Err(k_grpc_invalid_argument, "entries must be -1 (no limit) or more");
    }
    auto& events = m_state.events;
    size_t before = events.size();
    if (epoch > 0) {
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const Event& e) { return e.epoch < static_cast<uint64_t>(epoch); }),
                     events.end());
    }
    if (entries >= 0 && events.size() > static_cast<size_t>(entries)) {
        // Newest by time, then by ID.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.epoch != b.epoch ? a.epoch < b.epoch : a.id < b.id;
        });
        events.erase(events.begin(), events.begin() + static_cast<long>(events.size() - static_cast<size_t>(entries)));
    }
    if (events.size() != before) {
        mark_dirty();
    }
    return {};
}

// ---------------------------------------------------------------------------
// Consistency check

Status Model::cc_set_schedule(int mode, uint64_t base_epoch) {
    if (mode < 0 || mode > 5) {
        return Err(k_grpc_invalid_argument, fmt::format("Unknown schedule mode {}", mode));
    }
    auto m = static_cast<CcMode>(mode);
    if (m != CcMode::off && m != CcMode::continuously && base_epoch == 0) {
        return Err(k_grpc_invalid_argument, fmt::format("Schedule mode {} needs a base time", CcModeName(m)));
    }
    m_state.cc.mode = m;
    m_state.cc.base_epoch = m == CcMode::off || m == CcMode::continuously ? 0 : base_epoch;
    log_event(EventCode::cc_schedule_set, {{"mode", CcModeName(m)}});
    return {};
}

Status Model::cc_set_policy(int policy) {
    if (policy != 1 && policy != 2) {
        return Err(k_grpc_invalid_argument, fmt::format("Unknown consistency check policy {}", policy));
    }
    m_state.cc.policy = static_cast<CcPolicy>(policy);
    log_event(EventCode::cc_policy_set, {{"policy", CcPolicyName(m_state.cc.policy)}});
    return {};
}

Status Model::cc_set_excluded(const std::vector<uint32_t>& dg_ids) {
    std::vector<uint32_t> ids;
    for (uint32_t id : dg_ids) {
        if (id >= static_cast<uint32_t>(k_max_dgs)) {
            return Err(k_grpc_invalid_argument, fmt::format("DG ID {} is out of the range 0-{}", id, k_max_dgs - 1));
        }
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    }
    m_state.cc.excluded = ids;
    log_event(EventCode::cc_exclusions_set, {{"dg_ids", JoinU32(ids)}});
    return {};
}

CcDescription Model::cc_describe() const {
    CcDescription d;
    d.mode = m_state.cc.mode;
    d.base_epoch = static_cast<int64_t>(m_state.cc.base_epoch);
    d.excluded = m_state.cc.excluded;
    d.policy = m_state.cc.policy;
    d.next_epoch = next_schedule_epoch();
    d.task = m_state.cc.task;
    for (uint32_t id : m_state.cc.excluded) {
        auto it = m_state.dgs.find(static_cast<int>(id));
        if (it != m_state.dgs.end()) {
            d.excluded_uuids.push_back(it->second.uuid);
        }
    }
    return d;
}

Status Model::start_cc_task(std::vector<uint32_t> dg_ids, CcPolicy policy, bool manual) {
    CcTask task;
    task.running = true;
    task.started_epoch = now_s();
    task.policy = policy;
    task.manual = manual;
    for (uint32_t id : dg_ids) {
        const Dg& dg = m_state.dgs.at(static_cast<int>(id));
        CcSubTask sub;
        sub.dg_id = id;
        sub.end_pos = dg.member_blocks;
        sub.dg_uuid = dg.uuid;
        task.sub_tasks.push_back(sub);
    }
    task.sub_tasks.front().started_epoch = task.started_epoch;
    m_state.cc.task = task;
    log_event(EventCode::cc_task_started, {{"dg_ids", JoinU32(dg_ids)}, {"kind", manual ? "manual" : "scheduled"}});
    return {};
}

Status Model::cc_start(const std::vector<uint32_t>& dg_ids, int policy) {
    if (m_state.cc.task && m_state.cc.task->running) {
        return Err(k_grpc_failed_precondition, "A consistency check task is already running");
    }
    if (policy != 0 && policy != 1 && policy != 2) {
        return Err(k_grpc_invalid_argument, fmt::format("Unknown consistency check policy {}", policy));
    }
    CcPolicy p = policy == 0 ? m_state.cc.policy : static_cast<CcPolicy>(policy);
    std::vector<uint32_t> ids;
    if (dg_ids.empty()) {
        for (const auto& [id, dg] : m_state.dgs) {
            auto uid = static_cast<uint32_t>(id);
            bool excluded =
                std::find(m_state.cc.excluded.begin(), m_state.cc.excluded.end(), uid) != m_state.cc.excluded.end();
            if (!excluded && cc_eligible(dg)) {
                ids.push_back(uid);
            }
        }
        if (ids.empty()) {
            return Err(k_grpc_failed_precondition, "No drive group can be checked (none is OPTIMAL with redundancy)");
        }
    } else {
        for (uint32_t id : dg_ids) {
            auto it = m_state.dgs.find(static_cast<int>(id));
            if (id >= static_cast<uint32_t>(k_max_dgs) || it == m_state.dgs.end()) {
                return Err(k_grpc_not_found, fmt::format("DG{} does not exist", id));
            }
            if (it->second.mode == RaidMode::raid0) {
                return Err(k_grpc_failed_precondition, fmt::format("DG{} is RAID0 and has no redundancy to check", id));
            }
            DgState s = compute_dg_state(it->second);
            if (s != DgState::optimal) {
                return Err(k_grpc_failed_precondition,
                           fmt::format("DG{} is {}; only an OPTIMAL DG can be checked", id, DgStateName(s)));
            }
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
    }
    return start_cc_task(ids, p, true);
}

Status Model::cc_stop() {
    if (!m_state.cc.task || !m_state.cc.task->running) {
        return Err(k_grpc_failed_precondition, "No consistency check task is running");
    }
    finish_cc_task(true);
    return {};
}

// ---------------------------------------------------------------------------
// Stored settings

void Model::set_led_conf(std::string encoded) {
    m_state.led_conf = std::move(encoded);
    log_event(EventCode::led_config_changed, {{"action", "changed"}});
}

void Model::delete_led_conf() {
    m_state.led_conf.clear();
    log_event(EventCode::led_config_changed, {{"action", "deleted"}});
}

Status Model::sed_add(const std::map<std::string, std::map<uint32_t, std::string>>& keys) {
    for (const auto& [guid, ranges] : keys) {
        if (guid.rfind("nqn.", 0) != 0 && guid.rfind("t10.", 0) != 0 && guid.rfind("naa.", 0) != 0) {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid GUID: {}", guid));
        }
    }
    for (const auto& [guid, ranges] : keys) {
        for (const auto& [range, key] : ranges) {
            m_state.sed_keys[guid][range] = key;
        }
    }
    // Never the keys themselves.
    log_event(EventCode::sed_keys_added, {{"count", std::to_string(keys.size())}});
    return {};
}

std::vector<std::string> Model::sed_guids() const {
    std::vector<std::string> out;
    for (const auto& [guid, ranges] : m_state.sed_keys) {
        out.push_back(guid);
    }
    return out;
}

Status Model::sed_delete(uint32_t flags, const std::string& guid) {
    if (flags & 1U) {
        m_state.sed_keys.clear();
        log_event(EventCode::sed_key_deleted, {{"which", "all"}});
        return {};
    }
    auto it = m_state.sed_keys.find(guid);
    if (it == m_state.sed_keys.end()) {
        return Err(k_grpc_not_found, fmt::format("No SED key is stored for {}", guid));
    }
    m_state.sed_keys.erase(it);
    log_event(EventCode::sed_key_deleted, {{"which", guid}});
    return {};
}

TestCounters Model::test_counters() const {
    TestCounters c;
    auto clamp = [](uint64_t v) { return static_cast<int32_t>(std::min<uint64_t>(v, INT32_MAX)); };
    c.total_cpu = clamp(m_requests);
    c.total_gpu = clamp(m_blocks_processed / 256);
    c.inflight_gpu = busy() ? 1 : 0;
    return c;
}

}  // namespace zqdaemon
