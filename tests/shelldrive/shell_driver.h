#pragma once
// Drives the real shells through a program's completion script: each typed line is
// completed as the shell would at TAB, and what the shell offered is compared with
// what a test case expects (reported as GoogleTest failures).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace shelldrive {

// One typed line and what completing it must give.
struct Case {
    std::string line;  // what is typed before TAB
    // bash: the candidates, blank-separated; zsh: the edit buffer after TAB;
    // fish: the candidates one per line, each with its description after a TAB.
    std::string want;
};

// Where and how the shells run.
struct ShellSetup {
    std::filesystem::path dir;               // scratch directory for scripts, drivers and typed lines
    std::string program;                     // the command name the script completes
    std::map<std::string, std::string> env;  // laid over this process's environment for the shell
    int zsh_wait_rounds = 200;               // 50 ms rounds zsh gets at most to work through the keys
};

// Whether `shell` is found on this process's PATH.
bool have(const std::string& shell);

// Completes every line through the function `script` registers in bash, after the
// bash-completion package when it is installed and without it; expects each case's
// candidates and nothing on standard error, in both runs.
void expect_bash(const ShellSetup& setup, const std::string& script, const std::vector<Case>& cases);

// Types every line and a TAB into an interactive zsh with `script` on fpath and
// compinit loaded; expects each case's edit buffer after the TAB.
void expect_zsh(const ShellSetup& setup, const std::string& script, const std::vector<Case>& cases);

// Runs `complete -C` for every line in fish with `script` sourced; expects exactly
// each case's candidates and nothing on standard error.
void expect_fish(const ShellSetup& setup, const std::string& script, const std::vector<Case>& cases);

}  // namespace shelldrive
