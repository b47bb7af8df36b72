// The generated completion scripts, driven in the real shells against the
// clidemo program: a verb, a noun alias, a flag and values of a completion source.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.append(buf, n);
    }
    pclose(pipe);
    return out;
}

bool have(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// A scratch directory holding the scripts; clidemo is found through PATH, as the
// scripts call the program by the name typed on the line.
class ShellCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "clicomp-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        const fs::path demo = CLIDEMO_PATH;
        ASSERT_TRUE(fs::exists(demo)) << demo;
        std::string path = demo.parent_path().string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        setenv("PATH", path.c_str(), 1);
        setenv("HOME", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    // The script as the completion command prints it.
    std::string script(const std::string& shell) {
        std::string text = capture(std::string(CLIDEMO_PATH) + " completion " + shell + " 2>/dev/null");
        EXPECT_FALSE(text.empty()) << shell;
        return text;
    }
    fs::path m_dir;
};

constexpr const char* k_bash_driver = R"SH(
[ -n "$WITH_BASH_COMPLETION" ] && source /usr/share/bash-completion/bash_completion
source "$SCRIPT"
fn=$(complete -p clidemo | sed -n 's/.*-F \([^ ]*\).*/\1/p')
while IFS= read -r line; do
    COMP_LINE=$line
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<< "$COMP_LINE"
    [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMPREPLY=()
    "$fn" clidemo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf '%s\n' "${COMPREPLY[*]}"
done < "$LINES_FILE"
)SH";

struct Case {
    std::string line;
    std::string want;
};

std::string joined_lines(const std::vector<Case>& cases) {
    std::string out;
    for (const auto& c : cases) {
        out += c.line + "\n";
    }
    return out;
}

void expect_per_line(const std::string& output, const std::vector<Case>& cases) {
    std::istringstream in(output);
    std::string got;
    for (const auto& c : cases) {
        ASSERT_TRUE(std::getline(in, got)) << "no answer for " << c.line << "; output:\n" << output;
        EXPECT_EQ(got, c.want) << c.line;
    }
}

TEST_F(ShellCompletion, Bash) {
    if (!have("bash")) {
        GTEST_SKIP() << "bash is not installed";
    }
    const std::vector<Case> cases = {
        {"clidemo li", "list"},
        {"clidemo ", "completion describe list"},
        {"clidemo ls p", "physical_drive"},
        {"clidemo ls pd", "pd"},
        {"clidemo list pd --fr", "--free"},
        {"clidemo list --format json p", "physical_drive"},
        {"clidemo list -d 3 v", "virtual_drive"},
        {"clidemo describe pd ", "alpha beta 10 11"},
        {"clidemo desc --daemon-port 1 pd a", "alpha"},
        {"clidemo describe pd alpha ", ""},
        {"clidemo completion ", "bash zsh fish"},
        {"clidemo list PD ", ""},
    };
    write_file(m_dir / "clidemo.bash", script("bash"));
    write_file(m_dir / "driver.bash", k_bash_driver);
    write_file(m_dir / "lines", joined_lines(cases));
    const std::string env = "SCRIPT=" + (m_dir / "clidemo.bash").string() + " LINES_FILE=" + (m_dir / "lines").string();
    const std::string driver = " bash --norc --noprofile " + (m_dir / "driver.bash").string() + " 2>&1";

    if (fs::exists("/usr/share/bash-completion/bash_completion")) {
        SCOPED_TRACE("with bash-completion");
        expect_per_line(capture("WITH_BASH_COMPLETION=1 " + env + driver), cases);
    }
    SCOPED_TRACE("plain bash");
    expect_per_line(capture(env + driver), cases);
}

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
# Wait for the shell to work through the keys (bounded, not a timing check).
for i in {1..200}; do
    while zpty -r -t z chunk 2>/dev/null; do :; done
    [[ -f $out ]] && (( $(wc -l < $out) >= ${#lines} )) && break
    sleep 0.05
done
zpty -d z
cat $out
)SH";

TEST_F(ShellCompletion, ZshWithCompinitFromFpath) {
    if (!have("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    // Each line gets a TAB; the buffer after it shows what zsh inserted (a unique
    // match plus a space, or none for the no-space directive).
    const std::vector<Case> cases = {
        {"clidemo li", "clidemo list "},
        {"clidemo ls p", "clidemo ls physical_drive "},
        {"clidemo ls pd", "clidemo ls pd "},
        {"clidemo list pd --fr", "clidemo list pd --free "},
        {"clidemo list -d 3 v", "clidemo list -d 3 virtual_drive "},
        {"clidemo describe pd a", "clidemo describe pd alpha"},
        {"clidemo desc --daemon-port 1 pd b", "clidemo desc --daemon-port 1 pd beta"},
        {"clidemo completion z", "clidemo completion zsh "},
        {"clidemo desc p", "clidemo desc physical_drive "},
    };
    write_file(m_dir / "_clidemo", script("zsh"));
    write_file(m_dir / "driver.zsh", k_zsh_driver);
    write_file(m_dir / "lines", joined_lines(cases));
    expect_per_line(capture("zsh -f " + (m_dir / "driver.zsh").string() + " " + m_dir.string() + " 2>&1"), cases);
}

TEST_F(ShellCompletion, FishWithDescriptions) {
    if (!have("fish")) {
        GTEST_SKIP() << "fish is not installed";
    }
    const std::vector<Case> cases = {
        {"clidemo li", "list\tList RAID component"},
        {"clidemo ls p", "physical_drive\tList physical drives"},
        {"clidemo ls pd", "pd\tList physical drives"},
        {"clidemo list pd --fr", "--free\tList only free drives"},
        {"clidemo list -d 3 v", "virtual_drive\tList virtual drives"},
        {"clidemo describe pd a", "alpha\tfirst drive"},
        {"clidemo desc --daemon-port 1 pd b", "beta\tsecond drive"},
        {"clidemo completion z", "zsh"},
        {"clidemo desc p", "physical_drive\tDescribe a drive's $(state) \"now\""},
    };
    write_file(m_dir / "clidemo.fish", script("fish"));
    std::string program = "source " + (m_dir / "clidemo.fish").string() + "\n";
    for (const auto& c : cases) {
        program += "complete -C '" + c.line + "'\n";
    }
    write_file(m_dir / "driver.fish", program);
    expect_per_line(capture("fish --no-config " + (m_dir / "driver.fish").string() + " 2>&1"), cases);

    // Several values: all of them, each with its description when it has one.
    write_file(m_dir / "many.fish",
               "source " + (m_dir / "clidemo.fish").string() + "\ncomplete -C 'clidemo describe pd '\n");
    std::string many = capture("fish --no-config " + (m_dir / "many.fish").string() + " 2>&1");
    EXPECT_EQ(many, "10\n11\nalpha\tfirst drive\nbeta\tsecond drive\n");
}

// A program that refuses the completion request (answering with a text of its
// own) must not have that text offered as candidates; the tree still completes.
TEST_F(ShellCompletion, RefusedCompletionRequestOffersNothing) {
    const fs::path bin = m_dir / "bin";
    fs::create_directories(bin);
    write_file(bin / "clidemo",
               "#!/bin/sh\n"
               "case \"$1\" in __complete*) echo \"Unknown command $1\"; exit 0 ;; esac\n"
               "exec " +
                   std::string(CLIDEMO_PATH) + " \"$@\"\n");
    fs::permissions(bin / "clidemo", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

    if (have("bash")) {
        const std::vector<Case> cases = {
            {"clidemo describe pd ", ""},
            {"clidemo describe p", "physical_drive"},
        };
        write_file(m_dir / "clidemo.bash", script("bash"));
        write_file(m_dir / "driver.bash", k_bash_driver);
        write_file(m_dir / "lines", joined_lines(cases));
        expect_per_line(
            capture("SCRIPT=" + (m_dir / "clidemo.bash").string() + " LINES_FILE=" + (m_dir / "lines").string() +
                    " bash --norc --noprofile " + (m_dir / "driver.bash").string() + " 2>&1"),
            cases);
    }
    if (have("fish")) {
        write_file(m_dir / "clidemo.fish", script("fish"));
        write_file(m_dir / "refused.fish",
                   "source " + (m_dir / "clidemo.fish").string() + "\ncomplete -C 'clidemo describe pd '\necho end\n");
        EXPECT_EQ(capture("fish --no-config " + (m_dir / "refused.fish").string() + " 2>&1"), "end\n");
    }
}

}  // namespace
