// verorize stop consistency_check current_task: ends the running check.

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, const std::vector<std::string>& args) {
    // Exactly one word is allowed and it must be current_task. Unlike start, nothing may follow
    // it.
    if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (args[0] != "current_task") {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("only current_task supported"));
    }
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd) {
    auto client = ctx.client();
    if (!client) {
        return leaf::Report(ctx, cmd, client.error());
    }
    // The request is an empty Void message; it names no DG or task.
    auto reply = (*client)->CCStopCurrentTask(zqapi::Void());
    return leaf::Report(ctx, cmd, reply ? zqoutput::Status() : reply.error());
}

}  // namespace

std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd(zqutils::Context& ctx) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "consistency_check current_task";
    cmd->aliases = {"cc"};
    cmd->short_desc = "Stop current consistency check task";
    cmd->long_desc = "Stop current consistency check task";
    cmd->example =
        "  # Stop current CC task\n"
        "     verorize stop consistency_check current_task";
    // There is no options struct here, so the lambdas capture only the context.
    cmd->args_check = [&ctx](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, args);
    };
    cmd->run = [&ctx](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self); };
    return cmd;
}

}  // namespace subcmd
