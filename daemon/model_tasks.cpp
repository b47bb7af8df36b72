// Background work: member state changes, hot-spare takeover, the queue of
// initialisations and rebuilds, and their progress with simulated time.

#include <fmt/format.h>

#include <algorithm>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::DgStateSeverity;
using detail::IsMemberLost;
using detail::PdStateSeverity;

// Setting the current state again is a no-op and logs nothing. Otherwise it logs the change with
// the severity of the new state.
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

// The PD leaves its DG and the rebuild position is reset. A failed PD becomes unconfigured_bad, a
// missing one stays missing, and any other state becomes unconfigured_good.
void Model::detach_member(Pd& pd) {
    pd.dg_id = -1;
    pd.rebuild_pos = 0;
    switch (pd.state) {
        case PdState::failed:
            set_pd_state(pd, PdState::unconfigured_bad);
            break;
        case PdState::missing:
            break;
        default:
            set_pd_state(pd, PdState::unconfigured_good);
            break;
    }
}

// slot must be a valid index into dg.members. The previous occupant is detached unless it is the
// newcomer itself. The newcomer loses any spare role, joins at that slot and starts rebuilding
// from block 0.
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

// refresh() hands lost members to hot spares, keeps the work queue in line with each DG, and logs
// DG state changes. It is called after every edit.
void Model::refresh() {
    // Hot spares take the place of lost members of DGs that can still be rebuilt.
    for (auto& [dg_id, dg] : m_state.dgs) {
        for (size_t slot = 0; slot < dg.members.size(); ++slot) {
            // The DG state is recomputed for each slot because a takeover in an earlier slot may
            // have changed it.
            DgState s = compute_dg_state(dg);
            if (s == DgState::failed || s == DgState::rescue) {
                break;
            }
            auto member = m_state.pds.find(dg.members[slot]);
            // A member ID with no PD behind it counts as lost, just like a member in a lost state.
            if (member != m_state.pds.end() && !IsMemberLost(member->second.state)) {
                continue;
            }
            Pd* chosen = nullptr;
            // Pass 0 looks only at spares dedicated to this DG, and pass 1 at global spares. The
            // first fitting PD in container order wins.
            for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
                for (auto& [pd_id, pd] : m_state.pds) {
                    bool dedicated = std::find(pd.spare_dgs.begin(), pd.spare_dgs.end(), dg_id) != pd.spare_dgs.end();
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
        // A DG with no work has its queue position cleared; a work_seq of 0 means not queued.
        if (has_work(dg)) {
            queue_work(dg);
        } else if (dg.work_seq != 0) {
            dg.work_seq = 0;
        }
    }
    // One event per DG state change.
    for (auto it = m_reported_dg_state.begin(); it != m_reported_dg_state.end();) {
        // Drops records for DGs that no longer exist, so a reused DG ID starts fresh.
        it = m_state.dgs.count(it->first) ? std::next(it) : m_reported_dg_state.erase(it);
    }
    for (const auto& [id, dg] : m_state.dgs) {
        DgState now = compute_dg_state(dg);
        auto it = m_reported_dg_state.find(id);
        // The first time a DG is seen, its state is recorded without an event.
        if (it == m_reported_dg_state.end()) {
            m_reported_dg_state[id] = now;
        } else if (it->second != now) {
            log_event(EventCode::dg_state_changed,
                      {{"dg_id", std::to_string(id)},
                       {"old_state", DgStateName(it->second)},
                       {"new_state", DgStateName(now)}},
                      DgStateSeverity(now));
            it->second = now;
        }
    }
}

void Model::advance() {
    // If the clock has not moved forward, the step is skipped and m_last_advance_ms is kept. A
    // clock that goes backwards therefore resumes only once it passes the old mark.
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

// Spends the time budget on the active DG. When it finishes that DG's work, the leftover time goes
// to the next DG. A partial step uses up the whole budget. The loop stops when no DG is active or
// the rate is not positive.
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
        // A rebuild runs from the furthest position among the rebuilding members. Without any
        // rebuilding member, the work is initialisation and runs from sync_pos.
        uint64_t pos = 0;
        if (!rebuilding.empty()) {
            for (Pd* pd : rebuilding) {
                pos = std::max(pos, pd->rebuild_pos);
            }
        } else {
            pos = dg.sync_pos;
        }
        // A position past member_blocks counts as 0 remaining, not as an unsigned wrap.
        uint64_t remaining = dg.member_blocks > pos ? dg.member_blocks - pos : 0;
        double need = static_cast<double>(remaining) / rate;
        // For example, at 2 blocks/ms with 100 blocks left, the work needs 50 ms. With a budget of
        // 80 ms, it completes and 30 ms go to the next DG.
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
            // refresh() may start a hot-spare rebuild or queue the next work before the loop picks
            // the next DG.
            refresh();
        } else {
            // Fractional blocks carry over between steps. At 0.3 blocks/ms with 5 ms and no carry,
            // the step is 1.5, so 1 block is done and 0.5 is kept.
            double step = budget * rate + m_work_carry;
            auto whole = static_cast<uint64_t>(step);
            m_work_carry = step - static_cast<double>(whole);
            whole = std::min(whole, remaining);
            m_blocks_processed += whole;
            if (!rebuilding.empty()) {
                for (Pd* pd : rebuilding) {
                    // Each rebuilding member moves forward from its own position by the same
                    // number of blocks, capped at member_blocks.
                    pd->rebuild_pos = std::min(dg.member_blocks, pd->rebuild_pos + whole);
                }
            } else {
                dg.sync_pos += whole;
            }
            budget = 0;
        }
    }
}

}  // namespace zqdaemon
