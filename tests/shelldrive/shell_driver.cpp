#include "tests/shelldrive/shell_driver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"

namespace shelldrive {

namespace {

namespace fs = std::filesystem;

// Runs the completion function the script registered, as bash's programmable
// completion would, once per line, and prints the candidates of each on one line.
constexpr const char* k_bash_driver = R"SH(
[ -n "$WITH_BASH_COMPLETION" ] && source /usr/share/bash-completion/bash_completion
source "$SCRIPT"
fn=$(complete -p "$PROGRAM" | sed -n 's/.*-F \([^ ]*\).*/\1/p')
while IFS= read -r line; do
    COMP_LINE=$line
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<< "$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    "$fn" "$PROGRAM" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[*]}"
done < "$LINES_FILE"
)SH";

constexpr const char* k_bash_completion = "/usr/share/bash-completion/bash_completion";

// Types each line and a TAB into an interactive zsh on a pseudo-terminal, then a key
// bound to a widget that writes the edit buffer to a file: the buffer shows what
// completion inserted (a unique match plus a blank, or no blank when the program
// asked for none).
constexpr const char* k_zsh_driver = R"SH(
zmodload zsh/zpty || exit 2
dir=$1
rounds=$2
out=$dir/zsh.out
lines=("${(@f)$(<$dir/lines)}")
zpty z zsh -f -i
zpty -w z "PS1=''; PROMPT=''; RPROMPT=''; unsetopt beep"
zpty -w z "fpath=($dir \$fpath); autoload -U compinit; compinit -u -D"
zpty -w z "dumpbuf() { print -r -- \"\$BUFFER\" >> $out; BUFFER=''; }; zle -N dumpbuf; bindkey '^T' dumpbuf"
for line in "${lines[@]}"; do
    zpty -n -w z "$line"$'\t\x14'
done
# Bounded wait for the shell to work through the keys (not a timing check).
for (( i = 0; i < rounds; i++ )); do
    while zpty -r -t z chunk 2>/dev/null; do :; done
    [[ -f $out ]] && (( $(wc -l < $out) >= ${#lines} )) && break
    sleep 0.05
done
zpty -d z
cat $out
)SH";

// Completes each line with `complete -C` and ends its candidates with a line "==".
constexpr const char* k_fish_driver = R"SH(
source $argv[1]
while read -l line
    complete -C "$line"
    echo ==
end < $argv[2]
)SH";

std::string write(const ShellSetup& setup, const std::string& name, const std::string& text) {
    const fs::path path = setup.dir / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

std::string write_lines(const ShellSetup& setup, const std::vector<Case>& cases) {
    std::string text;
    for (const auto& c : cases) {
        text += c.line + "\n";
    }
    return write(setup, "lines", text);
}

// The shell is looked up on the PATH the shell itself gets.
e2e::ProcResult run_shell(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> full = {"/bin/sh", "-c", "exec \"$@\"", "sh"};
    full.insert(full.end(), argv.begin(), argv.end());
    return e2e::RunProcess(full, env);
}

void expect_per_line(const std::string& output, const std::vector<Case>& cases) {
    std::istringstream in(output);
    std::string got;
    for (const auto& c : cases) {
        ASSERT_TRUE(std::getline(in, got)) << "no answer for: " << c.line << "; output:\n" << output;
        EXPECT_EQ(got, c.want) << "typed: " << c.line;
    }
}

}  // namespace

bool have(const std::string& shell) {
    return e2e::RunProcess({"/bin/sh", "-c", "command -v \"$0\"", shell}, {}).status == 0;
}

void expect_bash(const ShellSetup& setup, const std::string& script, const std::vector<Case>& cases) {
    std::map<std::string, std::string> env = setup.env;
    env["PROGRAM"] = setup.program;
    env["SCRIPT"] = write(setup, setup.program + ".bash", script);
    env["LINES_FILE"] = write_lines(setup, cases);
    const std::string driver = write(setup, "driver.bash", k_bash_driver);

    for (bool with_package : {true, false}) {
        if (with_package && !fs::exists(k_bash_completion)) {
            continue;
        }
        SCOPED_TRACE(with_package ? "with bash-completion" : "plain bash");
        env["WITH_BASH_COMPLETION"] = with_package ? "1" : "";
        const e2e::ProcResult r = run_shell({"bash", "--norc", "--noprofile", driver}, env);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        expect_per_line(r.out, cases);
    }
}

void expect_zsh(const ShellSetup& setup, const std::string& script, const std::vector<Case>& cases) {
    write(setup, "_" + setup.program, script);
    write_lines(setup, cases);
    // The driver appends to its output file, so a run never sees an earlier one's.
    std::error_code ec;
    fs::remove(setup.dir / "zsh.out", ec);
    const std::string driver = write(setup, "driver.zsh", k_zsh_driver);
    const e2e::ProcResult r =
        run_shell({"zsh", "-f", driver, setup.dir.string(), std::to_string(setup.zsh_wait_rounds)}, setup.env);
    EXPECT_EQ(r.err, "");
    expect_per_line(r.out, cases);
}

void expect_fish(const ShellSetup& setup, const std::string& script, const std::vector<Case>& cases) {
    const std::string script_file = write(setup, setup.program + ".fish", script);
    const std::string lines_file = write_lines(setup, cases);
    const std::string driver = write(setup, "driver.fish", k_fish_driver);
    const e2e::ProcResult r = run_shell({"fish", "--no-config", driver, script_file, lines_file}, setup.env);
    EXPECT_EQ(r.err, "");

    std::vector<std::string> blocks;
    std::string block;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        if (line == "==") {
            blocks.push_back(block);
            block.clear();
        } else {
            block += (block.empty() ? "" : "\n") + line;
        }
    }
    ASSERT_EQ(blocks.size(), cases.size()) << r.out;
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(blocks[i], cases[i].want) << "typed: " << cases[i].line;
    }
}

}  // namespace shelldrive
