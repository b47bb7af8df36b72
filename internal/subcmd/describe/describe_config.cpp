// verorize describe config <led|sed>: the LED document, or the drives with a stored SED key.

#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/led_document.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqapi/json_encode.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// Created once per command and shared by the argument check and the run lambda through a
// shared_ptr, so the type CheckArgs stores is the one Run reads; if run were reached without the
// check, the LED default would be used.
struct DescribeConfigOptions {
    zqapi::ConfigType type = zqapi::CT_LED;  // filled by the argument check
};

// The daemon's SED reply as it is; its JSON form is the daemon message's.
struct SedDescribeResult {
    zqapi::SedDescribeReply reply;
};

// The JSON form of a SED result is whatever MessageToJson makes of the daemon message, so its keys
// follow the message fields rather than a hand-written record.
void to_json(nlohmann::ordered_json& j, const SedDescribeResult& r) { j = zqapi::MessageToJson(r.reply); }

// The LED document goes where the command parser prints its own texts (the error stream).
void PrintLedConf(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&, const LedConfig& doc) {
    // If encoding fails, the printer has no way to report it and prints nothing at all.
    auto yaml = EncodeLedYaml(doc);
    if (!yaml) {
        return;
    }
    sink.err << *yaml << '\n';
}

void PrintSedConf(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&, const SedDescribeResult& r) {
    // The count line is always printed, e.g. "Totally 0 SED keys." for an empty reply, which then
    // stops before the "Device GUIDs:" header.
    sink.out << fmt::format("Totally {} SED keys.\n", r.reply.guids_size());
    if (r.reply.guids_size() == 0) {
        return;
    }
    sink.out << "Device GUIDs:\n";
    for (const auto& guid : r.reply.guids()) {
        // One GUID per line, indented four spaces, in the order the reply lists them.
        sink.out << fmt::format("    {}\n", guid);
    }
}

// At least one argument is required; any extra arguments are accepted and ignored. Only the exact
// lowercase words "led" and "sed" are known, so "LED" is reported as "Unknown config: LED". An
// empty Status means the arguments passed.
zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DescribeConfigOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (args[0] == "led") {
        o.type = zqapi::CT_LED;
    } else if (args[0] == "sed") {
        o.type = zqapi::CT_SED;
    } else {
        return leaf::Report(ctx, cmd, zqoutput::NonExistError(fmt::format("Unknown config: {}", args[0])));
    }
    return {};
}

// A failure to get a client or a failed ConfigDescribe call is handed to OutputCommandResult as an
// error with no payload; otherwise the reply is rendered by the printer that matches the requested
// type.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DescribeConfigOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::ConfigDescribeRequest request;
    request.set_type(o.type);
    auto reply = (*client)->ConfigDescribe(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    // The branch follows the requested type, not which field the reply filled; since CheckArgs
    // only sets LED or SED, every non-LED request is shown as SED.
    if (o.type == zqapi::CT_LED) {
        // An absent led_conf reads as the empty configuration.
        LedConfig doc = ConvertLedConf(reply->led_conf());
        return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), doc, PrintLedConf);
    }
    SedDescribeResult result{reply->sed_reply()};
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), result, PrintSedConf);
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribeConfigCmd(zqutils::Context& ctx) {
    // The options live in a shared_ptr captured by both lambdas, so they outlive this function and
    // both lambdas see the same object; ctx is captured by reference and must outlive the command.
    auto opts = std::make_shared<DescribeConfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "config <config_name>";
    cmd->aliases = {"conf"};
    cmd->short_desc = "Describe config information";
    cmd->long_desc = "Describe config information";
    cmd->example =
        "  # Describe LED config\n"
        "    verorize describe config led\n"
        "  # Describe SED key\n"
        "    verorize describe config sed\n";
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
