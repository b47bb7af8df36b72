#pragma once
// Shell completion scripts generated from the command tree, and the `completion`
// command that prints them. The scripts carry the tree (verbs, nouns, aliases,
// flags) and ask the program, through "__complete", only for argument values of
// commands that have a completion source.

#include <iosfwd>
#include <memory>

#include "internal/cli/command.h"

namespace cli {

// Writes a bash script (works with and without bash-completion) for `root`.
void GenBashCompletion(Command& root, std::ostream& out);
// Writes a zsh script for `root`, usable from fpath ("_<name>") or sourced after compinit.
void GenZshCompletion(Command& root, std::ostream& out);
// Writes a fish script for `root`; with descriptions for commands and flags when asked.
void GenFishCompletion(Command& root, std::ostream& out, bool include_descriptions);

// The `completion [bash|zsh|fish]` command: exactly one of the three shells,
// prints only the script of the whole tree it is registered in.
std::unique_ptr<Command> NewCompletionCmd();

}  // namespace cli
