// verorize list drive_group: the daemon's drive groups and the MD ones in one table.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "internal/subcmd/group_support.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/state.h"
#include "internal/zqoutput/table.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/ranges.h"

namespace subcmd {

namespace {

// Shared by the argument check and the run step through one shared_ptr. The check writes all,
// daemon_ids and md_ids from the raw flag text, and the run step only reads them.
struct DriveGroupListOptions {
    // Raw --dg-id values as typed, each of which may be a range understood by
    // common::ParseRangedStr2Int32.
    std::vector<std::string> dg_id_items;
    // Filled by the argument check.
    bool all = true;
    std::vector<int32_t> daemon_ids;
    std::vector<int32_t> md_ids;
};

// The record behind structured output. Sizes stay in bytes here and become text only in the table;
// State, Progress and Status stay apart until CombinedState joins them.
struct DriveGroup {
    int32_t DgId = 0;
    std::string Mode;
    int32_t VdNum = 0;
    uint64_t Capacity = 0;
    uint64_t Free = 0;
    uint64_t Used = 0;
    std::string State;
    std::string Progress;
    std::string Status;
};
ZQ_JSON_RECORD(DriveGroup, DgId, Mode, VdNum, Capacity, Free, Used, State, Progress, Status)

struct DriveGroupTableData {
    int32_t DgId = 0;
    std::string Mode;
    int32_t VdNum = 0;
    std::string Capacity;
    std::string Free;
    std::string Used;
    std::string State;

    // Column headings and the member each one reads, in printing order; Capacity, Free and Used
    // arrive already formatted by zqoutput::SizeText.
    static constexpr auto TableColumns() {
        using T = DriveGroupTableData;
        return std::tuple{zqoutput::Col("DG ID", &T::DgId),   zqoutput::Col("Mode", &T::Mode),
                          zqoutput::Col("VD Num", &T::VdNum), zqoutput::Col("Capacity", &T::Capacity),
                          zqoutput::Col("Free", &T::Free),    zqoutput::Col("Used", &T::Used),
                          zqoutput::Col("State", &T::State)};
    }
};

using DriveGroupRows = std::vector<DriveGroup>;

// Progress wins over Status alone. State "Rebuild", Progress "40%", Status "Running" gives
// "Rebuild (40% Running)"; with Progress empty and Status "Running" it gives "Rebuild (Running)";
// with both empty it is just "Rebuild".
std::string CombinedState(const DriveGroup& row) {
    if (!row.Progress.empty()) {
        return row.State + " (" + row.Progress + " " + row.Status + ")";
    }
    if (!row.Status.empty()) {
        return row.State + " (" + row.Status + ")";
    }
    return row.State;
}

void PrintListDriveGroupResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                               const DriveGroupRows& rows) {
    // An empty result prints a note on the error stream and no table header at all.
    if (rows.empty()) {
        sink.err << "No DGs can be listed\n";
        return;
    }
    std::vector<DriveGroupTableData> table;
    table.reserve(rows.size());
    for (const auto& r : rows) {
        table.push_back(DriveGroupTableData{r.DgId, r.Mode, r.VdNum, zqoutput::SizeText(r.Capacity),
                                            zqoutput::SizeText(r.Free), zqoutput::SizeText(r.Used), CombinedState(r)});
    }
    zqoutput::PrintTable(sink.out, table, 0, false);
}

// Block counts become bytes at 4096 per block, so 1,000 blocks show as 4,096,000 bytes.
DriveGroup RowOfDaemonDG(const zqapi::DriveGroupAbstract& dg) {
    zqoutput::StateText state = zqoutput::GetDGAState(dg);
    DriveGroup row;
    row.DgId = dg.dg_id();
    row.Mode = group::ModeText(dg.mode());
    row.VdNum = dg.vd_num();
    row.Capacity = dg.block_num() * 4096;
    row.Free = dg.free_block_num() * 4096;
    row.Used = dg.used_block_num() * 4096;
    row.State = std::move(state.state);
    row.Progress = std::move(state.progress);
    row.Status = std::move(state.status);
    return row;
}

// MD groups report their whole capacity as used and nothing free. Progress and Status stay empty,
// so the table shows only the state from mdutil::GetDGState.
DriveGroup RowOfMDDG(const zqapi::MDDriveGroup& dg, const mdutil::Host& host) {
    DriveGroup row;
    row.DgId = dg.id();
    row.Mode = dg.mode();
    row.VdNum = static_cast<int32_t>(dg.vds_size());
    row.Capacity = dg.capacity();
    row.Free = 0;
    row.Used = dg.capacity();
    row.State = mdutil::GetDGState(dg, host);
    return row;
}

// Rejects positional arguments, then turns the typed IDs into two lists: the ones the daemon
// answers for and the MD ones, as divided by group::SplitDgIds.
zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DriveGroupListOptions& o,
                           const std::vector<std::string>& args) {
    if (!args.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::string("Requires no argument")));
    }
    // Goes by whether the flag was given, not by its value, so any --dg-id turns filtering on.
    o.all = !cmd.flags().changed("dg-id");
    // Cleared first so that IDs from an earlier check never carry into this one.
    o.daemon_ids.clear();
    o.md_ids.clear();
    if (o.all) {
        return {};
    }
    auto ids = common::ParseRangedStr2Int32(o.dg_id_items);
    if (!ids) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified DG ID in incorrect format: {}", ids.error().Error()));
    }
    group::DgIdSplit split = group::SplitDgIds(*ids);
    o.daemon_ids = std::move(split.daemon);
    o.md_ids = std::move(split.md);
    return {};
}

