/*
 * Flattens the command tree into one ScriptNode per command and renders the parts shared by the
 * bash and zsh scripts. build visits commands depth-first, parents first, recording child words,
 * offered names, flags split by whether they take a value, and value-taking flags only descendants
 * define. PosixScriptCore turns the nodes into a node function, a child-lookup function and the
 * generic walk, quoting each datum with append_sh_quoted. append_expanded substitutes the @P@ and
 * @NAME@ markers, and all of it is written into one growing string.
 */
#include "internal/cli/completion_model.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

// Text up to the first newline, or all of s when there is none, so multi-line help fits one
// completion line.
std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// Keeps insertion order and drops repeats by a linear search.
void add_unique(std::vector<std::string>& v, const std::string& s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) {
        v.push_back(s);
    }
}

// Gathers from every descendant, not just direct children, the long and short forms of local and
// persistent flags that take a value, each once.
void collect_child_value_flags(const Command& cmd, std::vector<std::string>& out) {
    for (const auto& child : cmd.commands()) {
        for (const FlagSet* set : {&child->flags(), &child->persistent_flags()}) {
            for (const auto& f : set->all()) {
                if (f->takes_value()) {
                    add_unique(out, "--" + f->name);
                    if (!f->shorthand.empty()) {
                        add_unique(out, "-" + f->shorthand);
                    }
                }
            }
        }
        collect_child_value_flags(*child, out);
    }
}

// Appends the node for cmd before recursing, so out begins with the root (path "") and each parent
// precedes its subtree.
void build(Command& cmd, const std::string& path, std::vector<ScriptNode>& out) {
    ScriptNode node;
    node.path = path;
    for (const Command* child : cmd.sorted_commands()) {
        // Every child, hidden or not, enters words under its name and each alias so typed words
        // still resolve; only available children are offered as candidates.
        node.words.emplace_back(child->name(), child->name());
        for (const auto& a : child->aliases) {
            node.words.emplace_back(a, child->name());
        }
        if (child->is_available()) {
            node.commands.emplace_back(child->name(), first_line(child->short_desc));
            for (const auto& a : child->aliases) {
                node.aliases.emplace_back(a, first_line(child->short_desc));
            }
        }
    }
    // Hidden flags still get the value/bool classification the walk needs but are left out of the
    // offered list; a flag named verbose with shorthand v adds both "--verbose" and "-v".
    for (const Flag* f : cmd.all_flags()) {
        std::vector<std::string>& kind = f->takes_value() ? node.value_flags : node.bool_flags;
        kind.push_back("--" + f->name);
        if (!f->shorthand.empty()) {
            kind.push_back("-" + f->shorthand);
        }
        if (!f->hidden) {
            node.flags.emplace_back("--" + f->name, first_line(f->usage));
            if (!f->shorthand.empty()) {
                node.flags.emplace_back("-" + f->shorthand, first_line(f->usage));
            }
        }
    }
    // Flags this node already knows are dropped, so dvflags holds only flags whose value the walk
    // must guess about: if the next word names a child it descends, otherwise that word is taken
    // as the value.
    std::vector<std::string> below;
    collect_child_value_flags(cmd, below);
    for (const auto& f : below) {
        bool known = std::find(node.value_flags.begin(), node.value_flags.end(), f) != node.value_flags.end() ||
                     std::find(node.bool_flags.begin(), node.bool_flags.end(), f) != node.bool_flags.end();
        if (!known) {
            node.child_value_flags.push_back(f);
        }
    }
    node.valid_args = cmd.valid_args;
    // dynamic holds when valid_args_function holds a callable, which makes the scripts ask the
    // program.
    node.dynamic = static_cast<bool>(cmd.valid_args_function);
    out.push_back(std::move(node));
    for (const auto& child : cmd.commands()) {
        build(*child, path.empty() ? child->name() : path + " " + child->name(), out);
    }
}

// The scripts are written on every `completion` run, which a shell start-up may
// make: they are appended in place rather than assembled from temporaries.
void append_sh_quoted(std::string& out, std::string_view s) {
    // Each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s',
    // and the empty string becomes ''.
    out += '\'';
    size_t start = 0;
    for (size_t quote = s.find('\''); quote != std::string_view::npos; quote = s.find('\'', start)) {
        out.append(s, start, quote - start);
        out += "'\\''";
        start = quote + 1;
    }
    out.append(s, start);
    out += '\'';
}

