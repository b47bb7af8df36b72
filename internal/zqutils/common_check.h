#pragma once
// The pre-run shared by nearly every verb: the root pre-run, then the daemon
// liveness check, then the output-format check.

#include "internal/cli/command.h"
#include "internal/zqutils/context.h"

namespace zqutils {

// Returns the hook. Failures are reported (result line, and the JSON document
// with the json format) with code 9: "ZORQA service is not running" or
// "output format '<f>' not supported". A failing root pre-run's status is returned as is.
cli::HookFn CommonCheck(Context& ctx);

}  // namespace zqutils
