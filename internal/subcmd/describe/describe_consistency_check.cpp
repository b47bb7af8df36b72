// verorize describe consistency_check: schedule, policy, exclusions and the task.

#include <fmt/ranges.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/subcmd/consistency_check_words.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqoutput/time_text.h"
#include "internal/zqutils/command_output.h"

namespace subcmd {

namespace {

// Progress of one drive group inside a check task, copied field by field from the wire sub-task by
// TaskOf; the positions and epochs feed SubTaskStatus and the start and end time lines.
struct CCSubTask {
    uint32_t DgId = 0;
    uint64_t CurPos = 0;
    uint64_t EndPos = 0;
    int64_t StartedEpoch = 0;
    int64_t EndEpoch = 0;
    bool Aborted = false;
};
ZQ_JSON_RECORD(CCSubTask, DgId, CurPos, EndPos, StartedEpoch, EndEpoch, Aborted)

struct CCTask {
    bool Running = false;
    int64_t StartedEpoch = 0;
    int64_t EndEpoch = 0;
    // Holds the wire policy as a plain number; the text form is only kept in CCResult::Policy.
    int Policy = 0;
    // Copied from the wire but never printed; it appears only in the JSON output.
    uint32_t CurIdx = 0;
    std::vector<CCSubTask> SubTasks;
};

// By hand: an empty sub-task list is null, as the other empty lists of this record.
void to_json(zqoutput::Json& j, const CCTask& t) {
    j = zqoutput::Json::object();
    j["Running"] = t.Running;
    j["StartedEpoch"] = t.StartedEpoch;
    j["EndEpoch"] = t.EndEpoch;
    j["Policy"] = t.Policy;
    j["CurIdx"] = t.CurIdx;
    j["SubTasks"] = t.SubTasks.empty() ? zqoutput::Json(nullptr) : zqoutput::Json(t.SubTasks);
}

// The reply flattened for output: schedule mode and policy become text through the cc helpers,
// times stay raw epochs, and CurrentTask is empty when the reply has no task at all.
struct CCResult {
    std::string ScheduleMode;
    int64_t ScheduleBaseTime = 0;
    std::vector<uint32_t> ExcludedDgs;
    std::string Policy;
    int64_t NextScheduleTime = 0;
    std::optional<CCTask> CurrentTask;
};

void to_json(zqoutput::Json& j, const CCResult& r) {
    j = zqoutput::Json::object();
    j["ScheduleMode"] = r.ScheduleMode;
    j["ScheduleBaseTime"] = r.ScheduleBaseTime;
    // Empty exclusions become null, the same rule as for the sub-task list.
    j["ExcludedDgs"] = r.ExcludedDgs.empty() ? zqoutput::Json(nullptr) : zqoutput::Json(r.ExcludedDgs);
    j["Policy"] = r.Policy;
    j["NextScheduleTime"] = r.NextScheduleTime;
    j["CurrentTask"] = r.CurrentTask ? zqoutput::Json(*r.CurrentTask) : zqoutput::Json(nullptr);
}

// Checks run in order, so an aborted flag wins over any epochs. Both epochs zero means Pending; a
// positive start with no end means Checking; every other combination, such as a set end epoch,
// falls through to Completed. Example: CurPos 250 and EndPos 1000 give "Checking (progress:
// 25.00%)".
std::string SubTaskStatus(const CCSubTask& s) {
    if (s.Aborted) {
        return "Aborted";
    }
    if (s.StartedEpoch == 0 && s.EndEpoch == 0) {
        return "Pending";
    }
    if (s.StartedEpoch > 0 && s.EndEpoch == 0) {
        // A sub-task that has not learned its end position yet has made no measurable progress.
        double progress = s.EndPos == 0 ? 0.0 : 100.0 * static_cast<double>(s.CurPos) / static_cast<double>(s.EndPos);
        return fmt::format("Checking (progress: {:.2f}%)", progress);
    }
    return "Completed";
}

// Space-separated inside brackets: {1, 3} gives "[1 3]" and an empty list gives "[]".
std::string IdList(const std::vector<uint32_t>& ids) { return fmt::format("[{}]", fmt::join(ids, " ")); }

void PrintDescribeConsistencyCheckResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                                         const CCResult& r) {
    // All lines are collected first and written with a single stream insertion at the end; each
    // label is left-padded to 20 columns.
    std::string text;
    auto line = [&text](std::string_view label, std::string_view value) {
        text += fmt::format("{:<20}{}\n", label, value);
    };
    line("Schedule Mode:", r.ScheduleMode);
    line("Schedule Base:", zqoutput::TimeText(r.ScheduleBaseTime));
    line("Excluded DGs:", IdList(r.ExcludedDgs));
    line("Policy:", r.Policy);
    line("Next Schedule:", zqoutput::TimeText(r.NextScheduleTime));
    // Task lines appear only when a task was chosen and it is running; a chosen task that has
    // stopped is visible only in the JSON output.
    if (r.CurrentTask && r.CurrentTask->Running) {
        line("Current Task:", fmt::format("{} DG(s)", r.CurrentTask->SubTasks.size()));
        for (const CCSubTask& s : r.CurrentTask->SubTasks) {
            // An empty label still pads to 20 columns, so the per-DG lines line up under the
            // values above.
            line("", fmt::format("-DG{}: {}", s.DgId, SubTaskStatus(s)));
            line("", fmt::format("\tStart Time: {}", zqoutput::TimeText(s.StartedEpoch)));
            line("", fmt::format("\tEnd Time: {}", zqoutput::TimeText(s.EndEpoch)));
        }
    }
    sink.out << text;
}

// Sub-tasks keep the wire order; the wire index is narrowed to 32 bits.
CCTask TaskOf(const zqapi::CCTask& wire) {
    CCTask task;
    task.Running = wire.running();
    task.StartedEpoch = wire.started_epoch();
    task.EndEpoch = wire.end_epoch();
    task.Policy = static_cast<int>(wire.policy());
    task.CurIdx = static_cast<uint32_t>(wire.cur_idx());
    for (const zqapi::CCSubTask& s : wire.sub_tasks()) {
        task.SubTasks.push_back(
            CCSubTask{s.dg_id(), s.cur_pos(), s.end_pos(), s.started_epoch(), s.end_epoch(), s.aborted()});
    }
    return task;
}

// The task to show: a running one if any (the highest key among them), else the
// highest key. The map's own order is not defined, so the choice must not rely on it.
const zqapi::CCTask* ChosenTask(const zqapi::CCDescribeReply& reply) {
    // The first entry is always taken; after that a running task replaces a stopped one, and
    // between two with the same running state the higher key wins. Example: keys 2 running, 5
    // stopped, 7 running give 7; with none running, 5 stopped and 9 stopped give 9. Returns null
    // for an empty map.
    const zqapi::CCTask* chosen = nullptr;
    uint32_t chosen_key = 0;
    for (const auto& [key, task] : reply.cur_tasks()) {
        const bool better = chosen == nullptr || (task.running() && !chosen->running()) ||
                            (task.running() == chosen->running() && key > chosen_key);
        if (better) {
            chosen = &task;
            chosen_key = key;
        }
    }
    return chosen;
}

CCResult ResultOf(const zqapi::CCDescribeReply& reply) {
    CCResult r;
    r.ScheduleMode = cc::ScheduleModeText(static_cast<int>(reply.schedule_mode()));
    r.ScheduleBaseTime = reply.schedule_base_epoch();
    r.ExcludedDgs.assign(reply.excluded_dgs().begin(), reply.excluded_dgs().end());
    r.Policy = cc::PolicyText(static_cast<int>(reply.cc_policy()));
    r.NextScheduleTime = reply.next_schedule_epoch();
    // With no task in the reply CurrentTask stays empty, which prints no task lines and writes
    // null in JSON.
    if (const zqapi::CCTask* task = ChosenTask(reply)) {
        r.CurrentTask = TaskOf(*task);
    }
    return r;
}

// Client and call failures go to leaf::Report; only a successful reply is turned into a CCResult
// and handed to OutputCommandResult.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd) {
    auto client = ctx.client();
    if (!client) {
        return leaf::Report(ctx, cmd, client.error());
    }
    // The describe call takes an empty request; the daemon reply carries the whole schedule and
    // all tasks.
    auto reply = (*client)->CCDescribe(zqapi::Void());
    if (!reply) {
        return leaf::Report(ctx, cmd, reply.error());
    }
    const CCResult result = ResultOf(*reply);
    return zqoutput::OutputCommandResult(zqutils::Sink(ctx), zqutils::NamesOf(cmd), zqoutput::Status(), result,
                                         PrintDescribeConsistencyCheckResult);
}

}  // namespace

// No argument check is set, and the run lambda ignores its arguments.
std::unique_ptr<cli::Command> NewDescribeConsistencyCheckCmd(zqutils::Context& ctx) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "consistency_check";
    cmd->aliases = {"cc"};
    cmd->short_desc = "Describe consistency check information";
    cmd->long_desc = "Describe consistency check information";
    cmd->example =
        "  # Describe consistency check information\n"
        "    verorize describe cc";
    cmd->run = [&ctx](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self); };
    return cmd;
}

}  // namespace subcmd
