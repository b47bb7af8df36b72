/*
 * Generates the zsh completion script for the root command. The `#compdef` header comes first,
 * then a comment line, then the shared POSIX core built from the command tree, then the zsh
 * completion function. That function calls `__@P@_walk` on the words before the cursor and reads
 * the `__@P@_*` arrays and flags that the core defines. Depending on what it finds, it offers a
 * file, a flag, a subcommand or alias, a listed value, or values the program itself returns
 * through `__complete`.
 */
#include <ostream>

#include "internal/cli/completion.h"
#include "internal/cli/completion_model.h"

namespace cli {

namespace {

// This must be the first line of the script so that zsh's autoloader can bind the file to the
// program by its `#compdef` tag. The `compdef` line binds the function when the script is sourced
// instead.
constexpr std::string_view k_zsh_head = R"SH(#compdef @NAME@
compdef _@P@ @NAME@

)SH";

// As for bash, the program is run directly; nothing typed is evaluated.
constexpr std::string_view k_zsh_main = R"SH(
# Asks the program for argument values: $1 program as typed, $2 the word being
# completed, then the words before it. Fills __@P@_reply ("value\tdescription")
# and __@P@_directive.
__@P@_request() {
    local prog=$1 cur=$2 out last re='^:[0-9]+$'
    shift 2
    prog=${prog/#\~/$HOME}
    __@P@_reply=()
    __@P@_directive=1
    out=$("$prog" __complete "$@" "$cur" 2>/dev/null) || return 0
    local -a lines
    lines=("${(@f)out}")
    (( ${#lines} )) || return 0
    last=${lines[-1]}
    [[ $last =~ $re ]] || return 0
    __@P@_directive=${last#:}
    __@P@_reply=("${(@)lines[1,-2]}")
}

_@P@() {
    local cur=${words[CURRENT]} x i
    local -a before specs
    before=("${(@)words[2,CURRENT-1]}")
    __@P@_walk "${(@)before}"
    if (( __@P@_expect == 1 )); then
        _files
        return
    fi
    if (( ! __@P@_dashdash )) && [[ $cur == -* ]]; then
        [[ $cur == *=* ]] && return 1
        for (( i = 1; i <= ${#__@P@_flags}; i++ )); do
            specs+=("${__@P@_flags[i]//:/\\:}:${__@P@_fdescs[i]}")
        done
        _describe -t flags 'flag' specs
        return
    fi
    if (( __@P@_nargs == 0 )); then
        for (( i = 1; i <= ${#__@P@_cmds}; i++ )); do
            [[ ${__@P@_cmds[i]} == "$cur"* ]] && specs+=("${__@P@_cmds[i]//:/\\:}:${__@P@_cdescs[i]}")
        done
        if (( ${#specs} == 0 )); then
            for (( i = 1; i <= ${#__@P@_aliases}; i++ )); do
                [[ ${__@P@_aliases[i]} == "$cur"* ]] && specs+=("${__@P@_aliases[i]//:/\\:}:${__@P@_adescs[i]}")
            done
        fi
        for x in "${__@P@_vargs[@]}"; do
            [[ $x == "$cur"* ]] && specs+=("${x//:/\\:}")
        done
        if (( ${#specs} )); then
            _describe -t commands 'command' specs
            return
        fi
        (( ${#__@P@_cmds} )) && return 1
    fi
    if (( __@P@_dynamic )); then
        __@P@_request "${words[1]}" "$cur" "${(@)before}"
        (( __@P@_directive & 1 )) && return 1
        for x in "${__@P@_reply[@]}"; do
            [[ ${x%%$'\t'*} == "$cur"* ]] || continue
            if [[ $x == *$'\t'* ]]; then
                specs+=("${${x%%$'\t'*}//:/\\:}:${x#*$'\t'}")
            else
                specs+=("${x//:/\\:}")
            fi
        done
        if (( ${#specs} )); then
            if (( __@P@_directive & 2 )); then
                _describe -t values 'value' specs -S ''
            else
                _describe -t values 'value' specs
            fi
            return
        fi
        (( __@P@_directive & 4 )) && return 1
    fi
    _files
}

# Run at once when autoloaded from fpath; only define when sourced.
if [ "$funcstack[1]" = "_@P@" ]; then
    _@P@ "$@"
fi
)SH";

}  // namespace

// The order of the writes matters. The head must lead, and the core's `__@P@_walk` and data arrays
// must exist before the `_@P@` defined in `k_zsh_main` runs and uses them.
void GenZshCompletion(Command& root, std::ostream& out) {
    const std::string name = root.name();
    // The program name may contain characters that cannot appear in a shell function name. This
    // identifier fills the `@P@` placeholders, while the name itself fills `@NAME@`.
    const std::string ident = ScriptIdentifier(name);
    out << ExpandScript(k_zsh_head, ident, name);
    out << "# zsh completion for " << name << "\n\n";
    out << PosixScriptCore(BuildScriptNodes(root), ident);
    out << ExpandScript(k_zsh_main, ident, name);
}

}  // namespace cli