// `        __<ident>_<var>=('item' 'item')` and a newline; nothing for no items.
template <typename Items, typename Get>
void append_array_line(std::string& out, std::string_view ident, std::string_view var, const Items& items, Get get) {
    // Skipped when empty because the node function has already reset the array to ().
    if (items.empty()) {
        return;
    }
    out += "        __";
    out += ident;
    out += '_';
    out += var;
    out += "=(";
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ' ';
        }
        first = false;
        append_sh_quoted(out, get(item));
    }
    out += ")\n";
}

// Projections passed as `get`, so one template writes plain lists and either half of
// name/description pairs.
std::string_view same(const std::string& s) { return s; }
std::string_view first_of(const std::pair<std::string, std::string>& p) { return p.first; }
std::string_view second_of(const std::pair<std::string, std::string>& p) { return p.second; }

void append_expanded(std::string& out, std::string_view tmpl, std::string_view ident, std::string_view name) {
    size_t start = 0;
    // Copies the text between '@' signs; an '@' that starts neither marker is copied and scanning
    // resumes after it, so with ident my_tool "a@b@P@x" becomes "a@bmy_toolx".
    for (size_t at = tmpl.find('@'); at != std::string_view::npos; at = tmpl.find('@', start)) {
        out.append(tmpl, start, at - start);
        if (tmpl.compare(at, 3, "@P@") == 0) {
            out += ident;
            start = at + 3;
        } else if (tmpl.compare(at, 6, "@NAME@") == 0) {
            out += name;
            start = at + 6;
        } else {
            out += '@';
            start = at + 1;
        }
    }
    out.append(tmpl, start);
}

// The line walk mirrors Find(): flags (and the values of flags that take one) are
// skipped, the first other word picks a child, a miss makes it an argument.
constexpr std::string_view k_posix_walk = R"SH(
__@P@_flag_kind() {
    if [[ " ${__@P@_vflags[*]} " == *" $1 "* ]]; then
        __@P@_expect=1
    elif [[ " ${__@P@_bflags[*]} " == *" $1 "* ]]; then
        __@P@_expect=0
    elif [[ " ${__@P@_dvflags[*]} " == *" $1 "* ]]; then
        __@P@_expect=2
    else
        __@P@_expect=0
    fi
}

__@P@_descend() {
    __@P@_path="${__@P@_path:+$__@P@_path }$1"
    __@P@_nargs=0
    __@P@_node "$__@P@_path"
}

# Sets __@P@_path (the command reached), __@P@_nargs (its arguments so far),
# __@P@_expect (1: the next word is a flag value) and __@P@_dashdash.
__@P@_walk() {
    __@P@_path=''
    __@P@_nargs=0
    __@P@_expect=0
    __@P@_dashdash=0
    __@P@_node ''
    local w c i n
    for w in "$@"; do
        if (( __@P@_expect == 1 )); then
            __@P@_expect=0
            continue
        fi
        if (( __@P@_expect == 2 )); then
            # A flag known only below: its value, unless the word names a child.
            __@P@_expect=0
            if (( __@P@_nargs == 0 )) && __@P@_child "$__@P@_path" "$w"; then
                __@P@_descend "$REPLY"
            fi
            continue
        fi
        if (( __@P@_dashdash )); then
            __@P@_nargs=$(( __@P@_nargs + 1 ))
            continue
        fi
        case "$w" in
        --)
            __@P@_dashdash=1
            ;;
        --*=*)
            ;;
        --?*)
            __@P@_flag_kind "$w"
            ;;
        -?*)
            n=${#w}
            i=1
            while (( i < n )); do
                c=${w:$i:1}
                [[ ${w:$(( i + 1 )):1} == '=' ]] && break
                __@P@_flag_kind "-$c"
                if (( __@P@_expect )); then
                    # "-dVALUE": the value is inside the word.
                    (( i + 1 < n )) && __@P@_expect=0
                    break
                fi
                i=$(( i + 1 ))
            done
            ;;
        *)
            if (( __@P@_nargs == 0 )) && __@P@_child "$__@P@_path" "$w"; then
                __@P@_descend "$REPLY"
            else
                __@P@_nargs=$(( __@P@_nargs + 1 ))
            fi
            ;;
        esac
    done
}
)SH";

}  // namespace

