#pragma once
// Glue between a command of the tree and the output step: the sink and the
// names a command's result lines are made from.

#include <string>

#include "internal/cli/command.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/context.h"

namespace zqutils {

// The output streams and format of the running command.
zqoutput::OutputSink Sink(const Context& ctx);

// {parent name, own name}: "list"/"physical_drive"; for commands directly under
// the root the parent is the program name.
zqoutput::CommandNames NamesOf(const cli::Command& command);

}  // namespace zqutils
