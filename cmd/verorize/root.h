#pragma once
// The root command, the first-argument check and the process entry.

#include <memory>
#include <string>
#include <vector>

#include "internal/cli/command.h"
#include "internal/cli/completion.h"
#include "internal/zqutils/context.h"

namespace verorize {

// The whole command tree, with the global flags bound to the context's flag
// values. `argv` (program name first) is what the root pre-run logs. The
// `completion` command prints `completion_scripts` when given: they must be the
// ones this tree generates (the build writes them for the program).
std::unique_ptr<cli::Command> NewRootCmd(zqutils::Context& ctx, const std::vector<std::string>& argv,
                                         const cli::CompletionScripts* completion_scripts = nullptr);

// True when the first argument (argv[1]) may run: absent, or exactly the name or
// an alias of a command registered on the root, or a completion request. Otherwise
// writes "Unknown command <arg>" to out and the root usage to err.
bool CheckFirstArg(cli::Command& root, const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

// The unknown-noun handler installed on the root: writes "Unknown command <word>"
// to err and returns it as an invalid-argument status (code 3); the caller prints
// the verb's usage after it.
zqoutput::Status UnknownNoun(std::ostream& err, const std::string& word);

// The flag-error handler installed on the root: shortens integer-value errors of
// the command's own flags to their first clause, outputs the error (code 2) and
// returns it as an invalid-argument status (code 3).
zqoutput::Status FlagParseError(zqutils::Context& ctx, cli::Command& command, const zqoutput::Status& error);

// Runs one command line through the whole process path (first-argument check,
// tree, usage on code 3) and returns the exit status.
int Run(zqutils::Context& ctx, const std::vector<std::string>& argv,
        const cli::CompletionScripts* completion_scripts = nullptr);

}  // namespace verorize
