// verorize describe drive_group: one daemon drive group, or an MD drive group from
// the bookkeeping file, as labelled lines.

#include <fmt/core.h>
#include <fmt/ranges.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "internal/subcmd/group_support.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/state.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// DG IDs are 4-bit numbers on this command: -8 to 7.
constexpr int k_dg_id_bits = 4;

// Shared through a shared_ptr between the argument check, which fills DgId, and the run lambda,
// which reads it.
struct DescribeDriveGroupOptions {
    int32_t DgId = 0;  // filled by the argument check
};

// One record for both sources: the daemon path fills every field, while the MD path leaves
// Progress, Status and Attrs empty, sets Free to 0 and Used to the whole capacity.
struct DriveGroupDescribeResult {
    int32_t DgId = 0;
    std::string Mode;
    uint64_t Capacity = 0;
    uint64_t Free = 0;
    uint64_t Used = 0;
    std::string State;
    std::string Progress;
    std::string Status;
    std::vector<int32_t> PdIds;
    int32_t NumOfVds = 0;
    std::map<std::string, std::string> Attrs;  // always empty for MD groups
};

// Written by hand: an empty PD list or attribute map is null in the document.
void to_json(zqoutput::Json& j, const DriveGroupDescribeResult& r) {
    j = zqoutput::Json::object();
    j["DgId"] = r.DgId;
    j["Mode"] = r.Mode;
    j["Capacity"] = r.Capacity;
    j["Free"] = r.Free;
    j["Used"] = r.Used;
    j["State"] = r.State;
    j["Progress"] = r.Progress;
    j["Status"] = r.Status;
    j["PdIds"] = r.PdIds.empty() ? zqoutput::Json(nullptr) : zqoutput::Json(r.PdIds);
    j["NumOfVds"] = r.NumOfVds;
    j["Attrs"] = r.Attrs.empty() ? zqoutput::Json(nullptr) : zqoutput::Json(r.Attrs);
}

void PrintDriveGroupDescribeResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                                   const DriveGroupDescribeResult& r) {
    // The state line gains progress and status only when a progress exists: State "S", Progress
    // "P", Status "T" give "S (P T)".
    std::string state = r.State;
    // Unlike the list, a status without a progress is not shown.
    if (!r.Progress.empty()) {
        state += " (" + r.Progress + " " + r.Status + ")";
    }
    std::ostream& out = sink.out;
    out << fmt::format("{:<20}{}\n", "DG ID:", r.DgId);
    out << fmt::format("{:<20}{}\n", "Mode:", r.Mode);
    out << fmt::format("{:<20}{}\n", "Capacity:", group::SizeWithExactBytes(r.Capacity));
    out << fmt::format("{:<20}{}\n", "Free Space:", group::SizeWithExactBytes(r.Free));
    out << fmt::format("{:<20}{}\n", "Used Space:", group::SizeWithExactBytes(r.Used));
    out << fmt::format("{:<20}{}\n", "State:", state);
    // PD IDs are joined by spaces in brackets, so an empty list prints "[]".
    out << fmt::format("{:<20}[{}]\n", "PD IDs:", fmt::join(r.PdIds, " "));
    out << fmt::format("{:<20}{}\n", "Number of VDs:", r.NumOfVds);
    // The header is always printed, then one indented "key = value" line per attribute in std::map
    // key order, whatever order the daemon sent.
    out << fmt::format("{:<20}\n", "Attributes:");
    for (const auto& [key, value] : r.Attrs) {
        out << fmt::format("{:<20}{} = {}\n", "", key, value);
    }
}

// The mode text with the rescue mark, or else the read-only mark.
std::string ModeStr(const zqapi::DriveGroupInfo& info) {
    // Rescue is checked first, so a group with both flags set shows only "(Rescue)".
    std::string mode = group::ModeText(info.mode());
    if (info.is_rescue_mode_enabled()) {
        return mode + " (Rescue)";
    }
    if (info.is_readonly_mode_enabled()) {
        return mode + " (Read-Only)";
    }
    return mode;
}

