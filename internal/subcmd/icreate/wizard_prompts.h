#pragma once
// What the three interactive creation commands share: the prompts they ask on
// the terminal of the running command, and the constructors that take another
// terminal (tests script the keys).

#include <memory>

#include "internal/cli/command.h"
#include "internal/prompt/prompt.h"
#include "internal/zqutils/context.h"

namespace subcmd::icreate {

// Prompts reading keys from standard input and drawing on the context's output
// stream. Each prompt fails at once when standard input is not a terminal.
prompt::TerminalOpener ConsoleTerminal(const zqutils::Context& ctx);

std::unique_ptr<cli::Command> NewIcreatePhysicalDriveCmd(zqutils::Context& ctx, prompt::TerminalOpener terminal);
std::unique_ptr<cli::Command> NewIcreateDriveGroupCmd(zqutils::Context& ctx, prompt::TerminalOpener terminal);
std::unique_ptr<cli::Command> NewIcreateVirtualDriveCmd(zqutils::Context& ctx, prompt::TerminalOpener terminal);

}  // namespace subcmd::icreate
