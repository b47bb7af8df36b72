/*
 * Produces the fish completion script for a command tree. It first writes two generated functions:
 * __<ident>_node sets the per-command lists for a given path, and __<ident>_child maps a path and
 * a typed word to a child's name. It then appends the fixed walk and completion functions with
 * their print placeholders filled in. At completion time __<ident>_complete walks the typed
 * tokens, then offers flags, child names, aliases or fixed values, and runs the program with
 * __complete only when nothing matched and the command is dynamic; file paths are the fallback
 * unless the directive bits forbid it.
 */
#include <ostream>

#include "internal/cli/completion.h"
#include "internal/cli/completion_model.h"

namespace cli {

namespace {

// Same walk as the bash/zsh scripts (and Find()), in fish syntax.
constexpr std::string_view k_fish_walk = R"SH(
function __@P@_flag_kind
    if contains -- $argv[1] $__@P@_vflags
        set -g __@P@_expect 1
    else if contains -- $argv[1] $__@P@_bflags
        set -g __@P@_expect 0
    else if contains -- $argv[1] $__@P@_dvflags
        set -g __@P@_expect 2
    else
        set -g __@P@_expect 0
    end
end

function __@P@_descend
    if test -n "$__@P@_path"
        set -g __@P@_path "$__@P@_path $argv[1]"
    else
        set -g __@P@_path $argv[1]
    end
    set -g __@P@_nargs 0
    __@P@_node "$__@P@_path"
end

function __@P@_walk
    set -g __@P@_path ''
    set -g __@P@_nargs 0
    set -g __@P@_expect 0
    set -g __@P@_dashdash 0
    __@P@_node ''
    for w in $argv
        if test $__@P@_expect -eq 1
            set -g __@P@_expect 0
            continue
        end
        if test $__@P@_expect -eq 2
            set -g __@P@_expect 0
            if test $__@P@_nargs -eq 0
                set -l c (__@P@_child "$__@P@_path" "$w")
                and __@P@_descend $c
            end
            continue
        end
        if test $__@P@_dashdash -eq 1
            set -g __@P@_nargs (math $__@P@_nargs + 1)
            continue
        end
        if test "$w" = '--'
            set -g __@P@_dashdash 1
        else if string match -q -- '--*=*' "$w"
        else if string match -q -- '--?*' "$w"
            __@P@_flag_kind "$w"
        else if string match -q -- '-?*' "$w"
            set -l chars (string split '' -- (string sub -s 2 -- "$w"))
            set -l n (count $chars)
            for i in (seq $n)
                if test $i -lt $n; and test "$chars[(math $i + 1)]" = '='
                    break
                end
                __@P@_flag_kind "-$chars[$i]"
                if test $__@P@_expect -ne 0
                    # "-dVALUE": the value is inside the word.
                    if test $i -lt $n
                        set -g __@P@_expect 0
                    end
                    break
                end
            end
        else
            set -l c
            if test $__@P@_nargs -eq 0
                set c (__@P@_child "$__@P@_path" "$w")
            end
            if test -n "$c"
                __@P@_descend $c
            else
                set -g __@P@_nargs (math $__@P@_nargs + 1)
            end
        end
    end
end

function __@P@_prefixed -a prefix word
    set -l n (string length -- "$prefix")
    test $n -eq 0; and return 0
    set -l head (string sub -l $n -- "$word")
    test "$head" = "$prefix"
end

# Prints the candidates ("value<TAB>description") for the current command line.
function __@P@_complete
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l prog (string replace -r '^~/' "$HOME/" -- $tokens[1])
    set -e tokens[1]
    __@P@_walk $tokens
    if test $__@P@_expect -eq 1
        __fish_complete_path "$cur"
        return
    end
    if test $__@P@_dashdash -eq 0; and string match -q -- '-*' "$cur"
        string match -q -- '*=*' "$cur"; and return
        for i in (seq (count $__@P@_flags))
            __@P@_prefixed "$cur" $__@P@_flags[$i]; and @PRINT_FLAG@
        end
        return
    end
    set -l found 0
    if test $__@P@_nargs -eq 0
        for i in (seq (count $__@P@_cmds))
            if __@P@_prefixed "$cur" $__@P@_cmds[$i]
                @PRINT_CMD@
                set found 1
            end
        end
        if test $found -eq 0
            for i in (seq (count $__@P@_aliases))
                if __@P@_prefixed "$cur" $__@P@_aliases[$i]
                    @PRINT_ALIAS@
                    set found 1
                end
            end
        end
        for v in $__@P@_vargs
            if __@P@_prefixed "$cur" $v
                echo $v
                set found 1
            end
        end
        test $found -eq 1; and return
        test (count $__@P@_cmds) -gt 0; and return
    end
    if test $__@P@_dynamic -eq 1
        # The program is run directly; nothing typed is evaluated.
        set -l out ($prog __complete $tokens "$cur" 2>/dev/null)
        or return
        test (count $out) -gt 0; or return
        string match -qr '^:[0-9]+$' -- $out[-1]; or return
        set -l directive (string sub -s 2 -- $out[-1])
        set -e out[-1]
        test (math "bitand($directive, 1)") -eq 0; or return
        for c in $out
            set -l value (string split -m 1 \t -- $c)[1]
            if __@P@_prefixed "$cur" "$value"
                @PRINT_VALUE@
                set found 1
            end
        end
        test $found -eq 1; and return
        test (math "bitand($directive, 4)") -eq 0; or return
    end
    __fish_complete_path "$cur"
end

complete -c @NAME@ -e
complete -c @NAME@ -f -a '(__@P@_complete)'
)SH";

// Renders items as space-prefixed fish-quoted words to follow a `set` name; an empty vector yields
// "", leaving the variable an empty list, and an empty item still becomes '' so positions in
// parallel lists stay aligned.
std::string fish_list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) {
        out += " " + FishQuote(i);
    }
    return out;
}

