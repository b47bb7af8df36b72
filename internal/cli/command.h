#pragma once
// The command tree: verbs and nouns as data. Help, usage, resolution of a command
// line and shell completion are all derived from the same tree.

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "internal/cli/flags.h"
#include "internal/zqoutput/status.h"

namespace cli {

// The three streams a command may use. Library code writes only here.
struct IO {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Bit flags of the completion protocol, printed as ":<n>" after the candidates.
inline constexpr int k_comp_default = 0;
inline constexpr int k_comp_error = 1;
inline constexpr int k_comp_no_space = 2;
inline constexpr int k_comp_no_file = 4;

// Candidates of a completion source: "value" or "value\tdescription" lines.
struct Completion {
    std::vector<std::string> candidates;
    int directive = k_comp_default;
};

class Command;

using HookFn = std::function<zqoutput::Status(Command&, const std::vector<std::string>&)>;
using CompletionFn =
    std::function<Completion(Command&, const std::vector<std::string>& args, const std::string& to_complete)>;
using FlagErrorFn = std::function<zqoutput::Status(Command&, const zqoutput::Status&)>;
using UnknownCommandFn = std::function<zqoutput::Status(Command&, const std::string& word)>;

class Command {
public:
    Command() = default;
    Command(const Command&) = delete;
    Command& operator=(const Command&) = delete;

    std::string use;  // usage line; its first word is the name
    std::vector<std::string> aliases;
    std::string short_desc;
    std::string long_desc;
    std::string example;
    bool hidden = false;
    bool disable_flags_in_use_line = false;  // no " [flags]" after the usage line

    // Nearest one (this command, then its parents) runs before args_check and run.
    HookFn persistent_pre_run;
    // Positional-argument rule checked before any pre-run (e.g. ExactValidArgs).
    HookFn args_rule;
    // The noun's argument-check step, after the persistent pre-run.
    HookFn args_check;
    HookFn run;
    // Called for every flag-parse error of this command or any command below it
    // (nearest one wins); its status is the command's outcome.
    FlagErrorFn flag_error_func;
    // Called, before any flag is parsed or any step runs, when the first word left
    // after the root or after a command that has children but cannot run names none
    // of its children (nearest one wins); its status is the outcome. Without one, the
    // root reports an unknown command and any other such command prints its help.
    UnknownCommandFn unknown_command_func;
    // For commands whose arguments may hold secrets: given the whole command line and
    // this command's positional arguments, the command line as it may be logged.
    std::function<std::vector<std::string>(const std::vector<std::string>& argv,
                                           const std::vector<std::string>& args)>
        log_args_filter;

    std::vector<std::string> valid_args;  // fixed candidates for the first argument
    CompletionFn valid_args_function;     // candidates computed at completion time

    FlagSet& flags() { return m_flags; }
    FlagSet& persistent_flags() { return m_persistent_flags; }
    const FlagSet& flags() const { return m_flags; }
    const FlagSet& persistent_flags() const { return m_persistent_flags; }

    // Takes ownership and sets the parent; returns the added command.
    Command& add_command(std::unique_ptr<Command> child);
    // Adds a child that `make` builds on first use, known until then by its name and
    // aliases, which must be those of the command `make` returns. A command line then
    // builds only the commands on its path; help, completion and suggestions, which
    // go through commands(), still see every child in registration order.
    void add_lazy_command(std::string name, std::vector<std::string> aliases,
                          std::function<std::unique_ptr<Command>()> make);
    // Every child in registration order, building those not built yet.
    const std::vector<std::unique_ptr<Command>>& commands() const;
    // Whether any child is registered, built or not.
    bool has_children() const { return !m_commands.empty(); }
    // The direct children ordered by name (help, completion), registration order for ties.
    std::vector<const Command*> sorted_commands() const;
    Command* parent() const { return m_parent; }
    Command& root();