DriveGroupDescribeResult ResultOfDaemonDG(const zqapi::DriveGroupInfo& dg) {
    DriveGroupDescribeResult r;
    zqoutput::StateText state = zqoutput::GetDGIState(dg);
    r.DgId = dg.dg_id();
    r.Mode = ModeStr(dg);
    // Sizes are block counts times group::k_block_size, so capacity, free and used are all in
    // bytes.
    r.Capacity = dg.block_num() * group::k_block_size;
    r.Free = dg.free_block_num() * group::k_block_size;
    r.Used = dg.used_block_num() * group::k_block_size;
    r.State = std::move(state.state);
    r.Progress = std::move(state.progress);
    r.Status = std::move(state.status);
    r.PdIds.assign(dg.pd_ids().begin(), dg.pd_ids().end());
    r.NumOfVds = dg.vd_num();
    // Copying into a std::map sorts the attributes by key for both the text and the JSON output.
    r.Attrs.insert(dg.attrs().begin(), dg.attrs().end());
    return r;
}

// Reads the MD bookkeeping through mdutil for the host given by leaf::MdHost; no daemon client is
// requested. A failed load and an unknown ID both end in the same "DG<n> does not exist" error.
zqoutput::Status RunMD(const zqutils::Context& ctx, const cli::Command& cmd, int32_t dg_id) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    mdutil::Host host = leaf::MdHost(ctx);
    auto config = mdutil::LoadMDConfig(host);
    const zqapi::MDDriveGroup* found = nullptr;
    if (config) {
        // The signed ID is cast to the map's unsigned key, so -1 would be looked up as 4294967295.
        auto it = config->dg_map().find(static_cast<uint32_t>(dg_id));
        found = it != config->dg_map().end() ? &it->second : nullptr;
    }
    if (found == nullptr) {
        // Reported as a plain error on a line of its own, without an envelope.
        zqoutput::Status error = zqoutput::Status::Plain(fmt::format("DG{} does not exist", dg_id));
        return zqoutput::PrintCommandResult(sink, names, error, "DG{}", dg_id);
    }
    const zqapi::MDDriveGroup& md = *found;
    DriveGroupDescribeResult r;
    r.DgId = dg_id;
    r.Mode = md.mode();
    r.Capacity = md.capacity();
    // An MD group reports no free space: Free is 0 and Used equals the whole capacity.
    r.Free = 0;
    r.Used = md.capacity();
    r.State = mdutil::GetDGState(md, host);
    // PD IDs are the keys of the group's PD map, in that map's iteration order; the mapped value
    // is not used here.
    for (const auto& [pd_id, nqn] : md.pds()) {
        r.PdIds.push_back(pd_id);
    }
    r.NumOfVds = md.vds_size();
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), r, PrintDriveGroupDescribeResult);
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DescribeDriveGroupOptions& o) {
    // The MD check comes before any client is requested, so MD groups are described from the
    // bookkeeping file alone.
    if (group::IsMDGroupId(o.DgId)) {
        return RunMD(ctx, cmd, o.DgId);
    }
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::DriveGroupDescribeRequest request;
    request.set_dg_id(o.DgId);
    auto reply = (*client)->DriveGroupDescribe(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), ResultOfDaemonDG(reply->drive_group()),
                                         PrintDriveGroupDescribeResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribeDriveGroupCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DescribeDriveGroupOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "drive_group <DG_ID>";
    cmd->aliases = {"dg"};
    cmd->short_desc = "Describe drive group information";
    cmd->long_desc = "Describe drive group information";
    cmd->example =
        "  # Describe DG0\n"
        "    zorqactl describe dg 0";
    // Exactly one argument is required and it must fit in four signed bits, so "7" is accepted
    // while "8" is reported as a syntax error with the parser's message.
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) -> zqoutput::Status {
        if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
            return leaf::Report(ctx, self, zqoutput::SyntaxError(msg));
        }
        auto id = leaf::ParseSignedBits(args[0], k_dg_id_bits);
        if (!id) {
            return leaf::Report(ctx, self,
                                zqoutput::SyntaxError("Specified DG ID incorrect format: {}", id.error().message()));
        }
        // The parsed value lies in -8..7, so narrowing to int32_t keeps it unchanged.
        opts->DgId = static_cast<int32_t>(*id);
        return {};
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
