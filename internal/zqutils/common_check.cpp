/*
 * Builds the pre-run hook. It runs the root's own pre-run, then checks that the daemon answers,
 * then checks that the format is one of the two known ones. It stops at the first failure and
 * reports it through the output step.
 */
#include "internal/zqutils/common_check.h"

#include <fmt/core.h>

#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace zqutils {

cli::HookFn CommonCheck(Context& ctx) {
    // The lambda captures ctx by reference, so the context must outlive the returned hook.
    return [&ctx](cli::Command& command, const std::vector<std::string>& args) -> zqoutput::Status {
        cli::Command& root = command.root();
        if (root.persistent_pre_run) {
            if (auto status = root.persistent_pre_run(command, args); !status.ok()) {
                return status;
            }
        }
        if (!ctx.daemon_alive(ctx.port)) {
            return zqoutput::OutputCommandResult(Sink(ctx), NamesOf(command),
                                                 zqoutput::GeneralError("ZORQA service is not running"));
        }
        // This check runs after the liveness check, so an unknown format with a dead daemon
        // reports the daemon. The format report itself goes out under the unknown format, which is
        // not json, so no JSON document follows the line.
        if (ctx.format != zqoutput::k_format_json && ctx.format != zqoutput::k_format_default) {
            return zqoutput::OutputCommandResult(
                Sink(ctx), NamesOf(command),
                zqoutput::GeneralError(fmt::format("output format '{}' not supported", ctx.format)));
        }
        return {};
    };
}

}  // namespace zqutils
