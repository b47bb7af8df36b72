/*
 * Resolves a command line against a tree of Command nodes and runs the command it lands on. Find
 * descends one level at a time: noun_index locates the first word that is neither a flag nor a
 * flag's value, and find_child matches it by name or alias, building a lazily registered child
 * only when it is matched or when commands() asks for every child. Execute installs the caller's
 * IO on the root for the whole run and hands completion requests to WriteCompletions. It reports a
 * leftover unknown word under the root or under a command that cannot run, then execute_command
 * parses the flags and runs args_rule, the nearest persistent pre-run, args_check and run, in that
 * order, stopping at the first status that tests true. The flags a command parses come from
 * all_flags: its own sets, then its ancestors' persistent sets, then the help flag.
 */
#include "internal/cli/command.h"

#include <fmt/format.h>

#include <algorithm>
#include <istream>
#include <ostream>
#include <sstream>

namespace cli {

using zqoutput::Status;

namespace {

// First word of a completion request; Execute passes with_descriptions as true only when the
// request starts with this word, not with the NoDesc one.
constexpr const char* k_complete_cmd = "__complete";
constexpr const char* k_complete_no_desc_cmd = "__completeNoDesc";

// Whether some command below `cmd` defines the flag as taking a value; used to
// skip a noun flag's value that stands before the noun.
bool descendant_takes_value(const Command& cmd, const std::string& name, bool shorthand) {
    // Checks both flag sets of each child, then recurses depth first; commands() builds every lazy
    // child on the way, so this walk builds the whole subtree below `cmd`.
    for (const auto& child : cmd.commands()) {
        for (const FlagSet* set : {&child->flags(), &child->persistent_flags()}) {
            const Flag* f = shorthand ? set->lookup_shorthand(name) : set->lookup(name);
            if (f != nullptr && f->takes_value()) {
                return true;
            }
        }
        if (descendant_takes_value(*child, name, shorthand)) {
            return true;
        }
    }
    return false;
}

// Index of the word that selects a child of `cmd`, or -1. Words that are flags or
// flag values are skipped; "--" ends the search.
int noun_index(Command& cmd, const std::vector<std::string>& args) {
    // The flags known at this level are cmd's own and those inherited from its ancestors; any
    // other flag goes through unknown_takes_value.
    std::vector<Flag*> flags = cmd.all_flags();
    auto lookup_long = [&](const std::string& n) -> Flag* {
        for (Flag* f : flags) {
            if (f->name == n) {
                return f;
            }
        }
        return nullptr;
    };
    auto lookup_short = [&](char c) -> Flag* {
        for (Flag* f : flags) {
            if (f->shorthand.size() == 1 && f->shorthand[0] == c) {
                return f;
            }
        }
        return nullptr;
    };
    // An unknown flag takes a value only when a child defines it so and the next
    // word is not itself a child's name.
    auto unknown_takes_value = [&](const std::string& n, bool shorthand, size_t next) {
        if (!descendant_takes_value(cmd, n, shorthand)) {
            return false;
        }
        // Example: in "--foo list", where a child defines --foo with a value and "list" names a
        // child, "list" is taken as the noun and not as the value of --foo.
        return !(next < args.size() && cmd.find_child(args[next]) != nullptr);
    };

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& s = args[i];
        if (s == "--") {
            return -1;
        }
        // "--name=value" carries its own value. A bare "--name" consumes the next word only when
        // it takes a value; the size check keeps "--" out of this branch, though "--" has already
        // returned above.
        if (s.size() >= 3 && s[0] == '-' && s[1] == '-') {
            if (s.find('=') != std::string::npos) {
                continue;
            }
            std::string n = s.substr(2);
            Flag* f = lookup_long(n);
            bool takes = f != nullptr ? f->takes_value() : unknown_takes_value(n, false, i + 1);
            if (takes) {
                ++i;
            }
            continue;
        }
        // A cluster such as "-vp" is read letter by letter, and the first letter that takes a
        // value ends it. If that letter is last, the next word is its value ("-p 80"); otherwise
        // the rest of the word is ("-p80"). "-p=80" stops at the '='. A lone "-" skips this branch
        // and counts as a noun.
        if (s.size() >= 2 && s[0] == '-') {
            for (size_t j = 1; j < s.size(); ++j) {
                if (j + 1 < s.size() && s[j + 1] == '=') {
                    break;
                }
                Flag* f = lookup_short(s[j]);
                bool takes = f != nullptr ? f->takes_value() : unknown_takes_value(std::string(1, s[j]), true, i + 1);
                if (takes) {
                    if (j + 1 == s.size()) {
                        ++i;
                    }
                    break;
                }
            }
            continue;
        }
        // The first word that is neither a flag nor a value consumed by one.
        return static_cast<int>(i);
    }
    return -1;
}

// Levenshtein distance, for "Did you mean this?" suggestions.
size_t edit_distance(const std::string& a, const std::string& b) {
    // Single-row dynamic programming: row[j] holds the previous row until it is overwritten, and
    // diag carries the old row[j-1]. Example: "lst" against "list" gives 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + cost});
            diag = up;
        }
    }
    return row[b.size()];
}

