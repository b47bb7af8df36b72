/*
 * Provides the `CommandRunner` that really starts external programs. Each run uses the environment
 * lookup fixed at construction and returns the captured output. Death by a signal and a nonzero
 * exit both become plain errors that name `argv[0]`.
 */
#include <fmt/format.h>

#include "internal/mdutil/mdutil.h"
#include "pkg/common/process.h"

namespace mdutil {

namespace {

class SystemRunner final : public CommandRunner {
public:
    explicit SystemRunner(common::EnvLookup env) : m_env(std::move(env)) {}

    // The program's standard error goes nowhere: ours carries only result lines.
    zqoutput::Result<std::string> Run(const std::vector<std::string>& argv) const override {
        using zqoutput::Fail;
        using zqoutput::Status;
        common::ProcessOptions options;
        options.env = m_env;
        auto run = common::RunProcess(argv, options);
        if (!run) {
            return Fail(run.error());
        }
        // The signal is checked first, because a killed process has no meaningful exit status. The
        // error reads like "prog: signal: 9" or, for an exit, "prog: exit status 1".
        if (run->signal != 0) {
            return Fail(Status::Plain(fmt::format("{}: signal: {}", argv[0], run->signal)));
        }
        if (run->exit_status != 0) {
            return Fail(Status::Plain(fmt::format("{}: exit status {}", argv[0], run->exit_status)));
        }
        // Only a clean exit with status zero returns the output, and that output is left
        // untrimmed.
        return std::move(run->output);
    }

private:
    common::EnvLookup m_env;
};

}  // namespace

std::shared_ptr<const CommandRunner> SystemCommandRunner(common::EnvLookup env) {
    return std::make_shared<SystemRunner>(std::move(env));
}

}  // namespace mdutil
