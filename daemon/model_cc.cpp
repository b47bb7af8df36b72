// The consistency check: its schedule and policy, manual and scheduled tasks and their
// progress.

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::Err;
using detail::JoinInts;

namespace {

// Runs the consistency check: a schedule (off, continuous or timed), a default policy and a list
// of excluded drive groups, plus at most one task record that checks groups one after another.
// cc_set_schedule, cc_set_policy and cc_set_excluded change the settings, and cc_start and cc_stop
// start or stop a manual task. maybe_start_scheduled_cc starts a timed task when a slot comes due.
// progress_cc advances the running task by a time budget, walking its sub-tasks in order through
// cur_idx, and ends the task through finish_cc_task. m_cc_carry keeps leftover fractional
// progress, and m_cc_checked_until records how far the schedule has been examined.
std::string JoinU32(const std::vector<uint32_t>& ids) {
    std::vector<int> v(ids.begin(), ids.end());
    return JoinInts(v, ",");
}

// Adds whole months in UTC by raising tm_mon and letting timegm normalise the overflow, so month
// 11 plus 2 becomes month 1 of the next year; the day and time of day come from the input.
int64_t AddMonthsUtc(int64_t epoch, int months) {
    std::time_t t = static_cast<std::time_t>(epoch);
    std::tm tm{};
    gmtime_r(&t, &tm);
    tm.tm_mon += months;
    return static_cast<int64_t>(timegm(&tm));
}

// The names follow the CcMode values 0 to 5 in order; any other value is shown as its number.
std::string CcModeName(CcMode m) {
    static const char* k_names[] = {"off", "continuously", "hourly", "daily", "weekly", "monthly"};
    int i = static_cast<int>(m);
    return i >= 0 && i <= 5 ? k_names[i] : std::to_string(i);
}

std::string CcPolicyName(CcPolicy p) {
    switch (p) {
        case CcPolicy::stop_on_error:
            return "stop_on_error";
        case CcPolicy::auto_fix:
            return "auto_fix";
        default:
            return "none";
    }
}

}  // namespace

// A group can be checked only if it has redundancy (it is not RAID0) and its computed state is
// optimal. Both starting paths filter on this, and progress_cc aborts a sub-task whose group stops
// meeting it.
bool Model::cc_eligible(const Dg& dg) const {
    return dg.mode != RaidMode::raid0 && compute_dg_state(dg) == DgState::optimal;
}

// Spends budget_ms of simulated work at the normal rebuild rate and may finish several sub-tasks
// in one call. Example: at 2 blocks/ms, a sub-task with 100 blocks left needs 50 ms, so an 80 ms
// budget finishes it and passes 30 ms on to the next sub-task.
void Model::progress_cc(int64_t budget_ms) {
    double budget = static_cast<double>(budget_ms);
    double rate = blocks_per_ms(RebuildSpeed::normal);
    while (budget > 0 && m_state.cc.task && m_state.cc.task->running && rate > 0) {
        CcTask& task = *m_state.cc.task;
        // An index outside the sub-task list leaves nothing to check, so the task is closed as
        // completed.
        if (task.cur_idx < 0 || static_cast<size_t>(task.cur_idx) >= task.sub_tasks.size()) {
            finish_cc_task(false);
            break;
        }
        CcSubTask& sub = task.sub_tasks[static_cast<size_t>(task.cur_idx)];
        auto dg = m_state.dgs.find(static_cast<int>(sub.dg_id));
        // The first call that reaches a sub-task records its start time; start_cc_task has already
        // stamped the first sub-task.
        if (sub.started_epoch == 0) {
            sub.started_epoch = now_s();
            mark_dirty();
        }
        // The group may have been deleted, replaced by a new group under the same ID (the uuid
        // then differs), or have left the optimal state. The sub-task is then marked aborted, and
        // the loop moves on without spending budget.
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
            // Records, for each group, whether its most recent completed check found errors.
            m_state.cc.dg_cc_error[sub.dg_id] = sub.errors > 0;
            log_event(EventCode::cc_dg_completed,
                      {{"dg_id", std::to_string(sub.dg_id)}, {"errors", std::to_string(sub.errors)}});
            ++task.cur_idx;
            // After the last sub-task, cur_idx is set back onto it, so the index stays valid for
            // anyone reading the task.
            if (static_cast<size_t>(task.cur_idx) >= task.sub_tasks.size()) {
                task.cur_idx = static_cast<int>(task.sub_tasks.size()) - 1;
                finish_cc_task(false);
            }
        } else {
            // On partial progress, whole blocks are applied and the fraction is kept in
            // m_cc_carry, which is not reset between sub-tasks. Example: 30 ms at 2.5 blocks/ms
            // plus a carry of 0.4 gives 75.4, so 75 blocks are added and 0.4 is carried.
            double step = budget * rate + m_cc_carry;
            auto whole = static_cast<uint64_t>(step);
            m_cc_carry = step - static_cast<double>(whole);
            sub.cur_pos = std::min(sub.end_pos, sub.cur_pos + whole);
            budget = 0;
        }
    }
}