std::string lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

std::vector<std::string> suggestions_for(const Command& cmd, const std::string& typed) {
    std::vector<std::string> out;
    for (const auto& child : cmd.commands()) {
        if (!child->is_available()) {
            continue;
        }
        std::string name = child->name();
        // The match ignores case. Example: "lsit" is within 2 edits of "list", and "phys" matches
        // "physical_drive" by prefix despite the large distance. An empty word matches only names
        // of at most two characters.
        bool close = edit_distance(lower(typed), lower(name)) <= 2 ||
                     (!typed.empty() && lower(name).rfind(lower(typed), 0) == 0);
        if (close) {
            out.push_back(name);
        }
    }
    return out;
}

// Only the root's direct children are offered as suggestions; the message ends with one
// tab-indented line per suggestion.
Status unknown_command_error(const Command& root, const std::string& word) {
    std::string msg = fmt::format("unknown command {} for {}", GoQuote(word), GoQuote(root.command_path()));
    auto suggestions = suggestions_for(root, word);
    if (!suggestions.empty()) {
        msg += "\n\nDid you mean this?\n";
        for (const auto& s : suggestions) {
            msg += "\t" + s + "\n";
        }
    }
    return Status::Plain(msg);
}

// This hook and the two finders below walk from `cmd` up to the root, and the first non-empty hook
// wins, so a child's hook overrides any ancestor's.
HookFn nearest_pre_run(Command& cmd) {
    for (Command* c = &cmd; c != nullptr; c = c->parent()) {
        if (c->persistent_pre_run) {
            return c->persistent_pre_run;
        }
    }
    return nullptr;
}

FlagErrorFn nearest_flag_error_func(Command& cmd) {
    for (Command* c = &cmd; c != nullptr; c = c->parent()) {
        if (c->flag_error_func) {
            return c->flag_error_func;
        }
    }
    return nullptr;
}

UnknownCommandFn nearest_unknown_command_func(Command& cmd) {
    for (Command* c = &cmd; c != nullptr; c = c->parent()) {
        if (c->unknown_command_func) {
            return c->unknown_command_func;
        }
    }
    return nullptr;
}

}  // namespace

Command& Command::add_command(std::unique_ptr<Command> child) {
    child->m_parent = this;
    m_commands.push_back(std::move(child));
    // Keeps m_pending index-aligned with m_commands; an empty entry marks a child that is already
    // built.
    m_pending.emplace_back();
    return *m_commands.back();
}

void Command::add_lazy_command(std::string name, std::vector<std::string> aliases,
                               std::function<std::unique_ptr<Command>()> make) {
    // A null slot marks the child as pending; its name and aliases stand in for it until it is
    // built.
    m_commands.emplace_back();
    m_pending.push_back(PendingChild{std::move(name), std::move(aliases), std::move(make)});
}

Command* Command::built_child(size_t index) const {
    // Builds on first access, sets the parent and clears the pending entry, which releases `make`.
    // It is const because both vectors are mutable.
    std::unique_ptr<Command>& child = m_commands[index];
    if (!child) {
        child = m_pending[index].make();
        child->m_parent = const_cast<Command*>(this);
        m_pending[index] = PendingChild{};
    }
    return child.get();
}

