// verorize delete physical_drive: removes PDs with one daemon call.

#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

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

// 32 and 33 parse so that they can be refused as MD members with their own message.
constexpr uint32_t k_pd_id_max = 33;
// IDs from this one upward are refused in CheckArgs before any request is built.
constexpr uint32_t k_first_md_pd_id = 32;

struct DeletePhysicalDriveOptions {
    std::vector<uint32_t> pd_ids;  // filled by the argument check
};

// SuccessfulPdIds keeps the checked ID order without the failed IDs; FailedPdIds is converted from
// the daemon's failed_pds.
struct PhysicalDriveDeleteResult {
    std::vector<uint32_t> SuccessfulPdIds;
    std::vector<zqoutput::FailedIdStatus> FailedPdIds;
};
ZQ_JSON_RECORD(PhysicalDriveDeleteResult, SuccessfulPdIds, FailedPdIds)

void PrintPhysicalDriveDeleteResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                    const PhysicalDriveDeleteResult& r) {
    // Each ID prints as PD followed by its number, for example PD5.
    leaf::PrintPerIdResults(sink, names, r.SuccessfulPdIds, r.FailedPdIds,
                            [](uint32_t id) { return fmt::format("PD{}", id); });
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DeletePhysicalDriveOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // IDs and ranges such as 0-2 5 are expanded with 0 and k_pd_id_max passed as the limits, so 32
    // and 33 reach the test below.
    auto ids = common::ExpandRangeIdListArgs(args, 0, k_pd_id_max);
    if (!ids) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified PD ID in incorrect format: {}", ids.error().ErrorMessage));
    }
    std::string md_ids;
    // Every MD ID is collected before refusing, so the message names all of them; 0-2 32 33 gives
    // 32,33, and then nothing is deleted, not even 0-2.
    for (uint32_t id : *ids) {
        if (id >= k_first_md_pd_id) {
            if (!md_ids.empty()) {
                md_ids += ',';
            }
            md_ids += std::to_string(id);
        }
    }
    if (!md_ids.empty()) {
        // Reported as a general error rather than a syntax error, and the message points the user
        // to deleting the DG instead.
        return leaf::Report(
            ctx, cmd,
            zqoutput::GeneralError("Cannot delete imported bootable PD: {}, please delete the DG directly.", md_ids));
    }
    o.pd_ids = std::move(*ids);
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DeletePhysicalDriveOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    // The client is opened only in Run, after CheckArgs has accepted every ID.
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::PhysicalDriveDeleteRequest request;
    for (uint32_t id : o.pd_ids) {
        request.add_pd_ids(id);
    }
    // This command always sends a plain delete and never asks for replace.
    request.set_replace(false);
    auto reply = (*client)->PhysicalDriveDelete(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    PhysicalDriveDeleteResult result;
    result.SuccessfulPdIds = zqapi::FilterFailedIds(o.pd_ids, reply->failed_pds());
    result.FailedPdIds = leaf::ToFailedIdStatuses(reply->failed_pds());
    // Any per-ID failure makes the status a partial error while the successes are still listed;
    // when the call fails as a whole, only its error is reported.
    zqoutput::Status status = result.FailedPdIds.empty()
                                  ? zqoutput::Status()
                                  : zqoutput::CommandPartialError(std::string("Failed to delete some PDs."));
    return zqoutput::OutputCommandResult(sink, names, status, result, PrintPhysicalDriveDeleteResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DeletePhysicalDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive <PD_ID>...";
    cmd->aliases = {"pd"};
    cmd->short_desc = "Delete a physical drive";
    cmd->long_desc = "Delete a physical drive";
    cmd->example =
        "  # Delete PD0\n"
        "    zorqactl delete physical_drive 0\n"
        "\n"
        "  # Delete PD0, 1, 2 and 5\n"
        "    zorqactl delete physical_drive 0-2 5";
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) {
        // Existing PD IDs come from the daemon, and IDs already typed are removed before prefix
        // matching.
        auto client = ctx.client();
        std::vector<std::string> left =
            common::RemoveExistArgs(zqapi::GetExistPDIDs(client ? client->get() : nullptr), args);
        // The directive is no-space when at most one ID is left to offer, and no-file otherwise.
        int directive = left.size() <= 1 ? cli::k_comp_no_space : cli::k_comp_no_file;
        return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
    };
    return cmd;
}

}  // namespace subcmd
