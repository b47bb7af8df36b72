// verorize delete config led | sed <GUID> | sed all: removes the LED configuration, one SED
// key, or every SED key after a typed confirmation.

#include <fmt/core.h>

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// The exact text the user must type back before every SED key is deleted; it appears both in the
// prompt and in the mismatch error.
constexpr const char* k_confirm_word = "VZJRFPMIIYXNCMDS";

// Holds the finished request, so Run only has to send it.
struct DeleteConfigOptions {
    zqapi::ConfigDeleteRequest request;  // filled by the argument check
};

// Asks for the confirmation word and tells whether it was typed exactly. With the json
// format the question goes to the error stream, so that standard output holds nothing but
// the JSON document.
bool ConfirmDeleteAll(const zqutils::Context& ctx) {
    std::ostream& prompt_stream = ctx.format == zqoutput::k_format_json ? *ctx.err : *ctx.out;
    prompt_stream << "Do you really want to delete all SED key?\n"
                  << fmt::format("Repeat {} to continue: ", k_confirm_word) << std::flush;
    std::string answer;
    // Reads one line; at end of input the answer stays empty, and the check below returns false.
    std::getline(*ctx.in, answer);
    // Carriage returns and newlines are stripped from both ends, so a CRLF line that reads the
    // word plus a trailing \r still matches; an answer made only of such characters is refused.
    const size_t first = answer.find_first_not_of("\r\n");
    if (first == std::string::npos) {
        return false;
    }
    answer = answer.substr(first, answer.find_last_not_of("\r\n") + 1 - first);
    return answer == k_confirm_word;
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DeleteConfigOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // Cleared first so that a type or SED sub-request from an earlier check of the same options
    // cannot carry into this one.
    o.request.Clear();
    if (args[0] == "led") {
        // led takes no further argument, so config led extra is a syntax error.
        if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
            return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
        }
        o.request.set_type(zqapi::CT_LED);
        return {};
    }
    if (args[0] != "sed") {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(fmt::format("Config not found: {}", args[0])));
    }
    // Both sed forms need exactly two arguments: sed all, or sed followed by one GUID.
    if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    o.request.set_type(zqapi::CT_SED);
    zqapi::SedDeleteRequest* sed = o.request.mutable_sed_req();
    if (args[1] == "all") {
        // The confirmation is asked during the argument check, so a wrong answer stops the command
        // before any client is opened.
        if (!ConfirmDeleteAll(ctx)) {
            return leaf::Report(ctx, cmd,
                                zqoutput::SyntaxError(fmt::format("Input text does not match {}", k_confirm_word)));
        }
        // Flag 1 asks for every key and leaves the GUID unset; a single key is sent with flag 0
        // and its GUID.
        sed->set_flags(1);
        return {};
    }
    if (!common::IsValidGUID(args[1])) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(fmt::format("Invalid GUID: {}", args[1])));
    }
    sed->set_flags(0);
    sed->set_guid(args[1]);
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DeleteConfigOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    // CheckArgs built the whole request; only success or the daemon's error is reported here.
    auto reply = (*client)->ConfigDelete(o.request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status());
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteConfigCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DeleteConfigOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "config <config_name>";
    cmd->aliases = {"conf"};
    cmd->short_desc = "Delete a global config";
    cmd->long_desc = "Delete a global config";
    cmd->example =
        "  # Delete a SED key\n"
        "    verorize delete config sed <GUID>\n"
        "  # Delete all SED key\n"
        "    verorize delete config sed all";
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
