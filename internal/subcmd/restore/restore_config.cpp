// verorize restore config: writes the daemon's configuration file back from the
// copies kept on the drives, while the daemon is stopped.

#include <fmt/core.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/platform/atomic_file.h"
#include "internal/platform/disk_access.h"
#include "internal/platform/port_probe.h"
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/restore/answer.h"
#include "internal/subcmd/restore/config_scan.h"
#include "internal/zqoutput/template.h"
#include "internal/zqoutput/time_text.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/paths.h"

namespace subcmd {

namespace {

struct RestoreConfigOptions {
    bool auto_select = false;
};

// The file holds SED keys: readable by its owner only, as the daemon keeps it.
constexpr mode_t k_conf_mode = 0600;

std::string CandidateText(const restore::ZorqaConfigInfo& c) {
    return fmt::format("Device {}, UUID {}, Epoch {}, Time {}", c.Devpath, c.Uuid, c.Config.config_epoch(),
                       zqoutput::TimeText(c.Timestamp));
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const RestoreConfigOptions& o) {
    const zqoutput::OutputSink sink = zqutils::Sink(ctx);
    const zqoutput::CommandNames names = zqutils::NamesOf(cmd);
    std::ostream& out = *ctx.out;

    // Whatever holds the port may be a daemon that would overwrite the file again
    // (or one of another build that fails our handshake): only a refusal is safe.
    if (zqplatform::LoopbackPortTaken(ctx.port)) {
        return zqoutput::PrintGeneralError(sink, names,
                                           std::string("Please stop the zorqa service before restoring the config, "
                                                       "and restart the zorqa service after restored the config."));
    }
    auto disks = zqplatform::NewLinuxDiskAccess(ctx.env);
    for (const std::string& problem : disks->unbind_product_driver()) {
        out << problem;
    }
    auto paths = disks->list_drives();
    if (!paths) {
        return zqoutput::PrintGeneralError(sink, names, std::string("Failed to enumerate devices"));
    }

    std::vector<restore::ZorqaConfigInfo> candidates = restore::ScanConfigs(*disks, *paths, *ctx.err);
    if (candidates.empty()) {
        out << "No zorqa.conf found\n";
        return {};
    }
    out << "Found the following configs:\n";
    for (size_t i = 0; i < candidates.size(); ++i) {
        out << fmt::format("{}: {}\n", i, CandidateText(candidates[i]));
    }

    const std::string conf_path = common::DaemonConfigPath(ctx.env);
    size_t choice = 0;
    if (o.auto_select) {
        choice = restore::AutoSelect(candidates);
        out << fmt::format("Automatically selected {}: {}\n", choice, CandidateText(candidates[choice]));
        out << fmt::format("Restore to {}\n", conf_path);
    } else {
        out << fmt::format("Please select one config to restore (0-{}): ", candidates.size() - 1) << std::flush;
        restore::Selection selection = restore::ParseSelection(restore::ReadAnswerWord(*ctx.in));
        if (!selection.valid || selection.value < 0 || static_cast<size_t>(selection.value) >= candidates.size()) {
            return zqoutput::PrintGeneralError(sink, names, "Invalid selection: {}", selection.value);
        }
        choice = static_cast<size_t>(selection.value);
        out << fmt::format("Restore to {} (y/N)?: ", conf_path) << std::flush;
        // Nothing typed means the default, no.
        const std::string answer = restore::ReadAnswerWord(*ctx.in);
        if (answer.empty() || answer == "n" || answer == "N") {
            return zqoutput::PrintOperationCanceled(sink, names, std::string("operation canceled"));
        }
        if (answer != "y" && answer != "Y") {
            return zqoutput::PrintGeneralError(sink, names, "Unknown answer: {}", answer);
        }
    }

    // The copy's own bytes: they passed the CRC and decode as the chosen
    // configuration, and a fresh encoding would only reorder map entries and risk
    // losing what other builds stored.
    if (auto s = zqplatform::WriteFileAtomically(conf_path, candidates[choice].Encoded, k_conf_mode); !s.ok()) {
        return zqoutput::PrintGeneralError(sink, names, "Failed to export zorqa config, err = {}", s.message());
    }
    return zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "zorqa.conf");
}

}  // namespace

std::unique_ptr<cli::Command> NewRestoreConfigCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<RestoreConfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "config";
    cmd->aliases = {"conf"};
    cmd->short_desc = "Restore config file";
    cmd->long_desc = "Restore config file";
    cmd->example =
        "  # Scan all NVMe and SCSI drvices and restore latest zorqa config\n"
        "    verorize restore config\n";
    cmd->flags().add_bool(opts->auto_select, "auto", "a", false, "Automatically selects the latest config");
    cmd->args_check = [&ctx](cli::Command& self, const std::vector<std::string>& args) -> zqoutput::Status {
        if (!args.empty()) {
            return zqoutput::PrintSyntaxError(zqutils::Sink(ctx), zqutils::NamesOf(self),
                                              std::string("Requires no argument"));
        }
        return {};
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