// Requires that a task exists. On stop, each sub-task from cur_idx onward that has not ended is
// marked aborted; only those that had started get an end time, so a sub-task that never started
// keeps end_epoch 0.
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

// Returns the first slot at or after now, or 0 when nothing will be scheduled (the mode is off, or
// a continuous task is running).
int64_t Model::schedule_at_or_after(int64_t now) const {
    const CcConfig& cc = m_state.cc;
    switch (cc.mode) {
        case CcMode::off:
            return 0;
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
        default:
            break;
    }
    // Timed modes count slots from base_epoch; a base that is still in the future is itself the
    // next slot.
    auto base = static_cast<int64_t>(cc.base_epoch);
    if (base >= now) {
        return base;
    }
    // Each candidate is computed from base, not from the previous candidate, so every slot takes
    // its day of month from base. The search stops after 12000 months.
    if (cc.mode == CcMode::monthly) {
        int months = 0;
        int64_t t = base;
        while (t < now && months < 12 * 1000) {
            t = AddMonthsUtc(base, ++months);
        }
        return t;
    }
    // Rounds up to the next whole period. Example: hourly with base 1000 and now 5000 gives k =
    // (4000 + 3599) / 3600 = 2 and returns 8200; with now 4600, which falls exactly on a slot, it
    // returns 4600.
    int64_t period = cc.mode == CcMode::hourly ? 3600 : cc.mode == CcMode::daily ? 86400 : 7 * 86400;
    int64_t k = (now - base + period - 1) / period;
    return base + k * period;
}

// Meant to be called repeatedly; it starts a task with the stored policy once a slot has come due.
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
    // Excluded IDs and ineligible groups are left out. If none remain, no task starts, and the
    // watermark has still moved past this slot.
    for (const auto& [id, dg] : m_state.dgs) {
        bool excluded =
            std::find(cc.excluded.begin(), cc.excluded.end(), static_cast<uint32_t>(id)) != cc.excluded.end();
        if (!excluded && cc_eligible(dg)) {
            ids.push_back(static_cast<uint32_t>(id));
        }
    }
    if (!ids.empty()) {
        (void)start_cc_task(ids, cc.policy, false);
    }
}

Status Model::cc_set_schedule(int mode, uint64_t base_epoch) {
    if (mode < 0 || mode > 5) {
        return Err(k_grpc_invalid_argument, fmt::format("Unknown schedule mode {}", mode));
    }
    auto m = static_cast<CcMode>(mode);
    // Only the timed modes use a base, and for them base_epoch 0 is rejected; off and continuous
    // store 0.
    if (m != CcMode::off && m != CcMode::continuously && base_epoch == 0) {
        return Err(k_grpc_invalid_argument, fmt::format("Schedule mode {} needs a base time", CcModeName(m)));
    }
    m_state.cc.mode = m;
    m_state.cc.base_epoch = m == CcMode::off || m == CcMode::continuously ? 0 : base_epoch;
    log_event(EventCode::cc_schedule_set, {{"mode", CcModeName(m)}});
    return {};
}

Status Model::cc_set_policy(int policy) {
    // Only policy values 1 and 2 can be stored as the default; cc_start also accepts 0, meaning
    // this stored default.
    if (policy != 1 && policy != 2) {
        return Err(k_grpc_invalid_argument, fmt::format("Unknown consistency check policy {}", policy));
    }
    m_state.cc.policy = static_cast<CcPolicy>(policy);
    log_event(EventCode::cc_policy_set, {{"policy", CcPolicyName(m_state.cc.policy)}});
    return {};
}

// Replaces the whole exclusion list. IDs are range-checked but need not name an existing group.
// Duplicates are dropped, keeping the first-seen order, and one bad ID rejects the call with the
// old list left unchanged.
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
    // Only excluded IDs that still name a group get a uuid, so excluded_uuids can be shorter than
    // excluded and does not line up with it by index.
    for (uint32_t id : m_state.cc.excluded) {
        auto it = m_state.dgs.find(static_cast<int>(id));
        if (it != m_state.dgs.end()) {
            d.excluded_uuids.push_back(it->second.uuid);
        }
    }
    return d;
}

// Requires a non-empty dg_ids list in which every ID exists in m_state.dgs, because it calls at()
// and front(); both callers ensure this. It replaces any previous task record, and each sub-task
// ends at its group's member_blocks.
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

// Policy 0 uses the stored default. An empty list means every non-excluded, eligible group. An
// explicit list ignores exclusions, drops duplicates, and rejects the whole call at the first
// missing, RAID0 or non-optimal group.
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

// Stopping ends the task at once; the progress made so far stays in the task record.
Status Model::cc_stop() {
    if (!m_state.cc.task || !m_state.cc.task->running) {
        return Err(k_grpc_failed_precondition, "No consistency check task is running");
    }
    finish_cc_task(true);
    return {};
}

}  // namespace zqdaemon