// Resumes after the inserted text, so a replacement containing `from` is not scanned again:
// replacing "@X@" by "@X@@X@" in "a@X@" gives "a@X@@X@" and stops.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

}  // namespace

void GenFishCompletion(Command& root, std::ostream& out, bool include_descriptions) {
    const std::string name = root.name();
    const std::string ident = ScriptIdentifier(name);
    // Prefix of every generated function and global, for example "__my_tool_" for a program named
    // my-tool.
    const std::string p = "__" + ident + "_";
    std::vector<ScriptNode> nodes = BuildScriptNodes(root);

    out << "# fish completion for " << name << " -*- shell-script -*-\n\n";
    out << "# Data of one command: offered names, aliases and flags with their help,\n";
    out << "# and which flags take a value.\n";
    out << "function " << p << "node\n";
    // Every list is reset before the path test, so a branch that omits an empty list leaves it
    // empty instead of holding the previous command's data.
    for (const char* var :
         {"cmds", "cdescs", "aliases", "adescs", "flags", "fdescs", "vflags", "bflags", "dvflags", "vargs"}) {
        out << "    set -g " << p << var << "\n";
    }
    out << "    set -g " << p << "dynamic 0\n";
    bool first = true;
    for (const ScriptNode& n : nodes) {
        // Paths are compared as quoted literals; the root's path is "", so its branch is the one
        // picked by the walk's initial __<ident>_node '' call.
        out << "    " << (first ? "if" : "else if") << " test \"$argv[1]\" = " << FishQuote(n.path) << "\n";
        first = false;
        // Empty lists are skipped because the reset above already cleared them.
        auto line = [&](const char* var, const std::vector<std::string>& items) {
            if (!items.empty()) {
                out << "        set -g " << p << var << fish_list(items) << "\n";
            }
        };
        // Names and descriptions are split from the same pairs into parallel lists, so index i of
        // cmds and cdescs (likewise aliases/adescs, flags/fdescs) describes one entry, which the
        // PRINT replacements rely on.
        std::vector<std::string> names, descs;
        for (const auto& [a, b] : n.commands) {
            names.push_back(a);
            descs.push_back(b);
        }
        line("cmds", names);
        line("cdescs", descs);
        names.clear();
        descs.clear();
        for (const auto& [a, b] : n.aliases) {
            names.push_back(a);
            descs.push_back(b);
        }
        line("aliases", names);
        line("adescs", descs);
        names.clear();
        descs.clear();
        for (const auto& [a, b] : n.flags) {
            names.push_back(a);
            descs.push_back(b);
        }
        line("flags", names);
        line("fdescs", descs);
        line("vflags", n.value_flags);
        line("bflags", n.bool_flags);
        line("dvflags", n.child_value_flags);
        line("vargs", n.valid_args);
        // Each node writes the complete slot, so a test block is never empty.
        out << "        set -g " << p << "dynamic " << (n.dynamic ? "1" : "0") << "\n";
    }
    // Closes the if/else-if chain; with no nodes there is no `if` to close.
    if (!nodes.empty()) {
        out << "    end\n";
    }
    out << "end\n\n";

    // Flattens every node's words into parallel lists keyed "path|word": a root child run with
    // alias r yields keys "|run" and "|r", both mapping to run, and its child x yields "run|x".
    std::vector<std::string> keys, values;
    for (const ScriptNode& n : nodes) {
        for (const auto& [word, child] : n.words) {
            keys.push_back(n.path + "|" + word);
            values.push_back(child);
        }
    }
    out << "# Child of command $argv[1] named (or aliased) $argv[2]: prints its name.\n";
    out << "function " << p << "child\n";
    out << "    set -l keys" << fish_list(keys) << "\n";
    out << "    set -l values" << fish_list(values) << "\n";
    // contains -i prints the key's 1-based position, which indexes values; on a miss it fails and
    // the function returns 1, so the walk does not descend.
    out << "    set -l i (contains -i -- \"$argv[1]|$argv[2]\" $keys)\n";
    out << "    or return 1\n";
    out << "    echo $values[$i]\n";
    out << "end\n";

    // The program name is fish-quoted for `complete -c`; the print placeholders left in the
    // template are filled next.
    std::string main = ExpandScript(k_fish_walk, ident, FishQuote(name));
    if (include_descriptions) {
        // With descriptions each candidate prints as value<TAB>description; dynamic lines are
        // echoed whole because the script splits them on a tab only to test the value part.
        main = replace_all(main, "@PRINT_FLAG@", "printf '%s\\t%s\\n' $" + p + "flags[$i] $" + p + "fdescs[$i]");
        main = replace_all(main, "@PRINT_CMD@", "printf '%s\\t%s\\n' $" + p + "cmds[$i] $" + p + "cdescs[$i]");
        main = replace_all(main, "@PRINT_ALIAS@", "printf '%s\\t%s\\n' $" + p + "aliases[$i] $" + p + "adescs[$i]");
        main = replace_all(main, "@PRINT_VALUE@", "echo $c");
    } else {
        // Without descriptions only the bare value is printed, and for dynamic lines only the text
        // before the first tab.
        main = replace_all(main, "@PRINT_FLAG@", "echo $" + p + "flags[$i]");
        main = replace_all(main, "@PRINT_CMD@", "echo $" + p + "cmds[$i]");
        main = replace_all(main, "@PRINT_ALIAS@", "echo $" + p + "aliases[$i]");
        main = replace_all(main, "@PRINT_VALUE@", "echo $value");
    }
    out << main;
}

}  // namespace cli
