/*
 * Produces the bash completion script for a command tree. The per-command data and the shared word
 * walk come from PosixScriptCore; the bash-only part follows. That part walks the words before the
 * cursor, then offers matching flags, child names (aliases only when no name matches) or fixed
 * argument values. It runs the program with __completeNoDesc only when nothing matched and the
 * reached command is dynamic. The closing `complete -o default` line registers the entry function,
 * and directive bits returned by the program can drop the file fallback or the trailing space.
 */
#include <ostream>

#include "internal/cli/completion.h"
#include "internal/cli/completion_model.h"

namespace cli {

namespace {

// The program is run directly with the words as separate arguments: nothing the
// user typed is ever evaluated by the shell.
constexpr std::string_view k_bash_main = R"SH(
# Asks the program for argument values: $1 program as typed, $2 the word being
# completed, then the words before it. Fills __@P@_reply and __@P@_directive.
__@P@_request() {
    local prog=$1 cur=$2 out last line re='^:[0-9]+$'
    shift 2
    [[ $prog == "~/"* ]] && prog="$HOME/${prog#\~/}"
    __@P@_reply=()
    __@P@_directive=1
    out=$("$prog" __completeNoDesc "$@" "$cur" 2>/dev/null) || return 0
    last=${out##*$'\n'}
    [[ $last =~ $re ]] || return 0
    __@P@_directive=${last#:}
    if [[ $out == *$'\n'* ]]; then
        out=${out%$'\n'*}
    else
        out=''
    fi
    while IFS= read -r line; do
        [[ -n $line && $line == "$cur"* ]] && __@P@_reply+=("$line")
    done <<< "$out"
}

__start_@P@() {
    local cur prev words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n =: cur prev words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    COMPREPLY=()
    local -a before=("${words[@]:1:cword-1}") cands=()
    local x nofile=0 nospace=0
    __@P@_walk "${before[@]}"
    if (( __@P@_expect == 1 )); then
        return 0
    fi
    if (( ! __@P@_dashdash )) && [[ $cur == -* ]]; then
        [[ $cur == *=* ]] && return 0
        for x in "${__@P@_flags[@]}"; do
            [[ $x == "$cur"* ]] && cands+=("$x")
        done
        nofile=1
    else
        if (( __@P@_nargs == 0 )); then
            for x in "${__@P@_cmds[@]}"; do
                [[ $x == "$cur"* ]] && cands+=("$x")
            done
            if (( ${#cands[@]} == 0 )); then
                for x in "${__@P@_aliases[@]}"; do
                    [[ $x == "$cur"* ]] && cands+=("$x")
                done
            fi
            (( ${#__@P@_cmds[@]} )) && nofile=1
            for x in "${__@P@_vargs[@]}"; do
                [[ $x == "$cur"* ]] && cands+=("$x") && nofile=1
            done
        fi
        if (( ${#cands[@]} == 0 && __@P@_dynamic )); then
            __@P@_request "${words[0]}" "$cur" "${before[@]}"
            cands=("${__@P@_reply[@]}")
            (( __@P@_directive & 1 )) && cands=() && nofile=1
            (( __@P@_directive & 2 )) && nospace=1
            (( __@P@_directive & 4 )) && nofile=1
        fi
    fi
    COMPREPLY=("${cands[@]}")
    if (( nospace )); then
        compopt -o nospace 2>/dev/null
    fi
    if (( nofile )); then
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F __start_@P@ @NAME@
)SH";

}  // namespace

void GenBashCompletion(Command& root, std::ostream& out) {
    const std::string name = root.name();
    // Function and variable names use this sanitised form, while the real name, single-quoted,
    // goes where the script names the command itself: for my-tool, `complete` gets 'my-tool' but
    // the functions are named like __my_tool_walk.
    const std::string ident = ScriptIdentifier(name);
    out << "# bash completion for " << name << " -*- shell-script -*-\n\n";
    // The data and walk functions must come first because the bash part written next calls
    // __<ident>_walk and reads the arrays that __<ident>_node fills.
    out << PosixScriptCore(BuildScriptNodes(root), ident);
    out << ExpandScript(k_bash_main, ident, ShQuote(name));
    out << "\n# ex: ts=4 sw=4 et filetype=sh\n";
}

}  // namespace cli
