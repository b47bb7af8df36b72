// verorize icreate virtual_drive: choose a DG, give a size (default: all its free
// space), confirm, create a VD.

#include <fmt/core.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/subcmd/icreate/wizard_prompts.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqapi/enum_names.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace subcmd::icreate {

namespace {

// Drive group counts are in 4096-byte blocks, so 1000 free blocks give a default VD size of
// 4,096,000 bytes.
constexpr uint64_t k_block_bytes = 4096;

// Falls back to the mode's number when the name lookup returns empty; for example, a mode with no
// name and value 9 shows as 9.
std::string ModeName(zqapi::DriveGroupMode mode) {
    std::string_view name = zqapi::DriveGroupModeName(mode);
    return name.empty() ? std::to_string(static_cast<int>(mode)) : std::string(name);
}

// Capacity, free and used are each block counts multiplied by k_block_bytes before formatting.
std::string DriveGroupOption(const zqapi::DriveGroupAbstract& dg) {
    return fmt::format("DG ID: {}, Mode: {}, VD Num: {}, Capacity: {}, Free: {}, Used: {}", dg.dg_id(),
                       ModeName(dg.mode()), dg.vd_num(), zqoutput::SizeText(dg.block_num() * k_block_bytes),
                       zqoutput::SizeText(dg.free_block_num() * k_block_bytes),
                       zqoutput::SizeText(dg.used_block_num() * k_block_bytes));
}

zqoutput::Status ZeroSize() { return zqoutput::Status::Plain("VD size MUST greater than 0"); }

// Lists the drive groups and returns a copy of the chosen one. A listing or prompt error is
// written to sink.err before it is returned.
zqoutput::Result<zqapi::DriveGroupAbstract> SelectDriveGroup(const zqutils::Context& ctx,
                                                             const zqoutput::OutputSink& sink,
                                                             prompt::Prompter& prompter) {
    auto client = ctx.client();
    zqoutput::Result<zqapi::DriveGroupListReply> dgs =
        client ? zqoutput::Result<zqapi::DriveGroupListReply>() : zqoutput::Fail(client.error());
    if (client) {
        zqapi::DriveGroupListRequest request;
        // all=true lists every drive group, including full ones, which then offer a default size
        // of 0.
        request.set_all(true);
        dgs = (*client)->DriveGroupList(request);
    }
    if (!dgs) {
        sink.err << fmt::format("List drive group failed: {}", dgs.error().message());
        return zqoutput::Fail(dgs.error());
    }
    std::vector<std::string> options;
    for (const auto& dg : dgs->drive_groups()) {
        options.push_back(DriveGroupOption(dg));
    }
    auto chosen = prompter.Select("Select drive group:", options);
    if (!chosen) {
        sink.err << chosen.error().message() << '\n';
        return zqoutput::Fail(chosen.error());
    }
    sink.err << fmt::format("{{{} {}}}", options[*chosen], *chosen);
    // The chosen index is a position in options, which was built in drive_groups() order, so it
    // indexes that list directly.
    return dgs->drive_groups(static_cast<int>(*chosen));
}

// The size in bytes the user asks for; Enter alone takes all of `free_bytes`.
zqoutput::Result<uint64_t> AskVirtualDriveSize(prompt::Prompter& prompter, uint64_t free_bytes) {
    auto answer = prompter.Input(fmt::format("Virtual drive size (default: {}):", free_bytes));
    if (!answer) {
        return zqoutput::Fail(answer.error());
    }
    // An answer of white space only counts as Enter and keeps the default.
    std::string text = leaf::TrimSpace(*answer);
    // A full DG offers 0 as its default, which no VD can have.
    uint64_t size = free_bytes;
    if (!text.empty()) {
        // Typed text goes through ParseSize, and any parse error is passed up unchanged.
        auto parsed = zqoutput::ParseSize(text);
        if (!parsed) {
            return zqoutput::Fail(parsed.error());
        }
        size = *parsed;
    }
    // The check comes after the default is taken, so both a typed 0 and Enter on a full group fail
    // here.
    if (size == 0) {
        return zqoutput::Fail(ZeroSize());
    }
    return size;
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, prompt::Prompter& prompter) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto dg = SelectDriveGroup(ctx, sink, prompter);
    if (!dg) {
        // Any failure of the drive group step, whether listing or prompt, is reported as a syntax
        // error carrying its message.
        return zqoutput::PrintSyntaxError(sink, names, dg.error().message());
    }
    int32_t dg_id = dg->dg_id();
    // The default comes from the chosen group's free blocks as they stood when the groups were
    // listed.
    auto size = AskVirtualDriveSize(prompter, dg->free_block_num() * k_block_bytes);
    if (!size) {
        return zqoutput::PrintCommandResult(sink, names, size.error(), "in DG{}", dg_id);
    }
    auto confirmed = prompter.Confirm("Create new virtual drive now?");
    if (!confirmed) {
        sink.out << confirmed.error().message() << '\n';
    }
    // A failed prompt and a "no" answer both end as a cancellation.
    if (!confirmed || !*confirmed) {
        return zqoutput::PrintOperationCanceled(sink, names, std::string("operation canceled"));
    }

    auto client = ctx.client();
    if (!client) {
        return zqoutput::PrintCommandResult(sink, names, client.error(), "in DG{}", dg_id);
    }
    zqapi::VirtualDriveCreateRequest request;
    request.set_dg_id(dg_id);
    request.set_size(*size);
    auto reply = (*client)->VirtualDriveCreate(request);
    if (!reply) {
        return zqoutput::PrintCommandResult(sink, names, reply.error(), "in DG{}", dg_id);
    }
    // The success line names both IDs, for example VD2 in DG1.
    return zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "VD{} in DG{}", reply->vd_id(), dg_id);
}

}  // namespace

// ctx is captured by reference and must outlive the command, and the shared prompter lives on
// inside the run lambda.
std::unique_ptr<cli::Command> NewIcreateVirtualDriveCmd(zqutils::Context& ctx, prompt::TerminalOpener terminal) {
    auto prompter = std::make_shared<prompt::Prompter>(std::move(terminal));
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "virtual_drive";
    cmd->aliases = {"vd"};
    cmd->short_desc = "Create a virtual drive with interactive mode";
    cmd->long_desc = "Create a virtual drive with interactive mode";
    cmd->run = [&ctx, prompter](cli::Command& self, const std::vector<std::string>&) {
        return Run(ctx, self, *prompter);
    };
    return cmd;
}

}  // namespace subcmd::icreate
