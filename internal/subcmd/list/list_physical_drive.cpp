// verorize list physical_drive: the daemon's PDs and the MD members in one table.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/state.h"
#include "internal/zqoutput/table.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace subcmd {

namespace {

// Daemon PD IDs are 0-31 and DG IDs 0-3; DG IDs from 4 name MD drive groups.
constexpr int32_t k_first_md_dg_id = 4;

// DgId -1 means no group filter and NumaNode -1 means no NUMA filter. CheckArgs derives All from
// DgId and Free; Locating and NumaNode are applied after the reply arrives.
struct PhysicalDriveListOptions {
    int32_t DgId = -1;
    bool All = true;
    bool Free = false;
    bool Locating = false;
    int32_t NumaNode = -1;
};

// The structured record. DgId and SlotId are kept as text, as leaf::IdOrNA returns them, while
// PdId stays numeric so rows sort by number.
struct PhysicalDrive {
    uint32_t PdId = 0;
    std::string DgId;
    std::string Devpath;
    std::string Guid;
    std::string Model;
    std::string Serial;
    uint64_t Capacity = 0;
    std::string SlotId;
    std::string State;
    std::string Progress;
    std::string Status;
    std::string Numa;
};
ZQ_JSON_RECORD(PhysicalDrive, PdId, DgId, Devpath, Guid, Model, Serial, Capacity, SlotId, State, Progress, Status, Numa)

struct PhysicalDriveTableData {
    uint32_t PdId = 0;
    std::string DgId;
    std::string Devpath;
    std::string Guid;
    std::string Model;
    std::string Capacity;
    std::string SlotId;
    std::string Numa;
    std::string State;

    static constexpr auto TableColumns() {
        using T = PhysicalDriveTableData;
        return std::tuple{zqoutput::Col("PD ID", &T::PdId),          zqoutput::Col("DG ID", &T::DgId),
                          zqoutput::Col("Device Path", &T::Devpath), zqoutput::Col("NQN/WWID", &T::Guid),
                          zqoutput::Col("Model", &T::Model),         zqoutput::Col("Capacity", &T::Capacity),
                          zqoutput::Col("Slot ID", &T::SlotId),      zqoutput::Col("Numa Node", &T::Numa),
                          zqoutput::Col("State", &T::State)};
    }
};

using PhysicalDriveRows = std::vector<PhysicalDrive>;

// Progress is appended only when present, so a Status without Progress never shows here. The
// longest GUID length is handed to PrintTable, just as the NVMe listing hands over its longest
// NQN.
void PrintListPhysicalDriveResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                                  const PhysicalDriveRows& rows) {
    if (rows.empty()) {
        sink.err << "No PDs can be listed\n";
        return;
    }
    std::vector<PhysicalDriveTableData> table;
    table.reserve(rows.size());
    size_t limit = 0;
    for (const auto& r : rows) {
        limit = std::max(limit, r.Guid.size());
        std::string state = r.State;
        if (!r.Progress.empty()) {
            state += " (" + r.Progress + " " + r.Status + ")";
        }
        table.push_back(PhysicalDriveTableData{r.PdId, r.DgId, r.Devpath, r.Guid, r.Model,
                                               zqoutput::SizeText(r.Capacity), r.SlotId, r.Numa, std::move(state)});
    }
    zqoutput::PrintTable(sink.out, table, static_cast<int>(limit), false);
}

// Sectors become bytes at 512 each, so 1,953,525,168 sectors show as 1,000,204,886,016 bytes.
// Serial is kept for structured output only.
PhysicalDrive RowOfDaemonPD(const zqapi::PhysicalDriveInfo& pd) {
    zqoutput::StateText state = zqoutput::GetPDAState(pd);
    PhysicalDrive row;
    row.PdId = static_cast<uint32_t>(pd.pd_id());
    row.DgId = leaf::IdOrNA(pd.dg_id());
    row.Devpath = pd.devpath();
    row.Guid = leaf::TrimBlanks(pd.guid());
    row.Model = leaf::TrimBlanks(pd.model());
    row.Serial = leaf::TrimBlanks(pd.serial());
    row.Capacity = pd.sector_num() * 512;
    row.SlotId = leaf::IdOrNA(pd.slot_id());
    row.State = std::move(state.state);
    row.Progress = std::move(state.progress);
    row.Status = std::move(state.status);
    row.Numa = zqoutput::NumaNodeStr(pd.numa_node());
    return row;
}