std::vector<ScriptNode> BuildScriptNodes(Command& root) {
    std::vector<ScriptNode> out;
    build(root, "", out);
    return out;
}

std::string ScriptIdentifier(std::string_view program) {
    std::string out;
    for (char c : program) {
        // Each byte isalnum rejects becomes '_', one for one, so "my-tool.v2" becomes
        // "my_tool_v2"; the unsigned char cast keeps bytes above 127 valid for isalnum.
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
}

std::string ShQuote(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    append_sh_quoted(out, s);
    return out;
}

std::string FishQuote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        // Inside fish single quotes only backslash and quote are special, so each gets a
        // backslash: a'b becomes 'a\'b'.
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

std::string ExpandScript(std::string_view tmpl, std::string_view ident, std::string_view name) {
    std::string out;
    // Reserves a quarter extra for expansions longer than their markers.
    out.reserve(tmpl.size() + tmpl.size() / 4);
    append_expanded(out, tmpl, ident, name);
    return out;
}

std::string PosixScriptCore(const std::vector<ScriptNode>& nodes, std::string_view ident) {
    std::string out;
    out.reserve(32 * 1024);
    auto function_start = [&](std::string_view suffix) {
        out += "__";
        out += ident;
        out += suffix;
    };
    out += "# Data of one command: offered names, aliases and flags with their help,\n";
    out += "# and which flags take a value.\n";
    function_start("_node() {\n");
    for (std::string_view var :
         {"cmds", "cdescs", "aliases", "adescs", "flags", "fdescs", "vflags", "bflags", "dvflags", "vargs"}) {
        out += "    __";
        out += ident;
        out += '_';
        out += var;
        out += "=()\n";
    }
    out += "    __";
    out += ident;
    out += "_dynamic=0\n";
    // Case patterns are single-quoted so paths match literally; the root arm is '') and is picked
    // by the walk's first __<ident>_node '' call.
    out += "    case \"$1\" in\n";
    for (const ScriptNode& n : nodes) {
        out += "    ";
        append_sh_quoted(out, n.path);
        out += ")\n";
        append_array_line(out, ident, "cmds", n.commands, first_of);
        append_array_line(out, ident, "cdescs", n.commands, second_of);
        append_array_line(out, ident, "aliases", n.aliases, first_of);
        append_array_line(out, ident, "adescs", n.aliases, second_of);
        append_array_line(out, ident, "flags", n.flags, first_of);
        append_array_line(out, ident, "fdescs", n.flags, second_of);
        append_array_line(out, ident, "vflags", n.value_flags, same);
        append_array_line(out, ident, "bflags", n.bool_flags, same);
        append_array_line(out, ident, "dvflags", n.child_value_flags, same);
        append_array_line(out, ident, "vargs", n.valid_args, same);
        if (n.dynamic) {
            out += "        __";
            out += ident;
            out += "_dynamic=1\n";
        }
        out += "        ;;\n";
    }
    out += "    esac\n}\n\n";
    out += "# Child of command $1 named (or aliased) $2: its name in REPLY.\n";
    // Each arm matches "path|word" and sets REPLY to the child's canonical name; any other pair
    // returns 1, which the walk counts as an argument rather than a command.
    function_start("_child() {\n    case \"$1|$2\" in\n");
    std::string key;
    for (const ScriptNode& n : nodes) {
        for (const auto& [word, name] : n.words) {
            key.assign(n.path).append(1, '|').append(word);
            out += "    ";
            append_sh_quoted(out, key);
            out += ") REPLY=";
            append_sh_quoted(out, name);
            out += " ;;\n";
        }
    }
    out += "    *) return 1 ;;\n    esac\n}\n";
    // Expanded with an empty name since the walk template uses only @P@.
    append_expanded(out, k_posix_walk, ident, "");
    return out;
}

}  // namespace cli
