// The completion scripts verorize prints, driven in real bash, zsh and fish: verbs,
// noun names and aliases and flags come from the script, argument values from the
// running daemon through the completion protocol.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"
#include "tests/e2e_shell/shell_util.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Have(const std::string& program) { return RunProcess({"/bin/sh", "-c", "command -v " + program}, {}).status == 0; }

void WriteExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_all);
}

struct Case {
    std::string line;  // what is typed before TAB
    std::string want;  // what the shell offers (or its line after TAB, for zsh)
};

std::string JoinedLines(const std::vector<Case>& cases) {
    std::string out;
    for (const auto& c : cases) {
        out += c.line + "\n";
    }
    return out;
}

// A daemon with four NVMe drives of which three are PDs 0-2, and a `verorize` on
// PATH as the scripts expect: it runs the built tool in the sandbox and, for
// completion requests, adds the daemon's port unless the line already names one.
class ShellCompletion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        std::string inventory = s_sandbox->WriteFile("inventory.json", ControllerInventory(4));
        s_daemon = new Daemon(*s_sandbox, {"--inventory", inventory});
        if (!s_daemon->ready()) {
            return;
        }
        const std::string port = std::to_string(s_daemon->port());
        s_created = RunVerorize(
            *s_sandbox, {"create", "pd", "/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "--quiet", "--daemon-port", port});

        fs::create_directories(bin_dir());
        std::string wrapper = "#!/bin/bash\n";
        for (const auto& [k, v] : s_sandbox->env()) {
            wrapper += fmt::format("export {}='{}'\n", k, v);
        }
        wrapper += fmt::format(
            "if [[ $1 == __complete* && \" $* \" != *' --daemon-port '* ]]; then\n"
            "    set -- \"${{@:1:$#-1}}\" --daemon-port {} \"${{@: -1}}\"\n"
            "fi\n"
            "exec '{}' \"$@\"\n",
            port, VerorizePath());
        WriteExecutable(bin_dir() / "verorize", wrapper);
    }
    static void TearDownTestSuite() {
        delete s_daemon;
        delete s_sandbox;
    }
    void SetUp() override {
        ASSERT_TRUE(s_daemon->ready());
        ASSERT_EQ(s_created.status, 0) << s_created.err;
        // The daemon's own view, which the scripts must pass on.
        ASSERT_EQ(zqapi::GetExistPDIDs(s_daemon->port()), (std::vector<std::string>{"0", "1", "2"}));
        ASSERT_EQ(zqapi::GetAvailableNVMes(s_daemon->port()), (std::vector<std::string>{"/dev/nvme3"}));
        m_dir = s_sandbox->root() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir);
    }

    static fs::path bin_dir() { return s_sandbox->root() / "bin"; }

    // The environment of a shell: the wrapper first on PATH, an empty home.
    std::map<std::string, std::string> ShellEnv() const {
        const char* path = std::getenv("PATH");
        return {{"PATH", bin_dir().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                {"HOME", m_dir.string()},
                {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                {"XDG_DATA_HOME", (m_dir / "data").string()},
                {"TERM", "dumb"}};
    }

    // The script as `verorize completion <shell>` prints it.
    std::string Script(const std::string& shell) {
        ProcResult r = RunVerorize(*s_sandbox, {"completion", shell});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.out.empty()) << shell;
        return r.out;
    }

    std::string Write(const std::string& name, const std::string& text) {
        std::ofstream(m_dir / name, std::ios::binary) << text;
        return (m_dir / name).string();
    }

    static void ExpectPerLine(const std::string& output, const std::vector<Case>& cases) {
        std::vector<std::string> got = Lines(output);
        ASSERT_GE(got.size(), cases.size()) << output;
        for (size_t i = 0; i < cases.size(); ++i) {
            EXPECT_EQ(got[i], cases[i].want) << "typed: " << cases[i].line;
        }
    }

    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
    static ProcResult s_created;
    fs::path m_dir;
};
Sandbox* ShellCompletion::s_sandbox = nullptr;
Daemon* ShellCompletion::s_daemon = nullptr;
ProcResult ShellCompletion::s_created;

// Runs the completion function the script registered, as bash's programmable
// completion would, once per line, and prints the candidates of each on one line.
constexpr const char* k_bash_driver = R"SH(
[ -n "$WITH_BASH_COMPLETION" ] && source /usr/share/bash-completion/bash_completion
source "$SCRIPT"
fn=$(complete -p verorize | sed -n 's/.*-F \([^ ]*\).*/\1/p')
while IFS= read -r line; do
    COMP_LINE=$line
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<< "$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    "$fn" verorize "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[*]}"
done < "$LINES_FILE"
)SH";

// The verbs under "Available Commands:" in the root help, blank-separated.
std::string VisibleVerbs() {
    Sandbox sandbox;
    std::string help = RunVerorize(sandbox, {}).out;
    std::string verbs;
    bool inside = false;
    for (const std::string& line : Lines(help)) {
        if (line == "Available Commands:") {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            std::string name = line.substr(2, line.find(' ', 2) - 2);
            verbs += (verbs.empty() ? "" : " ") + name;
        }
    }
    return verbs;
}