const std::vector<std::unique_ptr<Command>>& Command::commands() const {
    for (size_t i = 0; i < m_commands.size(); ++i) {
        built_child(i);
    }
    return m_commands;
}

namespace {

// Discarding streams for commands used outside Execute. They are one static instance shared by
// every tree, and whatever is written to them accumulates.
struct NullStreams {
    std::ostringstream sink_out;
    std::ostringstream sink_err;
    std::istringstream source;
};

NullStreams& null_streams() {
    static NullStreams s;
    return s;
}

}  // namespace

std::ostream& Command::out() {
    // Only the root's m_io is consulted, so Execute needs to set the IO on the root alone.
    IO* io = root().m_io;
    return io != nullptr ? io->out : null_streams().sink_out;
}

std::ostream& Command::err() {
    IO* io = root().m_io;
    return io != nullptr ? io->err : null_streams().sink_err;
}

std::istream& Command::in() {
    IO* io = root().m_io;
    return io != nullptr ? io->in : null_streams().source;
}

Command& Command::root() {
    Command* c = this;
    while (c->m_parent != nullptr) {
        c = c->m_parent;
    }
    return *c;
}

std::string Command::name() const {
    // The name is the usage text up to the first space: "list [name]" gives "list". Without a
    // space, npos keeps the whole string.
    size_t end = use.find(' ');
    return use.substr(0, end);
}

Command* Command::find_child(const std::string& word) const {
    for (size_t i = 0; i < m_commands.size(); ++i) {
        const Command* child = m_commands[i].get();
        // A pending child is matched on its registered name and aliases without being built; only
        // the matching child is built.
        const std::string name = child != nullptr ? child->name() : m_pending[i].name;
        const std::vector<std::string>& aliases = child != nullptr ? child->aliases : m_pending[i].aliases;
        if (name == word || std::find(aliases.begin(), aliases.end(), word) != aliases.end()) {
            return built_child(i);
        }
    }
    return nullptr;
}

std::string Command::command_path() const {
    if (m_parent != nullptr) {
        // Recursive: root "prog" with child "list" gives "prog list".
        return m_parent->command_path() + " " + name();
    }
    return name();
}

std::string Command::use_line() const {
    // Unlike command_path, this keeps the whole usage text, argument placeholders included.
    std::string line = m_parent != nullptr ? m_parent->command_path() + " " + use : use;
    // Every command has at least the help flag, so "[flags]" always applies.
    if (!disable_flags_in_use_line && line.find("[flags]") == std::string::npos) {
        line += " [flags]";
    }
    return line;
}

std::vector<const Command*> Command::sorted_commands() const {
    std::vector<const Command*> sorted;
    for (const auto& child : commands()) {
        sorted.push_back(child.get());
    }
    // stable_sort keeps registration order among children of equal name.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Command* a, const Command* b) { return a->name() < b->name(); });
    return sorted;
}

bool Command::has_available_children() const {
    const auto& children = commands();
    return std::any_of(children.begin(), children.end(), [](const auto& c) { return c->is_available(); });
}

// Mutually recursive with has_available_children: a command without run whose children are all
// hidden is itself unavailable.
bool Command::is_available() const { return !hidden && (runnable() || has_available_children()); }

Flag& Command::help_flag() {
    // The flag is created once. Its shorthand is recomputed on every call, because -h may be
    // defined after the first call.
    if (!m_help_flag) {
        std::string usage = "help for " + (name().empty() ? std::string("this command") : name());
        m_help_flag = std::make_unique<Flag>("help", "h", usage, &m_help);
    }
    // The help flag gives up its shorthand when the command already uses -h.
    bool h_taken = false;
    for (Command* c = this; c != nullptr; c = c->m_parent) {
        // Only this command's own flags and the persistent flags of it and its ancestors are
        // checked; an ancestor's non-persistent flags do not parse here.
        const FlagSet* sets[] = {&c->m_persistent_flags, c == this ? &c->m_flags : nullptr};
        for (const FlagSet* set : sets) {
            if (set != nullptr && set->lookup_shorthand("h") != nullptr) {
                h_taken = true;
            }
        }
    }
    m_help_flag->shorthand = h_taken ? "" : "h";
    return *m_help_flag;
}

