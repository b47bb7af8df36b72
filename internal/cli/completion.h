#pragma once
// Shell completion scripts generated from the command tree, and the `completion`
// command that prints them. The scripts carry the tree (verbs, nouns, aliases,
// flags) and ask the program, through "__complete", only for argument values of
// commands that have a completion source.

#include <iosfwd>
#include <memory>
#include <string_view>

#include "internal/cli/command.h"

namespace cli {

// Writes a bash script (works with and without bash-completion) for `root`.
void GenBashCompletion(Command& root, std::ostream& out);
// Writes a zsh script for `root`, usable from fpath ("_<name>") or sourced after compinit.
void GenZshCompletion(Command& root, std::ostream& out);
// Writes a fish script for `root`; with descriptions for commands and flags when asked.
void GenFishCompletion(Command& root, std::ostream& out, bool include_descriptions);

// Writes the script of `shell` as `completion <shell>` prints it: "bash", "zsh" or
// "fish" (with descriptions). Returns false, having written nothing, for any other.
bool GenCompletion(Command& root, std::string_view shell, std::ostream& out);

// The three scripts of one whole tree, written ahead of time by GenCompletion (the
// build does it for verorize).
struct CompletionScripts {
    std::string_view bash;
    std::string_view zsh;
    std::string_view fish;
};

// The `completion [bash|zsh|fish]` command: exactly one of the three shells,
// prints only the script of the whole tree it is registered in. With `prebuilt`,
// which must be that tree's own scripts, it prints those instead of walking the
// tree: a shell start-up runs it, and walking means building every command.
std::unique_ptr<Command> NewCompletionCmd(const CompletionScripts* prebuilt = nullptr);

}  // namespace cli
