#include "internal/cli/completion_model.h"

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

void add_unique(std::vector<std::string>& v, const std::string& s) {
    if (std::find(v.begin(), v.end(), s) == v.end()) {
        v.push_back(s);
    }
}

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

void build(Command& cmd, const std::string& path, std::vector<ScriptNode>& out) {
    ScriptNode node;
    node.path = path;
    for (const Command* child : cmd.sorted_commands()) {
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
    node.dynamic = static_cast<bool>(cmd.valid_args_function);
    out.push_back(std::move(node));
    for (const auto& child : cmd.commands()) {
        build(*child, path.empty() ? child->name() : path + " " + child->name(), out);
    }
}

std::string sh_array(const std::vector<std::string>& items) {
    std::string out = "(";
    for (size_t i = 0; i < items.size(); ++i) {
        out += (i > 0 ? " " : "") + ShQuote(items[i]);
    }
    return out + ")";
}

std::vector<std::string> firsts(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> out;
    for (const auto& p : pairs) {
        out.push_back(p.first);
    }
    return out;
}

std::vector<std::string> seconds(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::vector<std::string> out;
    for (const auto& p : pairs) {
        out.push_back(p.second);
    }
    return out;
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
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return out;
}

std::string ShQuote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string FishQuote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

std::string ExpandScript(std::string_view tmpl, std::string_view ident, std::string_view name) {
    std::string out;
    size_t i = 0;
    while (i < tmpl.size()) {
        if (tmpl.compare(i, 3, "@P@") == 0) {
            out += ident;
            i += 3;
        } else if (tmpl.compare(i, 6, "@NAME@") == 0) {
            out += name;
            i += 6;
        } else {
            out += tmpl[i++];
        }
    }
    return out;
}

std::string PosixScriptCore(const std::vector<ScriptNode>& nodes, std::string_view ident) {
    const std::string p(ident);
    std::string out;
    out += "# Data of one command: offered names, aliases and flags with their help,\n";
    out += "# and which flags take a value.\n";
    out += "__" + p + "_node() {\n";
    for (const char* var :
         {"cmds", "cdescs", "aliases", "adescs", "flags", "fdescs", "vflags", "bflags", "dvflags", "vargs"}) {
        out += "    __" + p + "_" + var + "=()\n";
    }
    out += "    __" + p + "_dynamic=0\n";
    out += "    case \"$1\" in\n";
    for (const ScriptNode& n : nodes) {
        out += "    " + ShQuote(n.path) + ")\n";
        auto line = [&](const char* var, const std::vector<std::string>& items) {
            if (!items.empty()) {
                out += "        __" + p + "_" + var + "=" + sh_array(items) + "\n";
            }
        };
        line("cmds", firsts(n.commands));
        line("cdescs", seconds(n.commands));
        line("aliases", firsts(n.aliases));
        line("adescs", seconds(n.aliases));
        line("flags", firsts(n.flags));
        line("fdescs", seconds(n.flags));
        line("vflags", n.value_flags);
        line("bflags", n.bool_flags);
        line("dvflags", n.child_value_flags);
        line("vargs", n.valid_args);
        if (n.dynamic) {
            out += "        __" + p + "_dynamic=1\n";
        }
        out += "        ;;\n";
    }
    out += "    esac\n}\n\n";
    out += "# Child of command $1 named (or aliased) $2: its name in REPLY.\n";
    out += "__" + p + "_child() {\n    case \"$1|$2\" in\n";
    for (const ScriptNode& n : nodes) {
        for (const auto& [word, name] : n.words) {
            out += "    " + ShQuote(n.path + "|" + word) + ") REPLY=" + ShQuote(name) + " ;;\n";
        }
    }
    out += "    *) return 1 ;;\n    esac\n}\n";
    out += ExpandScript(k_posix_walk, ident, "");
    return out;
}

}  // namespace cli