// MD capacity is already in bytes. Serial, Progress and Status stay empty, so the state text is
// whatever mdutil::GetPDState returns.
PhysicalDrive RowOfMDPD(const zqapi::MDConfig& config, const zqapi::MDPhysicalDrive& pd, const mdutil::Host& host) {
    PhysicalDrive row;
    row.PdId = static_cast<uint32_t>(pd.id());
    row.DgId = leaf::IdOrNA(pd.dg_id());
    // The device is looked up by the name exactly as stored; the state by the trimmed one.
    auto path = mdutil::GetNvmeDevicePath(pd.guid(), host);
    row.Devpath = path ? *path : std::string();
    row.Guid = leaf::TrimSpace(pd.guid());
    row.Model = leaf::TrimBlanks(pd.model());
    row.Capacity = pd.capacity();
    row.SlotId = pd.slot_id();
    // Stands in for the group when the member's DG ID has no entry in the DG map, so GetPDState
    // always receives some group.
    zqapi::MDDriveGroup none;
    auto dg = config.dg_map().find(static_cast<uint32_t>(pd.dg_id()));
    row.State = mdutil::GetPDState(dg != config.dg_map().end() ? dg->second : none, row.Guid, host);
    return row;
}

// Rejects positional arguments and forbids --free together with --dg-id. All starts true on every
// call and turns false when either of those two filters is given; --locating and --numa-node leave
// it unchanged.
zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, PhysicalDriveListOptions& o,
                           const std::vector<std::string>& args) {
    if (!args.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::string("Requires no argument")));
    }
    o.All = true;
    if (o.Free && o.DgId != -1) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::string("Cannot specify DG when listing free PDs")));
    }
    if (o.DgId != -1 || o.Free) {
        o.All = false;
    }
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const PhysicalDriveListOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    PhysicalDriveRows rows;
    // Also true for -1, so the daemon is asked both with no group filter and for groups 0-3, but
    // not for MD group IDs.
    if (o.DgId < k_first_md_dg_id) {
        auto client = ctx.client();
        if (!client) {
            return zqoutput::OutputCommandResult(sink, names, client.error());
        }
        zqapi::PhysicalDriveListRequest request;
        // Sends -1 unchanged when no group was named.
        request.set_dg_id(o.DgId);
        request.set_all(o.All);
        request.set_free(o.Free);
        auto reply = (*client)->PhysicalDriveList(request);
        if (!reply) {
            return zqoutput::OutputCommandResult(sink, names, reply.error());
        }
        for (const auto& pd : reply->physical_drives()) {
            if (o.Locating && !pd.is_locating()) {
                continue;
            }
            if (o.NumaNode >= 0 && pd.numa_node() != o.NumaNode) {
                continue;
            }
            rows.push_back(RowOfDaemonPD(pd));
        }
    }
    // Free and locating drives come only from the daemon, so those two filters leave MD members
    // out.
    if (!o.Free && !o.Locating) {
        mdutil::Host host = leaf::MdHost(ctx);
        auto config = mdutil::LoadMDConfig(host);
        if (!config) {
            // Unlike the drive group listing, an unreadable MD configuration fails this command: a
            // general error is printed and the loader's own error is returned.
            zqoutput::OutputCommandResult(sink, names, zqoutput::GeneralError(std::string("Failed to load MD config")));
            return config.error();
        }
        // Only MD group IDs are checked for existence: --dg-id=7 with no group 7 reports "DG7 not
        // found", while a daemon group ID that matches nothing just lists no MD members.
        if (o.DgId >= k_first_md_dg_id && !config->dg_map().contains(static_cast<uint32_t>(o.DgId))) {
            return zqoutput::OutputCommandResult(sink, names, zqoutput::NonExistError("DG{} not found", o.DgId));
        }
        for (const auto& [id, pd] : config->pd_map()) {
            // With no group filter every MD member is listed; otherwise only members whose DG ID
            // equals the requested one.
            if (o.DgId == -1 || pd.dg_id() == o.DgId) {
                rows.push_back(RowOfMDPD(*config, pd, host));
            }
        }
    }
    // Daemon rows are appended first, so the stable sort keeps them ahead of MD rows with the same
    // PD ID.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PhysicalDrive& a, const PhysicalDrive& b) { return a.PdId < b.PdId; });
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), rows, PrintListPhysicalDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListPhysicalDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<PhysicalDriveListOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive";
    cmd->aliases = {"pd"};
    cmd->short_desc = "List physical drives";
    cmd->long_desc = "List physical drives";
    cmd->example =
        "  # List all PDs on zorqa\n"
        "     zorqactl list physical_drive\n"
        "\n"
        "   # List PDs not belong to any DG\n"
        "     zorqactl list physical_drive --free\n"
        "\n"
        "   # List PDs in DG0\n"
        "     zorqactl list physical_drive --dg-id=0\n"
        "\n"
        "   # List locating PDs\n"
        "     zorqactl list physical_drive --locating";
    // The -1 default here is the value that CheckArgs and Run read as "no group filter".
    cmd->flags().add_int32(opts->DgId, "dg-id", "d", -1, "Filter result by drive group ID");
    cmd->flags().add_int32(opts->NumaNode, "numa-node", "n", -1, "Filter by numa node");
    cmd->flags().add_bool(opts->Free, "free", "f", false, "List unused PDs");
    cmd->flags().add_bool(opts->Locating, "locating", "l", false, "List locating PDs");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
