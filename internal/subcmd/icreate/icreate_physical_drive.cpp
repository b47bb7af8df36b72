// verorize icreate physical_drive: choose unbound NVMe devices, confirm, create PDs.

#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/icreate/wizard_prompts.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/state.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace subcmd::icreate {

namespace {

// -1 turns the NUMA filter off, and it is also the flag's default.
constexpr int32_t k_any_numa_node = -1;

// The flag parser fills these fields through the references bound in NewIcreatePhysicalDriveCmd,
// and Run reads them afterwards.
struct IcreatePhysicalDriveOptions {
    bool dblfwd = false;
    int32_t numa_node = k_any_numa_node;
};

// Capacity here is formatted with SizeTextIEC, and the model has its trailing blanks trimmed.
std::string NVMeOption(const zqapi::NVMeDrive& drive) {
    return fmt::format("NUMA:{}, Device Path:{}, NQN/WWID:{}, Model:{}, Capacity:{}",
                       zqoutput::NumaNodeStr(drive.numa_node()), drive.dev_path(), drive.nqn(),
                       leaf::TrimBlanks(drive.model()), zqoutput::SizeTextIEC(drive.capacity()));
}

// The NQNs of the devices the user chose among the unbound ones (on `numa_node`
// unless it is -1), in list order.
zqoutput::Result<std::vector<std::string>> SelectNVMeDrives(const zqutils::Context& ctx, prompt::Prompter& prompter,
                                                            int32_t numa_node) {
    auto client = ctx.client();
    if (!client) {
        return zqoutput::Fail(client.error());
    }
    auto reply = (*client)->NVMeDriveList(zqapi::NVMeDriveListRequest());
    if (!reply) {
        return zqoutput::Fail(reply.error());
    }
    // Kept in step with the options: a chosen option's position names its device.
    std::vector<const zqapi::NVMeDrive*> kept;
    std::vector<std::string> options;
    for (const auto& drive : reply->nvme_drives()) {
        // Bound devices are always skipped. A device on another NUMA node is skipped only when a
        // node was given: with --numa-node 1, a device on node 0 is dropped.
        if (drive.binded() || (numa_node != k_any_numa_node && drive.numa_node() != numa_node)) {
            continue;
        }
        kept.push_back(&drive);
        options.push_back(NVMeOption(drive));
    }
    // When nothing is left to offer, the function fails with the canceled code instead of opening
    // an empty menu.
    if (options.empty()) {
        return zqoutput::Fail(zqoutput::Status(zqoutput::k_code_canceled, "No available NVMe drives"));
    }
    auto chosen = prompter.MultiSelect("Choose one or more NVMe devices:", options);
    if (!chosen) {
        return zqoutput::Fail(chosen.error());
    }
    std::vector<std::string> nqns;
    // kept points into reply, which lives until this function returns, so the NQNs are copied out
    // here.
    for (size_t i : *chosen) {
        nqns.push_back(kept[i]->nqn());
    }
    return nqns;
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const IcreatePhysicalDriveOptions& o,
                     prompt::Prompter& prompter) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto nqns = SelectNVMeDrives(ctx, prompter, o.numa_node);
    if (!nqns) {
        return zqoutput::PrintCommandResult(sink, names, nqns.error(), "");
    }
    // Stays false for an empty choice, so choosing no device ends as a cancellation without asking
    // for confirmation.
    bool create = false;
    if (!nqns->empty()) {
        auto confirmed = prompter.Confirm("Create new physical drive now?");
        // A failed confirmation prompt is reported as its own error here rather than as a
        // cancellation.
        if (!confirmed) {
            return zqoutput::PrintCommandResult(sink, names, confirmed.error(), "");
        }
        create = *confirmed;
    }
    if (!create) {
        return zqoutput::PrintOperationCanceled(sink, names, std::string("operation canceled"));
    }

    auto client = ctx.client();
    if (!client) {
        return zqoutput::PrintCommandResult(sink, names, client.error(), "");
    }
    zqapi::PhysicalDriveCreateRequest request;
    for (const auto& nqn : *nqns) {
        request.add_nvme_devs(nqn);
    }
    // The --dblfwd flag is applied to the whole request, covering every chosen device.
    request.set_door_bell_forward(o.dblfwd);
    auto reply = (*client)->PhysicalDriveCreate(request);
    if (!reply) {
        return zqoutput::PrintCommandResult(sink, names, reply.error(), "");
    }
    bool failed = false;
    // Every PD in the reply gets its own line and the loop never stops early. A nonzero code
    // prints that PD's error under its GUID, and zero prints PD<id> (<guid>).
    for (const auto& pd : reply->pds()) {
        if (pd.code() != 0) {
            failed = true;
            zqoutput::PrintCommandResult(sink, names, zqoutput::Status(pd.code(), pd.error_message()), pd.guid());
            continue;
        }
        zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "PD{} ({})", pd.pd_id(), pd.guid());
    }
    // Any single failure adds a partial-error result after the per-PD lines. With no failures
    // nothing more is printed and an empty status is returned.
    if (failed) {
        return zqoutput::PrintCommandResult(
            sink, names, zqoutput::CommandPartialError(std::string("Failed to create some PDs")), "");
    }
    return {};
}

}  // namespace

// opts and prompter are shared so that the flag storage and the prompter stay alive inside the run
// lambda after this function returns.
std::unique_ptr<cli::Command> NewIcreatePhysicalDriveCmd(zqutils::Context& ctx, prompt::TerminalOpener terminal) {
    auto opts = std::make_shared<IcreatePhysicalDriveOptions>();
    auto prompter = std::make_shared<prompt::Prompter>(std::move(terminal));
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive";
    cmd->aliases = {"pd"};
    cmd->short_desc = "Create physical drives with interactive mode";
    cmd->long_desc = "Create physical drives with interactive mode";
    cmd->flags().add_bool(opts->dblfwd, "dblfwd", "f", false, "Door Bell Forwarding");
    cmd->flags().add_int32(opts->numa_node, "numa-node", "n", k_any_numa_node,
                           "Filter available NVMe drives by NUMA node");
    cmd->run = [&ctx, opts, prompter](cli::Command& self, const std::vector<std::string>&) {
        return Run(ctx, self, *opts, *prompter);
    };
    return cmd;
}

}  // namespace subcmd::icreate
