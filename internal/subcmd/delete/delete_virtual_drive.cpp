// verorize delete virtual_drive: removes virtual drives of one daemon drive group
// with one daemon call, reporting each ID.

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/group_support.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/error.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"
#include "pkg/common/ranges.h"

namespace subcmd {

namespace {

// DG IDs are 4-bit numbers on this command: -8 to 7.
constexpr int k_dg_id_bits = 4;

struct DeleteVirtualDriveOptions {
    // Bound to --force/-f and sent as the request's force field.
    bool force = false;
    // Filled by the argument check.
    int32_t dg_id = 0;
    std::vector<uint32_t> vd_ids;  // largest first
};

// DgId is the ID as sent, that is, the parsed DG ID as a 32-bit unsigned value.
struct DeleteVirtualDriveResult {
    uint32_t DgId = 0;
    std::vector<uint32_t> SuccessfulVdIds;
    std::vector<zqoutput::FailedIdStatus> FailedVdIds;
};
ZQ_JSON_RECORD(DeleteVirtualDriveResult, DgId, SuccessfulVdIds, FailedVdIds)

void PrintDeleteVirtualDriveResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                   const DeleteVirtualDriveResult& r) {
    // Captures r so that each ID prints with its group, for example DG0/VD5.
    leaf::PrintPerIdResults(sink, names, r.SuccessfulVdIds, r.FailedVdIds,
                            [&r](uint32_t id) { return fmt::format("DG{}/VD{}", r.DgId, id); });
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DeleteVirtualDriveOptions& o,
                           const std::vector<std::string>& args) {
    // Every refusal below goes through leaf::Report with this command.
    auto report = [&](zqoutput::Status status) { return leaf::Report(ctx, cmd, status); };
    // A DG ID and at least one VD ID are both needed.
    if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
        return report(zqoutput::SyntaxError(msg));
    }
    // Values outside the 4-bit range, such as 8 or 15, are refused here as a format error.
    auto dg = leaf::ParseSignedBits(args[0], k_dg_id_bits);
    if (!dg) {
        return report(zqoutput::SyntaxError("Specified DG ID incorrect format: {}", dg.error().message()));
    }
    // Checked before any VD ID is parsed, so an MD group is refused whatever VD IDs follow.
    if (group::IsMDGroupId(*dg)) {
        return report(
            zqoutput::GeneralError(std::string("Cannot delete imported VD(s). Please delete the DG directly.")));
    }
    std::vector<std::string> items(args.begin() + 1, args.end());
    auto bad_vd = [&](const std::string& text) {
        return report(zqoutput::SyntaxError("Specified VD ID in incorrect format: {}", text));
    };
    // An argument that selects nothing on its own (a reversed range such as 5-2)
    // would otherwise be dropped without a word, and could leave nothing to delete.
    for (const std::string& item : items) {
        // Each item is parsed alone first, so an error or an empty selection can name the one
        // argument at fault.
        auto ids = common::ParseRangedStr2Uint32({item});
        if (!ids) {
            return bad_vd(ids.error().ErrorMessage);
        }
        if (ids->empty()) {
            return bad_vd(item);
        }
    }
    // After every item has passed alone, the whole list is parsed once to get the IDs that are
    // kept.
    auto ids = common::ParseRangedStr2Uint32(items);
    if (!ids) {
        return bad_vd(ids.error().ErrorMessage);
    }
    // Largest first: 0 0-2 5 gives vd_ids 5, 2, 1, 0, which is the order sent to the daemon and
    // the order of SuccessfulVdIds.
    std::sort(ids->begin(), ids->end(), std::greater<>());
    // The options are written only after every check has passed, so a refused call leaves the
    // earlier values in place.
    o.dg_id = static_cast<int32_t>(*dg);
    o.vd_ids = std::move(*ids);
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DeleteVirtualDriveOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::VirtualDriveDeleteRequest request;
    // A negative DG ID travels as its 32-bit two's complement; the daemon refuses it.
    request.set_dg_id(static_cast<uint32_t>(o.dg_id));
    for (uint32_t id : o.vd_ids) {
        request.add_vd_ids(id);
    }
    request.set_force(o.force);
    auto reply = (*client)->VirtualDriveDelete(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    DeleteVirtualDriveResult result;
    // Read back from the request, so the printed DG is the uint32 value that was actually sent.
    result.DgId = request.dg_id();
    // Successes are o.vd_ids without the daemon's failed_vds, still largest first.
    result.SuccessfulVdIds = zqapi::FilterFailedIds(o.vd_ids, reply->failed_vds());
    result.FailedVdIds = leaf::ToFailedIdStatuses(reply->failed_vds());
    // Any failed VD makes the status a partial error, while the successes are still printed.
    zqoutput::Status status = result.FailedVdIds.empty()
                                  ? zqoutput::Status()
                                  : zqoutput::CommandPartialError(std::string("Failed to delete some VDs."));
    return zqoutput::OutputCommandResult(sink, names, status, result, PrintDeleteVirtualDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteVirtualDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DeleteVirtualDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "virtual_drive <DG_ID> <VD_ID>...";
    cmd->aliases = {"vd"};
    cmd->short_desc = "Delete a virtual drive";
    cmd->long_desc = "Delete a virtual drive";
    cmd->example =
        "  # Delete VD0 in DG0\n"
        "    zorqactl delete virtual_drive 0 0\n"
        "\n"
        "  # Delete VD0,1,2 and 5 in DG0\n"
        "    zorqactl delete virtual_drive 0 0-2 5";
    cmd->flags().add_bool(opts->force, "force", "f", false, "Delete VD forcibly");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) {
        auto client = ctx.client();
        zqapi::ZorqaAPIClient* api = client ? client->get() : nullptr;
        std::vector<std::string> dg_ids = zqapi::GetExistDGIDs(api);
        // The first argument is completed from the DG IDs that exist.
        if (args.empty()) {
            return cli::Completion{common::GetAllMatchedPrefix(dg_ids, to_complete), cli::k_comp_no_file};
        }
        // A DG that is not in the daemon's list gets no candidates, since its VDs cannot be looked
        // up.
        if (std::find(dg_ids.begin(), dg_ids.end(), args[0]) == dg_ids.end()) {
            return cli::Completion{{}, cli::k_comp_no_space};
        }
        // The daemon's own decimal text, so it reads back whole.
        uint32_t dg = 0;
        std::from_chars(args[0].data(), args[0].data() + args[0].size(), dg);
        std::vector<std::string> typed(args.begin() + 1, args.end());
        // Candidates are the VD IDs of that DG minus those already typed after it; fewer than two
        // left selects the no-space directive.
        std::vector<std::string> left = common::RemoveExistArgs(zqapi::GetExistVDIDs(api, dg), typed);
        int directive = left.size() < 2 ? cli::k_comp_no_space : cli::k_comp_no_file;
        return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
    };
    return cmd;
}

}  // namespace subcmd
