// verorize list virtual_drive: the daemon's virtual drives and the MD arrays in one table.

#include <algorithm>
#include <map>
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

// Holds the raw --dg-id and --vd-id strings that the flags write into, plus the filters that
// CheckArgs derives from them for Run. `all` turns false as soon as either flag is given.
// `all_dgs` and `all_vds` turn false only for their own flag. The DG IDs are split between the
// daemon and MD lists.
struct VirtualDriveListOptions {
    std::vector<std::string> dg_id_items;
    std::vector<std::string> vd_id_items;
    // Filled by the argument check.
    bool all = true;
    bool all_dgs = true;
    bool all_vds = true;
    std::vector<int32_t> daemon_dg_ids;
    std::vector<int32_t> md_dg_ids;
    std::vector<int32_t> vd_ids;
};

// One listed drive, from either source, as the JSON output emits it through ZQ_JSON_RECORD; Size
// is in bytes here and becomes text only in the table.
struct VirtualDrive {
    int32_t VdId = 0;
    int32_t DgId = 0;
    uint64_t Size = 0;
    std::string DevPath;
    std::string State;
    bool Exported = false;
};
ZQ_JSON_RECORD(VirtualDrive, VdId, DgId, Size, DevPath, State, Exported)

struct VirtualDriveTableData {
    int32_t VdId = 0;
    int32_t DgId = 0;
    std::string Size;
    std::string DevPath;
    std::string State;
    bool Exported = false;

    // The tuple order is the column order of the printed table.
    static constexpr auto TableColumns() {
        using T = VirtualDriveTableData;
        return std::tuple{zqoutput::Col("VD ID", &T::VdId),  zqoutput::Col("DG ID", &T::DgId),
                          zqoutput::Col("Size", &T::Size),   zqoutput::Col("Device Path", &T::DevPath),
                          zqoutput::Col("State", &T::State), zqoutput::Col("Exported", &T::Exported)};
    }
};

using VirtualDriveRows = std::vector<VirtualDrive>;

// An empty result goes to the error stream instead of an empty table; otherwise each byte count is
// turned into size text before printing.
void PrintListVirtualDriveResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                                 const VirtualDriveRows& rows) {
    if (rows.empty()) {
        sink.err << "No VDs can be listed\n";
        return;
    }
    std::vector<VirtualDriveTableData> table;
    table.reserve(rows.size());
    for (const auto& r : rows) {
        table.push_back(
            VirtualDriveTableData{r.VdId, r.DgId, zqoutput::SizeText(r.Size), r.DevPath, r.State, r.Exported});
    }
    zqoutput::PrintTable(sink.out, table, 0, false);
}

