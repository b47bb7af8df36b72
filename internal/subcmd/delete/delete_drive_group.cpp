// verorize delete drive_group: removes daemon drive groups with one daemon call and
// MD drive groups from the bookkeeping file, reporting each ID.

#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"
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

// The daemon's DG IDs 0-3 and the one MD drive group the command can name.
constexpr uint32_t k_dg_id_max = 4;

struct DeleteDriveGroupOptions {
    std::vector<uint32_t> dg_ids;  // filled by the argument check
};

struct DeleteDriveGroupResult {
    std::vector<uint32_t> SuccessfulDgIds;
    std::vector<zqoutput::FailedIdStatus> FailedDgIds;
};
ZQ_JSON_RECORD(DeleteDriveGroupResult, SuccessfulDgIds, FailedDgIds)

void PrintDeleteDriveGroupResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                 const DeleteDriveGroupResult& r) {
    // Each ID is shown as DG followed by its number, for example DG2.
    leaf::PrintPerIdResults(sink, names, r.SuccessfulDgIds, r.FailedDgIds,
                            [](uint32_t id) { return fmt::format("DG{}", id); });
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DeleteDriveGroupOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // Ranges such as 0-2 5 are expanded into single IDs, with 0 and k_dg_id_max passed as the
    // limits.
    auto ids = common::ExpandRangeIdListArgs(args, 0, k_dg_id_max);
    if (!ids) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("Specified DG ID incorrect: {}", ids.error().ErrorMessage));
    }
    o.dg_ids = std::move(*ids);
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DeleteDriveGroupOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    std::vector<uint32_t> daemon_ids;
    std::vector<uint32_t> md_ids;
    // Each ID goes to exactly one list: IDs that IsMDGroupId picks go to mdutil, and all others go
    // to the daemon.
    for (uint32_t id : o.dg_ids) {
        (group::IsMDGroupId(id) ? md_ids : daemon_ids).push_back(id);
    }

    // Daemon failures first, then MD ones, each in the order they were met.
    google::protobuf::RepeatedPtrField<zqapi::FailedIDStatus> failed;
    // The client is opened only when a daemon ID was named, so deleting only MD groups needs no
    // daemon connection.
    if (!daemon_ids.empty()) {
        auto client = ctx.client();
        if (!client) {
            return zqoutput::OutputCommandResult(sink, names, client.error());
        }
        zqapi::DriveGroupDeleteRequest request;
        for (uint32_t id : daemon_ids) {
            request.add_dg_ids(id);
        }
        auto reply = (*client)->DriveGroupDelete(request);
        if (!reply) {
            // Nothing was deleted that the user can tell, so no MD group is touched either.
            return zqoutput::OutputCommandResult(sink, names, reply.error());
        }
        // The daemon's per-ID failures start the list; daemon IDs not in it count as deleted.
        failed = reply->failed_dgs();
    }
    mdutil::Host host = leaf::MdHost(ctx);
    for (uint32_t id : md_ids) {
        // Each MD group is deleted on its own; a failure is recorded with its code and message,
        // and the loop goes on to the next ID.
        if (zqoutput::Status error = mdutil::DeleteDG(id, host); error) {
            zqoutput::CodeMessage cm = zqoutput::ExtractCodeMessage(error);
            zqapi::FailedIDStatus* f = failed.Add();
            f->set_id(id);
            f->set_code(cm.code);
            f->set_error_message(cm.message);
        }
    }

    DeleteDriveGroupResult result;
    // Successes are worked out from the full ID list against the combined failures, so an MD
    // failure is left out the same way as a daemon one.
    result.SuccessfulDgIds = zqapi::FilterFailedIds(o.dg_ids, failed);
    result.FailedDgIds = leaf::ToFailedIdStatuses(failed);
    // Any failure makes the status a partial error while both lists are still printed; for
    // example, 0 deleted and 1 failed gives SuccessfulDgIds [0] and one failure entry for 1.
    zqoutput::Status status = result.FailedDgIds.empty()
                                  ? zqoutput::Status()
                                  : zqoutput::CommandPartialError(std::string("Failed to delete some DGs."));
    return zqoutput::OutputCommandResult(sink, names, status, result, PrintDeleteDriveGroupResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteDriveGroupCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DeleteDriveGroupOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "drive_group <DG_ID>...";
    cmd->aliases = {"dg"};
    cmd->short_desc = "Delete a drive group";
    cmd->long_desc = "Delete a drive group";
    cmd->example =
        "  # Delete DG0\n"
        "    zorqactl delete drive_group 0\n"
        "\n"
        "  # Delete DG0,1,2 and 5\n"
        "    zorqactl delete drive_group 0-2 5";
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) {
        auto client = ctx.client();
        std::vector<std::string> left =
            common::RemoveExistArgs(zqapi::GetExistDGIDs(client ? client->get() : nullptr), args);
        // Candidates are the daemon's DG IDs minus those already typed, filtered by prefix; with
        // fewer than two left, the no-space directive is used instead of no-file.
        int directive = left.size() < 2 ? cli::k_comp_no_space : cli::k_comp_no_file;
        return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
    };
    return cmd;
}

}  // namespace subcmd
