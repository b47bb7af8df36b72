// Help and usage texts, laid out as administrators know them from the common Go
// command-line tools.

#include <fmt/format.h>

#include <algorithm>

#include "internal/cli/command.h"

namespace cli {

namespace {

// The minimum width of the command-name column. Names of 11 characters or fewer all align at this
// width.
constexpr size_t k_min_name_padding = 11;

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t' || s.back() == '\r')) {
        s.pop_back();
    }
    return s;
}

}  // namespace

// Assembles the sections in a fixed order: usage lines, aliases, examples, commands, local flags,
// global flags, then a closing hint. Sections that are empty are left out.
std::string Command::usage_string() {
    std::string out = "Usage:";
    if (runnable()) {
        out += "\n  " + use_line();
    }
    const bool subcommands = has_available_children();
    if (subcommands) {
        out += "\n  " + command_path() + " [command]";
    }
    if (!aliases.empty()) {
        out += "\n\nAliases:\n  " + name();
        for (const auto& a : aliases) {
            out += ", " + a;
        }
    }
    if (!example.empty()) {
        out += "\n\nExamples:\n" + example;
    }
    if (subcommands) {
        // Padding counts hidden commands too, as the Go tools do.
        size_t pad = k_min_name_padding;
        for (const auto& c : commands()) {
            pad = std::max(pad, c->name().size());
        }
        out += "\n\nAvailable Commands:";
        for (const Command* c : sorted_commands()) {
            if (c->is_available()) {
                // Example: with a pad of 11, "list" prints as "  list" plus eight blanks, a space,
                // then the short description.
                out += fmt::format("\n  {:<{}} {}", c->name(), pad, c->short_desc);
            }
        }
    }
    // `FlagUsages` ends every line with a newline. Trimming it keeps the blank lines between
    // sections exactly two.
    std::string local = trim_right(FlagUsages(local_flags()));
    if (!local.empty()) {
        out += "\n\nFlags:\n" + local;
    }
    std::string inherited = trim_right(FlagUsages(inherited_flags()));
    if (!inherited.empty()) {
        out += "\n\nGlobal Flags:\n" + inherited;
    }
    if (subcommands) {
        out += fmt::format("\n\nUse \"{} [command] --help\" for more information about a command.", command_path());
    }
    out += "\n";
    return out;
}

std::string Command::help_string() {
    std::string out;
    // The long description wins over the short one. Usage follows only for a command that runs or
    // has subcommands, so a bare grouping node with no children prints just its description.
    std::string desc = trim_right(long_desc.empty() ? short_desc : long_desc);
    if (!desc.empty()) {
        out += desc + "\n\n";
    }
    if (runnable() || has_children()) {
        out += usage_string();
    }
    return out;
}

}  // namespace cli