std::vector<Flag*> Command::all_flags() {
    std::vector<Flag*> out;
    // The first flag of a name wins. Sets are added own, own persistent, then ancestors nearest
    // first, so a local flag shadows an inherited one of the same name.
    auto add_set = [&](const FlagSet& set) {
        for (const auto& f : set.all()) {
            bool shadowed = std::any_of(out.begin(), out.end(), [&](const Flag* o) { return o->name == f->name; });
            if (!shadowed) {
                out.push_back(f.get());
            }
        }
    };
    add_set(m_flags);
    add_set(m_persistent_flags);
    for (Command* c = m_parent; c != nullptr; c = c->m_parent) {
        add_set(c->m_persistent_flags);
    }
    // The help flag is added only when no flag named "help" already exists.
    if (std::none_of(out.begin(), out.end(), [](const Flag* f) { return f->name == "help"; })) {
        out.push_back(&help_flag());
    }
    return out;
}

void Command::reset_parse_state() {
    m_help = false;
    // Flag objects outlive a run, so the help request and the changed marks of the previous parse
    // must be cleared before parsing again.
    for (Flag* f : all_flags()) {
        f->reset_changed();
    }
}

std::vector<const Flag*> Command::local_flags() {
    std::vector<const Flag*> out;
    for (const FlagSet* set : {&m_flags, &m_persistent_flags}) {
        for (const auto& f : set->all()) {
            if (std::none_of(out.begin(), out.end(), [&](const Flag* o) { return o->name == f->name; })) {
                out.push_back(f.get());
            }
        }
    }
    if (std::none_of(out.begin(), out.end(), [](const Flag* f) { return f->name == "help"; })) {
        out.push_back(&help_flag());
    }
    return out;
}

std::vector<const Flag*> Command::inherited_flags() {
    std::vector<const Flag*> out;
    auto local = local_flags();
    for (Command* c = m_parent; c != nullptr; c = c->m_parent) {
        for (const auto& f : c->m_persistent_flags.all()) {
            auto same = [&](const Flag* o) { return o->name == f->name; };
            // A parent's persistent flag is skipped when a local flag or a nearer ancestor's flag
            // has the same name.
            if (std::none_of(local.begin(), local.end(), same) && std::none_of(out.begin(), out.end(), same)) {
                out.push_back(f.get());
            }
        }
    }
    return out;
}

Resolution Find(Command& root, const std::vector<std::string>& args) {
    Resolution res{&root, args};
    // Example: with root > list > pd, where -v takes no value, ["-v","list","pd","x"] gives idx 1,
    // then ["-v","pd","x"] gives "pd", and the result is pd with ["-v","x"]. A word that names no
    // child stays in args and ends the walk.
    while (res.command->has_children()) {
        int idx = noun_index(*res.command, res.args);
        if (idx < 0) {
            break;
        }
        Command* child = res.command->find_child(res.args[static_cast<size_t>(idx)]);
        if (child == nullptr) {
            break;
        }
        res.args.erase(res.args.begin() + idx);
        res.command = child;
    }
    return res;
}

namespace {

Status execute_command(Command& cmd, const std::vector<std::string>& args, IO& io) {
    cmd.reset_parse_state();
    std::vector<Flag*> flags = cmd.all_flags();
    auto parsed = ParseFlags(flags, args);
    if (!parsed) {
        // A flag error goes to the nearest flag_error_func when there is one, and otherwise is
        // returned as it is.
        if (FlagErrorFn hook = nearest_flag_error_func(cmd)) {
            return hook(cmd, parsed.error());
        }
        return parsed.error();
    }
    const std::vector<std::string>& positional = *parsed;
    // Help is printed, and Ok returned, without running any hook, both for -h/--help and for a
    // command without run.
    if (cmd.help_requested() || !cmd.runnable()) {
        io.out << cmd.help_string();
        return Status::Ok();
    }
    if (cmd.args_rule) {
        // Each step ends the run when its status tests true, so a failing args_rule keeps the
        // pre-run from running.
        if (Status st = cmd.args_rule(cmd, positional)) {
            return st;
        }
    }
    if (HookFn pre = nearest_pre_run(cmd)) {
        if (Status st = pre(cmd, positional)) {
            return st;
        }
    }
    if (cmd.args_check) {
        if (Status st = cmd.args_check(cmd, positional)) {
            return st;
        }
    }
    return cmd.run(cmd, positional);
}

}  // namespace

