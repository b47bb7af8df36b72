// verorize edit config sed <GUID> | sed file <filename>: stores SED keys in the daemon,
// one typed at a hidden prompt or many read from a file. Keys are never shown, logged or
// written anywhere; they leave the process only inside the ConfigEdit request.

#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/prompt/secret.h"
#include "internal/prompt/terminal_mode.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/sed_key_file.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

struct EditConfigOptions {
    zqapi::SedConfig payload;  // filled by the argument check; holds the keys
};

void Wipe(std::string& text) { std::fill(text.begin(), text.end(), '\0'); }

// Reads a key at the hidden prompt. With the json format the prompt goes to
// the error stream, so that standard output holds nothing but the JSON document.
zqoutput::Result<std::string> AskKey(const zqutils::Context& ctx) {
    std::ostream& prompt_stream = ctx.format == zqoutput::k_format_json ? *ctx.err : *ctx.out;
    // Never wait on a pipe or a file: a key must be typed, not fed from a script.
    if (!ctx.in_is_terminal || !prompt::IsTerminal(STDIN_FILENO)) {
        return zqoutput::Fail(zqoutput::SyntaxError("Failed to read key"));
    }
    auto key = prompt::ReadSecretLine(STDIN_FILENO, prompt_stream, "Enter Key: ");
    if (!key) {
        return zqoutput::Fail(zqoutput::SyntaxError("Failed to read key"));
    }
    return key;
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, EditConfigOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (args[0] != "sed") {
        return leaf::Report(ctx, cmd, zqoutput::NonExistError(fmt::format("Unknown config:  {}", args[0])));
    }
    if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (args[1] == "file") {
        if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) {
            return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
        }
        auto payload = ReadSedKey(args[2]);
        if (!payload) {
            return leaf::Report(ctx, cmd,
                                zqoutput::SyntaxError(fmt::format("{}: {}", payload.error().message(), args[2])));
        }
        o.payload = std::move(*payload);
        return {};
    }
    if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (!common::IsValidGUID(args[1])) {
        return leaf::Report(ctx, cmd, zqoutput::GeneralError(fmt::format("Invalid GUID: {}", args[1])));
    }
    auto key = AskKey(ctx);
    if (!key) {
        return leaf::Report(ctx, cmd, key.error());
    }
    zqapi::SedKey sed_key;
    (*sed_key.mutable_range_key())[0] = *key;
    Wipe(*key);
    (*o.payload.mutable_key_map())[args[1]] = std::move(sed_key);
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, EditConfigOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::ConfigEditRequest request;
    request.set_type(zqapi::CT_SED);
    request.mutable_sed_conf()->Swap(&o.payload);
    auto reply = (*client)->ConfigEdit(request);
    for (auto& [guid, key] : *request.mutable_sed_conf()->mutable_key_map()) {
        for (auto& [range, text] : *key.mutable_range_key()) {
            Wipe(text);
        }
    }
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status());
}

// The command line as logged: every word after the identifier (after the file name in the
// file form) shows as "***", since a key typed there by mistake must not reach the log.
std::vector<std::string> MaskLoggedArgs(const std::vector<std::string>& argv, const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "sed") {
        return argv;
    }
    const size_t shown = args[1] == "file" ? 3 : 2;  // positional words logged as typed
    if (args.size() <= shown) {
        return argv;
    }
    std::vector<std::string> logged = argv;
    size_t matched = 0;
    for (size_t i = 1; i < logged.size(); ++i) {
        if (matched == shown) {
            logged[i] = "***";
        } else if (logged[i] == args[matched]) {
            ++matched;
        }
    }
    return logged;
}

}  // namespace

std::unique_ptr<cli::Command> NewEditConfigCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<EditConfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "config <config_name> <value>";
    cmd->aliases = {"conf"};
    cmd->short_desc = "Edit a global config";
    cmd->long_desc = "Edit a global config";
    cmd->example =
        "  # Add single SED key for <NQN/WWID>\n"
        "    verorize edit config sed <NQN/WWID>\n"
        "\n"
        "  # Import batched SED NQN/WWID,KEY from file\n"
        "    verorize edit config sed file <filename>\n"
        "    file content format:\n"
        "    <NQN1/WWID1>, <KEY1>\n"
        "    <NQN1/WWID1>, <KEY2>\n"
        "    ...\n"
        "    <NQNn/WWIDn>, <KEYn>";
    cmd->log_args_filter = MaskLoggedArgs;
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
