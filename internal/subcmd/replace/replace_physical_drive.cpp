// verorize replace physical_drive: swaps one PD for a new device.

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/nouns.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/error.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// Accepted starts of the new device argument: block device paths, the zorqa.blk form, and the
// identifier prefixes also named in the usage text.
const std::vector<std::string> k_replace_prefixes = {"/dev/nvme", "/dev/sd", "zorqa.blk:", "t10.",
                                                     "naa.",      "nqn.",    "uuid.",      "eui."};

// Written only by CheckArgs, and only once every check has passed; Run reads them.
struct ReplacePhysicalDriveOptions {
    // Filled by the argument check.
    int32_t old_pd_id = 0;
    std::string new_dev;
};

// Checks run in order: exactly two arguments, a PD ID that fits in a signed 32-bit value, a UTF-8
// device string, then a known prefix. The first failure is reported as a syntax error.
zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, ReplacePhysicalDriveOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // No range check: the daemon judges which PDs exist.
    auto id = leaf::ParseSignedBits(args[0], 32);
    if (!id) {
        return leaf::Report(ctx, cmd,
                              zqoutput::SyntaxError("Specified incorrect PD ID format: {}", id.error().message()));
    }
    // The daemon's messages carry UTF-8 text only: anything else would fail in the
    // encoder, with no word about which argument was at fault.
    if (std::string msg = common::CheckValidUTF8({args[1]}); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    if (std::string msg = common::CheckValidPrefix(k_replace_prefixes, {args[1]}); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // ParseSignedBits limited the value to 32 bits, so the cast keeps it unchanged.
    o.old_pd_id = static_cast<int32_t>(*id);
    o.new_dev = args[1];
    return {};
}

// Sends one PhysicalDriveReplace. A missing client and a failed reply are both reported through
// leaf::Report, and success reports an empty Status.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const ReplacePhysicalDriveOptions& o) {
    auto client = ctx.client();
    if (!client) {
        return leaf::Report(ctx, cmd, client.error());
    }
    zqapi::PhysicalDriveReplaceRequest request;
    request.set_old_pd_id(o.old_pd_id);
    request.set_new_dev(o.new_dev);
    auto reply = (*client)->PhysicalDriveReplace(request);
    // The reply's content is not used; only whether the call succeeded.
    return leaf::Report(ctx, cmd, reply ? zqoutput::Status() : reply.error());
}

}  // namespace

std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<ReplacePhysicalDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>";
    cmd->aliases = {"pd"};
    cmd->short_desc = "replace a physical drive";
    cmd->long_desc = "replace a physical drive";
    cmd->example =
        "  # replace PD0 with /dev/nvme1\n"
        "    zorqactl replace physical_drive 0 /dev/nvme1";
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
