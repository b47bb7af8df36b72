// verorize start consistency_check manual_task: a one-off check of some or all DGs.

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/consistency_check_words.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "pkg/common/args.h"
#include "pkg/common/ranges.h"

namespace subcmd {

namespace {

// One instance is shared by the flag binding and both lambdas. The flag fills policy_word, then
// CheckArgs fills dg_ids and policy, so CheckArgs must run before Run reads them.
struct StartConsistencyCheckOptions {
    std::string policy_word;  // --policy as typed
    // Filled by the argument check.
    std::vector<uint32_t> dg_ids;
    zqapi::CCPolicy policy = zqapi::CCP_NONE;
};

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, StartConsistencyCheckOptions& o,
                           const std::vector<std::string>& args) {
    // manual_task must be present. The words after it, if any, are DG IDs.
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (args[0] != "manual_task") {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("only manual_task supported"));
    }
    // Uses the same 0 and 3 bounds as set's excluded list. A failure here becomes a syntax error
    // prefixed "Invalid DG IDs: ".
    auto ids = common::ExpandRangeIdListArgs(std::vector<std::string>(args.begin() + 1, args.end()), 0, 3);
    if (!ids) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(fmt::format("Invalid DG IDs: {}", ids.error().Error())));
    }
    // PolicyOfWord receives true here, whereas set calls it with the word alone. The flag's
    // default is the empty string, and that value goes through this call too.
    auto policy = cc::PolicyOfWord(o.policy_word, true);
    if (!policy) {
        return leaf::Report(ctx, cmd, policy.error());
    }
    // The options are written only after both parses succeed, so a failed check leaves the earlier
    // values in place.
    o.dg_ids = std::move(*ids);
    o.policy = *policy;
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const StartConsistencyCheckOptions& o) {
    auto client = ctx.client();
    if (!client) {
        return leaf::Report(ctx, cmd, client.error());
    }
    zqapi::CCStartManualTaskRequest request;
    for (uint32_t id : o.dg_ids) {
        request.add_dg_ids(id);
    }
    request.set_policy(o.policy);
    auto reply = (*client)->CCStartManualTask(request);
    return leaf::Report(ctx, cmd, reply ? zqoutput::Status() : reply.error());
}

}  // namespace

std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<StartConsistencyCheckOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "consistency_check manual_task";
    cmd->aliases = {"cc"};
    cmd->short_desc = "Start consistency check manually";
    cmd->long_desc = "Start consistency check manually";
    std::string example =
        "  # Start CC on DGs 2,3 with policy auto_fix\n"
        "    verorize start consistency_check manual_task -p auto_fix 2 3\n"
        "\n"
        "  Policies:";
    // Each policy word is added with a leading newline, so the example ends without a trailing
    // one.
    for (const cc::PolicyWord& p : cc::PolicyWords()) {
        example += fmt::format("\n\t- {}", p.word);
    }
    cmd->example = std::move(example);
    cmd->valid_args = {"manual_task"};
    cmd->flags().add_string(opts->policy_word, "policy", "p", "", "Specify CC policy");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
