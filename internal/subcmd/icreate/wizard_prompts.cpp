#include "internal/subcmd/icreate/wizard_prompts.h"

#include <unistd.h>

#include "internal/prompt/console.h"
#include "internal/subcmd/nouns.h"

namespace subcmd {

namespace icreate {

prompt::TerminalOpener ConsoleTerminal(const zqutils::Context& ctx) {
    // The output stream is looked up when a prompt opens: tests and the entry
    // may set it after the command tree is built.
    return [&ctx] { return prompt::ConsoleOpener(STDIN_FILENO, *ctx.out, STDOUT_FILENO)(); };
}

}  // namespace icreate

std::unique_ptr<cli::Command> NewIcreatePhysicalDriveCmd(zqutils::Context& ctx) {
    return icreate::NewIcreatePhysicalDriveCmd(ctx, icreate::ConsoleTerminal(ctx));
}

std::unique_ptr<cli::Command> NewIcreateDriveGroupCmd(zqutils::Context& ctx) {
    return icreate::NewIcreateDriveGroupCmd(ctx, icreate::ConsoleTerminal(ctx));
}

std::unique_ptr<cli::Command> NewIcreateVirtualDriveCmd(zqutils::Context& ctx) {
    return icreate::NewIcreateVirtualDriveCmd(ctx, icreate::ConsoleTerminal(ctx));
}

}  // namespace subcmd