// Gathers rows from two sources: the daemon when listing all or when daemon IDs were asked for,
// and the MD configuration under the same rule for MD IDs. A daemon failure ends the command,
// while an unreadable MD configuration only leaves its rows out.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DriveGroupListOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    DriveGroupRows rows;
    if (o.all || !o.daemon_ids.empty()) {
        auto client = ctx.client();
        if (!client) {
            return zqoutput::OutputCommandResult(sink, names, client.error());
        }
        zqapi::DriveGroupListRequest request;
        for (int32_t id : o.daemon_ids) {
            request.add_dg_ids(id);
        }
        // The ID list and the all flag travel together; with no filter the list is empty and all
        // is true.
        request.set_all(o.all);
        auto reply = (*client)->DriveGroupList(request);
        if (!reply) {
            return zqoutput::OutputCommandResult(sink, names, reply.error());
        }
        for (const auto& dg : reply->drive_groups()) {
            rows.push_back(RowOfDaemonDG(dg));
        }
    }
    if (o.all || !o.md_ids.empty()) {
        mdutil::Host host = leaf::MdHost(ctx);
        // Without a readable MD configuration the daemon's groups are still worth listing.
        if (auto config = mdutil::LoadMDConfig(host)) {
            for (const auto& [id, dg] : config->dg_map()) {
                // Each MD group is kept when listing all or when its map key is among the
                // requested MD IDs.
                bool wanted =
                    o.all || std::find(o.md_ids.begin(), o.md_ids.end(), static_cast<int64_t>(id)) != o.md_ids.end();
                if (wanted) {
                    rows.push_back(RowOfMDDG(dg, host));
                }
            }
        }
    }
    // Daemon rows are appended before MD rows, so a stable sort keeps daemon rows first among rows
    // with the same ID.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const DriveGroup& a, const DriveGroup& b) { return a.DgId < b.DgId; });
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), rows, PrintListDriveGroupResult);
}

}  // namespace

// The options object is owned jointly by the two callbacks, so it lives exactly as long as the
// command that holds them.
std::unique_ptr<cli::Command> NewListDriveGroupCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DriveGroupListOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "drive_group";
    cmd->aliases = {"dg"};
    cmd->short_desc = "List drive groups";
    cmd->long_desc = "List drive groups";
    cmd->example =
        "  # List all DGs on zorqa\n"
        "     zorqactl list drive_group\n"
        "\n"
        "  # List DG0\n"
        "     zorqactl list drive_group --dg-id=0\n";
    cmd->flags().add_string_list(opts->dg_id_items, "dg-id", "d", {}, "Filter result by drive group ID");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
