// The state rules over plain values; no daemon message types here.
#include <fmt/format.h>

#include "internal/zqoutput/state.h"

namespace zqoutput {

namespace {

constexpr std::string_view k_in_progress = "in-progress";
constexpr std::string_view k_pending = "pending";
constexpr std::string_view k_failed = "failed";

// Gives "in-progress" when the group is the one named as rebuilding, else "pending". For example,
// dg_id 2 with rebuilding_dg_id 2 is in progress, and with 4 it is pending.
std::string turn_status(int32_t dg_id, int32_t rebuilding_dg_id) {
    return std::string(dg_id == rebuilding_dg_id ? k_in_progress : k_pending);
}

}  // namespace

std::string TransformState(std::string_view name) {
    // Only the first underscore splits, so "A_B_C" gives "B_C".
    const auto pos = name.find('_');
    if (pos == std::string_view::npos) {
        return std::string(name);
    }
    return std::string(name.substr(pos + 1));
}

std::string NumaNodeStr(int32_t node) {
    if (node < 0) {
        return "N/A";
    }
    return fmt::format("{}", node);
}

std::string ProgressText(uint64_t cur, uint64_t end) {
    // An end position of 0 means nothing to do yet; dividing would print NaN% or +Inf%.
    if (end == 0) {
        return "0.00%";
    }
    // Example: cur 3 and end 8 give 3/8*100 = 37.5, printed as "37.50%".
    return fmt::format("{:2.2f}%", static_cast<double>(cur) / static_cast<double>(end) * 100);
}

StateText PDStateRule(const PDStateFields& fields) {
    StateText out;
    out.state = TransformState(fields.state_name);
    // A rebuilding drive gets progress and a status chosen by its group's state. It returns before
    // the hot-spare suffix, so a rebuilding hot spare shows no such suffix.
    if (fields.state == k_pds_rebuild) {
        out.progress = ProgressText(fields.rebuild_cur_pos, fields.rebuild_end_pos);
        // Failed and rescue groups mark the rebuild failed, resync defers it as pending, and any
        // other group state counts as in progress.
        switch (fields.dg_state) {
            case k_dgs_recovery:
                out.status = turn_status(fields.dg_id, fields.rebuilding_dg_id);
                break;
            case k_dgs_failed:
            case k_dgs_rescue:
                out.status = k_failed;
                break;
            case k_dgs_resync:
                out.status = k_pending;
                break;
            default:
                out.status = k_in_progress;
                break;
        }
        return out;
    }
    if (!fields.hotspare.empty()) {
        out.state += fmt::format(" (HOTSPARE: {})", fields.hotspare);
    }
    return out;
}

StateText DGStateRule(const DGStateFields& fields) {
    StateText out;
    out.state = TransformState(fields.state_name);
    // Marks follow the state name with no blank: "(cc)" while a check runs, "(!)" for a check
    // error, "(cc!)" for both.
    if (fields.cc_running || fields.cc_error) {
        out.state += '(';
        if (fields.cc_running) {
            out.state += "cc";
        }
        if (fields.cc_error) {
            out.state += '!';
        }
        out.state += ')';
    }
    switch (fields.state) {
        // A recovering group gets a status but no progress. Only init and resync show the sync
        // position as a percentage.
        case k_dgs_recovery:
            out.status = turn_status(fields.dg_id, fields.rebuilding_dg_id);
            break;
        case k_dgs_init:
        case k_dgs_resync:
            out.progress = ProgressText(fields.sync_cur_pos, fields.sync_end_pos);
            out.status = turn_status(fields.dg_id, fields.rebuilding_dg_id);
            break;
        default:
            break;
    }
    return out;
}

}  // namespace zqoutput
