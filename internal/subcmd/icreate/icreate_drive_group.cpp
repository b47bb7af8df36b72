// verorize icreate drive_group: choose a RAID mode and free PDs, confirm, create a DG.

#include <fmt/core.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/subcmd/icreate/wizard_prompts.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace subcmd::icreate {

namespace {

// Physical drive sizes come in 512-byte sectors, so a drive reporting 2,000,000 sectors is passed
// to SizeText as 1,024,000,000 bytes.
constexpr uint64_t k_sector_bytes = 512;

// Ordered as text, which is the order the modes are offered in.
const std::map<std::string, zqapi::DriveGroupMode> k_mode_map = {
    {"RAID0", zqapi::DGM_RAID0}, {"RAID1", zqapi::DGM_RAID1}, {"RAID10", zqapi::DGM_RAID10},
    {"RAID5", zqapi::DGM_RAID5}, {"RAID6", zqapi::DGM_RAID6},
};

// Builds one menu line per free physical drive. The model has its trailing blanks trimmed so that
// firmware padding does not end up in the text.
std::string PhysicalDriveOption(const zqapi::PhysicalDriveInfo& pd) {
    return fmt::format("PD ID:{}, NQN/WWID:{}, Model:{}, Capacity:{}", pd.pd_id(), pd.guid(),
                       leaf::TrimBlanks(pd.model()), zqoutput::SizeText(pd.sector_num() * k_sector_bytes));
}

// Asks in a fixed order: RAID mode, then drives, then confirmation. The create request is built
// and sent only after the user confirms.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, prompt::Prompter& prompter) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);

    // The modes are collected from the map so that a Select position maps back to its word through
    // modes[*mode]. Map order gives RAID0, RAID1, RAID10, RAID5, RAID6.
    std::vector<std::string> modes;
    for (const auto& [word, mode] : k_mode_map) {
        modes.push_back(word);
    }
    auto mode = prompter.Select("Drive group RAID mode:", modes);
    if (!mode) {
        sink.err << mode.error().message() << '\n';
        return zqoutput::PrintCommandResult(sink, names, mode.error(), "");
    }

    auto client = ctx.client();
    // Starts as the client's failure when no client is available, so the single check below
    // reports either a connection failure or a listing failure.
    zqoutput::Result<zqapi::PhysicalDriveListReply> pds =
        client ? zqoutput::Result<zqapi::PhysicalDriveListReply>() : zqoutput::Fail(client.error());
    if (client) {
        zqapi::PhysicalDriveListRequest request;
        // The listing asks for free drives, with no particular drive group (-1) and with the all
        // switch off.
        request.set_dg_id(-1);
        request.set_all(false);
        request.set_free(true);
        pds = (*client)->PhysicalDriveList(request);
    }
    if (!pds) {
        sink.err << fmt::format("List physical drive failed: {}\n", pds.error().message());
        return zqoutput::PrintCommandResult(sink, names, pds.error(), "");
    }
    std::vector<std::string> options;
    for (const auto& pd : pds->physical_drives()) {
        options.push_back(PhysicalDriveOption(pd));
    }
    // Returned indices are positions in options, which was built in the same order as
    // pds->physical_drives(), so index i names drive i of that reply.
    auto chosen = prompter.MultiSelect("Choose one or more physical drives:", options);
    if (!chosen) {
        sink.out << chosen.error().message() << '\n';
        return zqoutput::PrintCommandResult(sink, names, chosen.error(), "");
    }

    auto confirmed = prompter.Confirm("Create new drive group now?");
    if (!confirmed) {
        sink.out << confirmed.error().message() << '\n';
    }
    // A failed prompt and a "no" answer both end as a cancellation rather than as an error status.
    if (!confirmed || !*confirmed) {
        return zqoutput::PrintOperationCanceled(sink, names, std::string("operation canceled"));
    }

    zqapi::DriveGroupCreateRequest request;
    for (size_t i : *chosen) {
        request.add_pd_ids(static_cast<uint32_t>(pds->physical_drives(static_cast<int>(i)).pd_id()));
    }
    // The chosen word always comes from k_mode_map, so at() always finds it.
    request.set_mode(k_mode_map.at(modes[*mode]));
    // A fresh client is fetched for the create call instead of reusing the one from the listing.
    auto create_client = ctx.client();
    if (!create_client) {
        return zqoutput::PrintCommandResult(sink, names, create_client.error(), "");
    }
    auto reply = (*create_client)->DriveGroupCreate(request);
    if (!reply) {
        return zqoutput::PrintCommandResult(sink, names, reply.error(), "");
    }
    // On success the new group is named DG followed by its ID, for example DG3.
    return zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "DG{}", reply->dg_id());
}

}  // namespace

// The prompter is shared into the run lambda so it outlives this call. ctx is captured by
// reference and must outlive the command.
std::unique_ptr<cli::Command> NewIcreateDriveGroupCmd(zqutils::Context& ctx, prompt::TerminalOpener terminal) {
    auto prompter = std::make_shared<prompt::Prompter>(std::move(terminal));
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "drive_group";
    cmd->aliases = {"dg"};
    cmd->short_desc = "Create a drive group with interactive mode";
    cmd->long_desc = "Create a drive group with interactive mode";
    cmd->run = [&ctx, prompter](cli::Command& self, const std::vector<std::string>&) {
        return Run(ctx, self, *prompter);
    };
    return cmd;
}

}  // namespace subcmd::icreate