bool Contains(const std::vector<int32_t>& ids, int32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The daemon reports size in 4096-byte blocks, e.g. 262144 blocks become 1073741824 bytes.
VirtualDrive RowOfDaemonVD(const zqapi::VirtualDriveAbstract& vd) {
    VirtualDrive row;
    row.VdId = vd.vd_id();
    row.DgId = vd.dg_id();
    row.Size = vd.block_num() * 4096;
    row.DevPath = vd.dev_path();
    row.State = group::VDStateText(vd.state());
    row.Exported = vd.exported();
    return row;
}

// MD arrays report capacity directly, take their device path and state from the host by MD UUID,
// and are always listed as not exported.
VirtualDrive RowOfMDVD(const zqapi::MDVirtualDrive& vd, const mdutil::Host& host) {
    VirtualDrive row;
    row.VdId = vd.id();
    row.DgId = vd.dg_id();
    row.Size = vd.capacity();
    row.DevPath = group::MDVDDevicePath(vd.md_uuid(), host);
    row.State = group::MDVDStateText(vd.md_uuid(), host);
    row.Exported = false;
    return row;
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, VirtualDriveListOptions& o,
                           const std::vector<std::string>& args) {
    if (!args.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::string("Requires no argument")));
    }
    // The options object is shared by every invocation of the command, so all derived fields are
    // reset before the flags are read again.
    o.all = o.all_dgs = o.all_vds = true;
    o.daemon_dg_ids.clear();
    o.md_dg_ids.clear();
    o.vd_ids.clear();
    if (cmd.flags().changed("dg-id")) {
        o.all = o.all_dgs = false;
        auto ids = common::ParseRangedStr2Int32(o.dg_id_items);
        if (!ids) {
            return leaf::Report(ctx, cmd,
                                zqoutput::SyntaxError("Specified DG ID in incorrect format: {}", ids.error().Error()));
        }
        // Only IDs that SplitDgIds sorts into one list or the other are kept; each list later
        // decides whether its source is queried.
        group::DgIdSplit split = group::SplitDgIds(*ids);
        o.daemon_dg_ids = std::move(split.daemon);
        o.md_dg_ids = std::move(split.md);
    }
    if (cmd.flags().changed("vd-id")) {
        o.all = o.all_vds = false;
        auto ids = common::ParseRangedStr2Int32(o.vd_id_items);
        if (!ids) {
            return leaf::Report(ctx, cmd,
                                zqoutput::SyntaxError("Specified VD ID in incorrect format: {}", ids.error().Error()));
        }
        o.vd_ids = std::move(*ids);
    }
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const VirtualDriveListOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    VirtualDriveRows rows;
    // The daemon is contacted only with no DG filter or with at least one daemon DG. A --dg-id
    // naming only MD groups therefore works without a daemon connection.
    if (o.all_dgs || !o.daemon_dg_ids.empty()) {
        auto client = ctx.client();
        if (!client) {
            return zqoutput::OutputCommandResult(sink, names, client.error());
        }
        zqapi::VirtualDriveListRequest request;
        for (int32_t id : o.daemon_dg_ids) {
            request.add_dg_ids(id);
        }
        for (int32_t id : o.vd_ids) {
            request.add_vd_ids(id);
        }
        // The VD filter is sent to the daemon as is; for MD groups the same filter is applied
        // locally below.
        request.set_all(o.all);
        auto reply = (*client)->VirtualDriveList(request);
        if (!reply) {
            return zqoutput::OutputCommandResult(sink, names, reply.error());
        }
        for (const auto& vd : reply->virtual_drives()) {
            rows.push_back(RowOfDaemonVD(vd));
        }
    }
    if (o.all_dgs || !o.md_dg_ids.empty()) {
        mdutil::Host host = leaf::MdHost(ctx);
        // Without a readable MD configuration the daemon's drives are still worth listing.
        if (auto config = mdutil::LoadMDConfig(host)) {
            for (const auto& [key, dg] : config->dg_map()) {
                if (!o.all_dgs && !Contains(o.md_dg_ids, dg.id())) {
                    continue;
                }
                // The map has no order of its own; VD ID order reads best.
                std::map<int32_t, const zqapi::MDVirtualDrive*> vds;
                for (const auto& [vd_key, vd] : dg.vds()) {
                    if (o.all_vds || Contains(o.vd_ids, vd.id())) {
                        vds.emplace(vd_key, &vd);
                    }
                }
                for (const auto& [vd_key, vd] : vds) {
                    rows.push_back(RowOfMDVD(*vd, host));
                }
            }
        }
    }
    // The stable sort groups rows by DG ID but keeps daemon rows ahead of MD rows and keeps each
    // source's own order within a DG. For example, daemon DG1, daemon DG0 and MD DG4 come out as
    // DG0, DG1, DG4.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const VirtualDrive& a, const VirtualDrive& b) { return a.DgId < b.DgId; });
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), rows, PrintListVirtualDriveResult);
}

}  // namespace

// The options live in a shared_ptr captured by both lambdas, so the flag storage and the checked
// filters outlive this function. `ctx` is captured by reference and must outlive the command.
std::unique_ptr<cli::Command> NewListVirtualDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<VirtualDriveListOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "virtual_drive";
    cmd->aliases = {"vd"};
    cmd->short_desc = "List virtual drives";
    cmd->long_desc = "List virtual drives";
    cmd->example =
        "  # List all VDs\n"
        "   zorqactl list virtual_drive\n"
        "\n"
        "  # List all VDs of DG0\n"
        "    zorqactl list virtual_drive --dg-id=0\n"
        "\n"
        "  # List VD0, 1, 2 and 5 of DG0\n"
        "    zorqactl list virtual_drive --dg-id=0 --vd-id=0-2,5";
    cmd->flags().add_string_list(opts->dg_id_items, "dg-id", "d", {}, "List VDs of certain DG IDs");
    cmd->flags().add_string_list(opts->vd_id_items, "vd-id", "v", {}, "List certain VD IDs");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