ExecuteResult Execute(Command& root, const std::vector<std::string>& args, IO& io) {
    // Restores the previous streams on every way out, so nested or repeated runs
    // (tests) never see a dangling IO.
    struct IoScope {
        Command& root;
        IO* previous;
        ~IoScope() { root.set_io(previous); }
    } scope{root, root.io()};
    // Set after `scope` captures the previous IO, so the destructor restores it on every return
    // below.
    root.set_io(&io);
    if (IsCompletionRequest(args)) {
        std::vector<std::string> request(args.begin() + 1, args.end());
        // "__complete" with nothing after it has no word to complete.
        if (request.empty()) {
            return {&root, Status::Plain(fmt::format("requires at least 1 arg(s), only received 0"))};
        }
        WriteCompletions(root, request, args[0] == k_complete_cmd, io.out);
        return {&root, Status::Ok()};
    }
    Resolution res = Find(root, args);
    Command& cmd = *res.command;
    // A leftover word that is no flag names no child: at the root, or under a
    // command that cannot run, that is an unknown command, decided before any
    // flag is parsed or any step runs.
    if (cmd.has_children() && (&cmd == &root || !cmd.runnable())) {
        int idx = noun_index(cmd, res.args);
        if (idx >= 0) {
            const std::string& word = res.args[static_cast<size_t>(idx)];
            if (UnknownCommandFn hook = nearest_unknown_command_func(cmd)) {
                return {&cmd, hook(cmd, word)};
            }
            // A non-root command here cannot run, so without a hook it falls through to
            // execute_command, which prints its help.
            if (&cmd == &root) {
                return {&root, unknown_command_error(root, word)};
            }
        }
    }
    return {&cmd, execute_command(cmd, res.args, io)};
}

bool IsCompletionRequest(const std::vector<std::string>& args) {
    return !args.empty() && (args[0] == k_complete_cmd || args[0] == k_complete_no_desc_cmd);
}

HookFn ExactArgs(int n) {
    return [n](Command&, const std::vector<std::string>& args) {
        // Example: n = 1 with no arguments gives "accepts 1 arg(s), received 0".
        if (static_cast<int>(args.size()) != n) {
            return Status::Plain(fmt::format("accepts {} arg(s), received {}", n, args.size()));
        }
        return Status::Ok();
    };
}

HookFn OnlyValidArgs() {
    return [](Command& cmd, const std::vector<std::string>& args) {
        // An empty valid_args list accepts any argument.
        if (cmd.valid_args.empty()) {
            return Status::Ok();
        }
        for (const auto& a : args) {
            if (std::find(cmd.valid_args.begin(), cmd.valid_args.end(), a) == cmd.valid_args.end()) {
                return Status::Plain(
                    fmt::format("invalid argument {} for {}", GoQuote(a), GoQuote(cmd.command_path())));
            }
        }
        return Status::Ok();
    };
}

HookFn ExactValidArgs(int n) {
    HookFn count = ExactArgs(n);
    HookFn valid = OnlyValidArgs();
    return [count, valid](Command& cmd, const std::vector<std::string>& args) {
        // The count is checked first, so a wrong count is reported even when the values are also
        // invalid.
        if (Status st = count(cmd, args)) {
            return st;
        }
        return valid(cmd, args);
    };
}

std::vector<std::string> FilterPrefix(const std::vector<std::string>& candidates, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : candidates) {
        // Candidates may be "value\tdescription", and only the value is compared: prefix "ph"
        // keeps "physical\tthe drives" and drops "logical".
        std::string value = c.substr(0, c.find('\t'));
        if (value.rfind(prefix, 0) == 0) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace cli