    std::string name() const;
    // Exact, case-sensitive match on the name or an alias of a direct child.
    Command* find_child(const std::string& word) const;
    // Names from the root down, e.g. "verorize list physical_drive".
    std::string command_path() const;
    // The parent's path, then the usage line, then " [flags]" unless disabled.
    std::string use_line() const;
    bool runnable() const { return static_cast<bool>(run); }
    // Not hidden, and runnable or with an available child.
    bool is_available() const;
    bool has_available_children() const;

    // Every flag that parses for this command: own flags, own persistent flags,
    // the parents' persistent flags (nearest first) and the help flag.
    std::vector<Flag*> all_flags();
    // Own flags and own persistent flags, plus the help flag.
    std::vector<const Flag*> local_flags();
    // Persistent flags of the parents not shadowed by this command's flags.
    std::vector<const Flag*> inherited_flags();
    // Whether -h/--help was given in the last parse.
    bool help_requested() const { return m_help; }
    // Forgets the outcome of a previous parse (help request, changed marks).
    void reset_parse_state();

    // The streams of the running Execute (a discarding stream outside of one).
    std::ostream& out();
    std::ostream& err();
    std::istream& in();
    // Used by Execute; the streams must outlive the run.
    void set_io(IO* io) { m_io = io; }
    IO* io() const { return m_io; }

    // The usage block ("Usage:" ... "for more information about a command.\n").
    std::string usage_string();
    // Long (or short) description, a blank line, then the usage block.
    std::string help_string();

private:
    Flag& help_flag();

    // A registered child not built yet.
    struct PendingChild {
        std::string name;
        std::vector<std::string> aliases;
        std::function<std::unique_ptr<Command>()> make;
    };
    Command* built_child(size_t index) const;

    FlagSet m_flags;
    FlagSet m_persistent_flags;
    // Building a pending child on look-up does not change what the command is.
    mutable std::vector<std::unique_ptr<Command>> m_commands;  // null while pending
    mutable std::vector<PendingChild> m_pending;               // by index; used while null
    Command* m_parent = nullptr;
    bool m_help = false;
    std::unique_ptr<Flag> m_help_flag;
    IO* m_io = nullptr;  // set on the root only
};

// The command a line resolves to and the words left for it (flags included).
struct Resolution {
    Command* command;
    std::vector<std::string> args;
};

// Walks down from `root`: at each level the first word that is not a flag (nor a
// flag's value) selects a child by name or alias; stops at the first miss.
Resolution Find(Command& root, const std::vector<std::string>& args);

struct ExecuteResult {
    Command* ran;  // the command that was resolved (never null)
    zqoutput::Status status;
};

// True when `args` (without the program name) are a completion request, i.e. the
// first word is "__complete" or "__completeNoDesc".
bool IsCompletionRequest(const std::vector<std::string>& args);

// Runs one command line (without the program name) through the tree. Prints
// help for -h/--help and for commands that cannot run; prints nothing on error.
// Without a flag_error_func, a flag error is returned as a plain error (code 2).
// "__complete"/"__completeNoDesc" as first word answer a completion request.
ExecuteResult Execute(Command& root, const std::vector<std::string>& args, IO& io);

// Positional-argument rules in the usual wording, for Command::args_rule.
HookFn ExactArgs(int n);       // "accepts 1 arg(s), received 0"
HookFn OnlyValidArgs();        // `invalid argument "x" for "prog completion"`
HookFn ExactValidArgs(int n);  // the count first, then the values

// Keeps the candidates whose value starts with `prefix` (for completion sources).
std::vector<std::string> FilterPrefix(const std::vector<std::string>& candidates, const std::string& prefix);

// Answers a completion request: `args` are the words after the program name up to
// the word being completed, which is the last element. Writes the candidates and
// the ":<directive>" line to `out`.
void WriteCompletions(Command& root, const std::vector<std::string>& args, bool with_descriptions, std::ostream& out);

}  // namespace cli
