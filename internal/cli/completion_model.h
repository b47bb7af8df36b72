#pragma once
// The command tree flattened for the completion script generators (internal to
// the cli module).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/cli/command.h"

namespace cli {

struct ScriptNode {
    std::string path;  // canonical names below the root, blank-separated; "" is the root
    std::vector<std::pair<std::string, std::string>> commands;  // offered children: name, short
    std::vector<std::pair<std::string, std::string>> aliases;   // their aliases: alias, short
    std::vector<std::pair<std::string, std::string>> words;     // every child word -> child name
    std::vector<std::pair<std::string, std::string>> flags;     // offered "--x"/"-x", help text
    std::vector<std::string> value_flags;                       // flags of this node that take a value
    std::vector<std::string> bool_flags;                        // flags of this node that take none
    std::vector<std::string> child_value_flags;                 // unknown here, take a value below
    std::vector<std::string> valid_args;
    bool dynamic = false;  // has a completion source: ask the program
};

// Every command of the tree, hidden ones included (they still resolve).
std::vector<ScriptNode> BuildScriptNodes(Command& root);

// Text usable in shell function names: the program name with [^A-Za-z0-9_] as '_'.
std::string ScriptIdentifier(std::string_view program);
// POSIX single-quoted word (bash and zsh).
std::string ShQuote(std::string_view s);
// fish single-quoted word.
std::string FishQuote(std::string_view s);
// Replaces every "@P@" by `ident` and every "@NAME@" by `name`.
std::string ExpandScript(std::string_view tmpl, std::string_view ident, std::string_view name);

// The data and line-walking functions shared by the bash and zsh scripts.
std::string PosixScriptCore(const std::vector<ScriptNode>& nodes, std::string_view ident);

}  // namespace cli