TEST_F(ShellCompletion, Bash) {
    if (!Have("bash")) {
        GTEST_SKIP() << "bash is not installed";
    }
    const std::string port = std::to_string(s_daemon->port());
    const std::vector<Case> cases = {
        {"verorize li", "list"},
        // Every verb the help lists (the list itself is checked with the help).
        {"verorize ", VisibleVerbs()},
        {"verorize te", ""},  // the hidden test command is not offered
        {"verorize list p", "physical_drive"},
        {"verorize ls pd", "pd"},
        {"verorize list pd --fr", "--free"},
        {"verorize completion ", "bash zsh fish"},
        // Values asked from the daemon.
        {"verorize delete pd ", "0 1 2"},
        {"verorize del physical_drive 0 2 ", "1"},
        {"verorize delete pd 1", "1"},
        {"verorize edit pd ", "0 1 2"},
        {"verorize create pd /dev/nv", "/dev/nvme3"},
        {"verorize create pd ", "/dev/nvme3"},
        // The port as the user types it on the line.
        {"verorize delete pd --daemon-port " + port + " ", "0 1 2"},
        {"verorize list PD ", ""},
    };
    ASSERT_EQ(cases[1].want.rfind("completion create delete describe", 0), 0u) << cases[1].want;
    const std::string script = Write("verorize.bash", Script("bash"));
    const std::string driver = Write("driver.bash", k_bash_driver);
    const std::string lines = Write("lines", JoinedLines(cases));
    std::map<std::string, std::string> env = ShellEnv();
    env["SCRIPT"] = script;
    env["LINES_FILE"] = lines;

    if (fs::exists("/usr/share/bash-completion/bash_completion")) {
        SCOPED_TRACE("with bash-completion");
        env["WITH_BASH_COMPLETION"] = "1";
        ProcResult r = RunProcess({"/bin/bash", "--norc", "--noprofile", driver}, env);
        EXPECT_EQ(r.err, "");
        ExpectPerLine(r.out, cases);
        env.erase("WITH_BASH_COMPLETION");
    }
    SCOPED_TRACE("plain bash");
    ProcResult r = RunProcess({"/bin/bash", "--norc", "--noprofile", driver}, env);
    EXPECT_EQ(r.err, "");
    ExpectPerLine(r.out, cases);
}

// Types each line and a TAB into an interactive zsh on a pseudo-terminal, then a key
// bound to a widget that writes the edit buffer to a file: the buffer shows what
// completion inserted (a unique match plus a blank, or no blank when the program
// asked for none).
constexpr const char* k_zsh_driver = R"SH(
zmodload zsh/zpty || exit 2
dir=$1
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
for i in {1..600}; do
    while zpty -r -t z chunk 2>/dev/null; do :; done
    [[ -f $out ]] && (( $(wc -l < $out) >= ${#lines} )) && break
    sleep 0.05
done
zpty -d z
cat $out
)SH";

TEST_F(ShellCompletion, Zsh) {
    if (!Have("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    const std::vector<Case> cases = {
        {"verorize li", "verorize list "},
        {"verorize list p", "verorize list physical_drive "},
        {"verorize ls pd", "verorize ls pd "},
        {"verorize list pd --fr", "verorize list pd --free "},
        // The last PD left: no blank after it, more IDs may follow.
        {"verorize delete pd 0 1 ", "verorize delete pd 0 1 2"},
        {"verorize create pd /dev/nv", "verorize create pd /dev/nvme3"},
    };
    Write("_verorize", Script("zsh"));
    Write("lines", JoinedLines(cases));
    const std::string driver = Write("driver.zsh", k_zsh_driver);
    ProcResult r = RunProcess({"/bin/sh", "-c", "exec zsh -f \"$0\" \"$1\"", driver, m_dir.string()}, ShellEnv());
    ExpectPerLine(r.out, cases);
}

TEST_F(ShellCompletion, Fish) {
    if (!Have("fish")) {
        GTEST_SKIP() << "fish is not installed";
    }
    // Each case prints its candidates (one per line, with descriptions) and a "==".
    const std::vector<Case> cases = {
        {"verorize li", "list\tList RAID component"},
        {"verorize list p", "physical_drive\tList physical drives"},
        {"verorize ls pd", "pd\tList physical drives"},
        {"verorize list pd --fr", "--free\tList unused PDs"},
        {"verorize completion z", "zsh"},
        {"verorize delete pd ", "0\n1\n2"},
        {"verorize delete pd 1 ", "0\n2"},
        {"verorize edit pd 2", "2"},
        {"verorize create pd /dev/nv", "/dev/nvme3"},
    };
    std::string program = "source " + Write("verorize.fish", Script("fish")) + "\n";
    for (const auto& c : cases) {
        program += "complete -C '" + c.line + "'\necho ==\n";
    }
    const std::string driver = Write("driver.fish", program);
    ProcResult r = RunProcess({"/bin/sh", "-c", "exec fish --no-config \"$0\"", driver}, ShellEnv());
    EXPECT_EQ(r.err, "");
    std::vector<std::string> blocks;
    std::string block;
    for (const std::string& line : Lines(r.out)) {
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

}  // namespace
}  // namespace e2e
