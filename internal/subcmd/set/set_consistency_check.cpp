// verorize set consistency_check: the schedule, the policy or the excluded DGs.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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

// args[0] names the setting, so a policy line is exactly two words, for example "policy
// stop_on_error". PolicyOfWord's own error for an unknown word is passed back unchanged.
zqoutput::Result<zqapi::CCPolicy> ParsePolicyArgs(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        return zqoutput::Fail(zqoutput::SyntaxError("Need exactly 2 arguments"));
    }
    return cc::PolicyOfWord(args[1]);
}

// The single word "none" clears the list. Anything else, including "none" mixed with other words,
// goes to the expander as the words after args[0], with the bounds 0 and 3. For example,
// "excluded_dgs 0 1" gives {0, 1}.
zqoutput::Result<std::vector<uint32_t>> ParseExcludedDgs(const std::vector<std::string>& args) {
    if (args.size() == 2 && args[1] == "none") {
        return std::vector<uint32_t>{};
    }
    auto ids = common::ExpandRangeIdListArgs(std::vector<std::string>(args.begin() + 1, args.end()), 0, 3);
    if (!ids) {
        // The expander's error becomes a plain error here, whereas the start command wraps the
        // same kind of failure as a syntax error.
        return zqoutput::Fail(zqoutput::Status::Plain(ids.error().Error()));
    }
    return *ids;
}

// Parses the whole line first, so that nothing reaches the daemon after a local failure.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const std::vector<std::string>& args) {
    // args_check has already required at least two words, so args[0] and at least one value exist.
    const std::string& what = args[0];
    // All three requests are declared up front, but only the one matching `what` is filled here
    // and sent below.
    zqapi::CCSetScheduleModeRequest schedule;
    zqapi::CCSetPolicyRequest policy;
    zqapi::CCSetExcludedDGsRequest excluded;
    if (what == "excluded_dgs") {
        auto ids = ParseExcludedDgs(args);
        if (!ids) {
            return leaf::Report(ctx, cmd, ids.error());
        }
        for (uint32_t id : *ids) {
            excluded.add_dg_ids(id);
        }
    } else if (what == "schedule_mode") {
        auto setting = cc::ParseScheduleSetting(args);
        if (!setting) {
            return leaf::Report(ctx, cmd, setting.error());
        }
        schedule.set_mode(setting->mode);
        schedule.set_base_epoch(setting->base_epoch);
    } else if (what == "policy") {
        auto parsed = ParsePolicyArgs(args);
        if (!parsed) {
            return leaf::Report(ctx, cmd, parsed.error());
        }
        policy.set_policy(*parsed);
    } else {
        // An unknown setting name is rejected before any client is requested.
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(fmt::format("Unknown consistency check config: {}", what)));
    }

    // The client is requested only after local parsing succeeds, so a bad line never reaches the
    // daemon.
    auto client = ctx.client();
    if (!client) {
        return leaf::Report(ctx, cmd, client.error());
    }
    zqoutput::Status status;
    if (what == "excluded_dgs") {
        auto reply = (*client)->CCSetExcludedDGs(excluded);
        status = reply ? zqoutput::Status() : reply.error();
    } else if (what == "schedule_mode") {
        auto reply = (*client)->CCSetScheduleMode(schedule);
        status = reply ? zqoutput::Status() : reply.error();
    } else {
        // The first chain already returned for every other name, so this branch can only be
        // policy.
        auto reply = (*client)->CCSetPolicy(policy);
        status = reply ? zqoutput::Status() : reply.error();
    }
    return leaf::Report(ctx, cmd, status);
}

}  // namespace

std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd(zqutils::Context& ctx) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "consistency_check <schedule_mode|policy|excluded_dgs>";
    cmd->aliases = {"cc"};
    cmd->short_desc = "Set consistency check config value";
    cmd->long_desc = "Set consistency check config value";
    std::string example =
        "  # Set the schedule_mode of consistency check to daily starting from yyyy/mm/dd hh\n"
        "    verorize set consistency_check schedule_mode daily 2022/05/01 13\n"
        "\n"
        "  # Set the policy of consistency check to stop_on_error\n"
        "    verorize set consistency_check policy stop_on_error\n"
        "\n"
        "  # Excluded DG0, DG1 from consistency check\n"
        "    verorize set consistency_check excluded_dgs 0 1\n"
        "\n"
        "  Schedule Modes:\n";
    // The help text lists the schedule mode and policy words from the cc word tables, one
    // tab-indented word per line.
    for (const cc::ScheduleModeWord& m : cc::ScheduleModeWords()) {
        example += fmt::format("\t- {}\n", m.word);
    }
    example += "\n  Policies:\n";
    for (const cc::PolicyWord& p : cc::PolicyWords()) {
        example += fmt::format("\t- {}\n", p.word);
    }
    // Drops the newline after the last policy word, so the example text ends without a trailing
    // line break.
    example.pop_back();
    cmd->example = std::move(example);
    cmd->valid_args = {"schedule_mode", "policy", "excluded_dgs"};
    cmd->args_check = [&ctx](cli::Command& self, const std::vector<std::string>& args) {
        // At least two words are required: the setting name and one value.
        if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
            return leaf::Report(ctx, self, zqoutput::SyntaxError(msg));
        }
        return zqoutput::Status();
    };
    cmd->run = [&ctx](cli::Command& self, const std::vector<std::string>& args) { return Run(ctx, self, args); };
    return cmd;
}

}  // namespace subcmd
