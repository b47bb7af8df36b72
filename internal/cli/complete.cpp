// Answers of the completion protocol: the shell scripts call the program with
// "__complete <words...> <word being completed>" and read one candidate per line
// and then ":<directive>".

#include <algorithm>
#include <ostream>

#include "internal/cli/command.h"

namespace cli {

namespace {

struct LineState {
    std::vector<std::string> positional;
    bool dash_dash = false;
    bool value_pending = false;  // the last word is a flag that still needs its value
};

// Reads the words left for `cmd` the way the flag parser will, without failing on
// unknown flags: a half-typed line is normal here.
LineState read_line_state(Command& cmd, const std::vector<std::string>& words) {
    LineState st;
    std::vector<Flag*> flags = cmd.all_flags();
    auto takes_long = [&](const std::string& n) {
        for (Flag* f : flags) {
            if (f->name == n) {
                return f->takes_value();
            }
        }
        return false;
    };
    auto takes_short = [&](char c) {
        for (Flag* f : flags) {
            if (f->shorthand.size() == 1 && f->shorthand[0] == c) {
                return f->takes_value();
            }
        }
        return false;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (st.dash_dash || w.size() < 2 || w[0] != '-') {
            st.positional.push_back(w);
            continue;
        }
        if (w == "--") {
            st.dash_dash = true;
            continue;
        }
        bool needs_next = false;
        if (w[1] == '-') {
            needs_next = w.find('=') == std::string::npos && takes_long(w.substr(2));
        } else {
            for (size_t j = 1; j < w.size(); ++j) {
                if (j + 1 < w.size() && w[j + 1] == '=') {
                    break;
                }
                if (takes_short(w[j])) {
                    needs_next = j + 1 == w.size();
                    break;
                }
            }
        }
        if (needs_next) {
            if (i + 1 < words.size()) {
                ++i;
            } else {
                st.value_pending = true;
            }
        }
    }
    return st;
}

std::string one_line(std::string s) {
    s = s.substr(0, s.find('\n'));
    size_t b = s.find_first_not_of(" \t\r");
    size_t e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

Completion complete_words(Command& root, const std::vector<std::string>& words, const std::string& to_complete) {
    Resolution res = Find(root, words);
    Command& cmd = *res.command;
    LineState st = read_line_state(cmd, res.args);
    // A source sees the values typed on the line (the port, say). When the words
    // do not parse, some flag kept its default instead of what was typed, and the
    // line could not run anyway: no source is asked then.
    cmd.reset_parse_state();
    const bool line_parses = ParseFlags(cmd.all_flags(), res.args).has_value();

    Completion comp;
    if (st.value_pending) {
        return comp;  // a flag value: no source of its own, let the shell offer files
    }
    if (!st.dash_dash && !to_complete.empty() && to_complete[0] == '-') {
        if (to_complete.find('=') != std::string::npos) {
            return comp;
        }
        // Own flags first, then inherited ones, each by name, as help lists them.
        auto by_name = [](const Flag* a, const Flag* b) { return a->name < b->name; };
        std::vector<const Flag*> ordered = cmd.local_flags();
        std::stable_sort(ordered.begin(), ordered.end(), by_name);
        std::vector<const Flag*> inherited = cmd.inherited_flags();
        std::stable_sort(inherited.begin(), inherited.end(), by_name);
        ordered.insert(ordered.end(), inherited.begin(), inherited.end());
        for (const Flag* f : ordered) {
            if (f->hidden || (f->changed() && f->type() != FlagType::StringList)) {
                continue;
            }
            std::string long_name = "--" + f->name;
            if (long_name.rfind(to_complete, 0) == 0) {
                comp.candidates.push_back(long_name + "\t" + f->usage);
            }
            std::string short_name = "-" + f->shorthand;
            if (!f->shorthand.empty() && short_name.rfind(to_complete, 0) == 0) {
                comp.candidates.push_back(short_name + "\t" + f->usage);
            }
        }
        comp.directive = k_comp_no_file;
        return comp;
    }
    if (st.positional.empty()) {
        if (cmd.has_available_children()) {
            comp.directive = k_comp_no_file;
            const std::vector<const Command*> children = cmd.sorted_commands();
            for (const Command* child : children) {
                if (child->is_available() && child->name().rfind(to_complete, 0) == 0) {
                    comp.candidates.push_back(child->name() + "\t" + child->short_desc);
                }
            }
            // Aliases only when no name fits, so "p" offers names, "pd" its alias.
            if (comp.candidates.empty()) {
                for (const Command* child : children) {
                    if (!child->is_available()) {
                        continue;
                    }
                    for (const auto& alias : child->aliases) {
                        if (alias.rfind(to_complete, 0) == 0) {
                            comp.candidates.push_back(alias + "\t" + child->short_desc);
                        }
                    }
                }
            }
        }
        for (const auto& v : cmd.valid_args) {
            if (v.rfind(to_complete, 0) == 0) {
                comp.candidates.push_back(v);
                comp.directive = k_comp_no_file;
            }
        }
    }
    if (comp.candidates.empty() && cmd.valid_args_function) {
        if (!line_parses) {
            comp.directive = k_comp_no_file;
            return comp;
        }
        Completion extra = cmd.valid_args_function(cmd, st.positional, to_complete);
        comp.candidates = std::move(extra.candidates);
        comp.directive = extra.directive;
    }
    return comp;
}

}  // namespace

void WriteCompletions(Command& root, const std::vector<std::string>& args, bool with_descriptions, std::ostream& out) {
    std::vector<std::string> words(args.begin(), args.empty() ? args.end() : args.end() - 1);
    Completion comp = complete_words(root, words, args.empty() ? std::string() : args.back());
    for (std::string c : comp.candidates) {
        if (!with_descriptions) {
            c = c.substr(0, c.find('\t'));
        }
        out << one_line(c) << "\n";
    }
    out << ":" << comp.directive << "\n";
}

}  // namespace cli
