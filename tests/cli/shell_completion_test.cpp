// The generated completion scripts, driven in the real shells against the
// clidemo program: a verb, a noun alias, a flag and values of a completion source.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/shelldrive/shell_driver.h"

namespace {

namespace fs = std::filesystem;

using shelldrive::Case;

// A scratch directory holding the scripts; clidemo is found through PATH, as the
// scripts call the program by the name typed on the line.
class ShellCompletion : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "clicomp-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_setup.dir = tmpl;
        m_setup.program = "clidemo";
        const fs::path demo = CLIDEMO_PATH;
        ASSERT_TRUE(fs::exists(demo)) << demo;
        const char* path = std::getenv("PATH");
        m_setup.env = {{"PATH", demo.parent_path().string() + ":" + (path != nullptr ? path : "")},
                       {"HOME", m_setup.dir.string()},
                       {"XDG_CONFIG_HOME", (m_setup.dir / "config").string()},
                       {"XDG_DATA_HOME", (m_setup.dir / "data").string()}};
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_setup.dir, ec);
    }
    // The script as the completion command prints it.
    static std::string script(const std::string& shell) {
        e2e::ProcResult r = e2e::RunProcess({CLIDEMO_PATH, "completion", shell}, {});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.out.empty()) << shell;
        return r.out;
    }
    shelldrive::ShellSetup m_setup;
};

TEST_F(ShellCompletion, Bash) {
    if (!shelldrive::have("bash")) {
        GTEST_SKIP() << "bash is not installed";
    }
    shelldrive::expect_bash(m_setup, script("bash"),
                            {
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
                            });
}

TEST_F(ShellCompletion, ZshWithCompinitFromFpath) {
    if (!shelldrive::have("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    // The buffer after TAB shows what zsh inserted: a unique match plus a space, or
    // none for the no-space directive.
    shelldrive::expect_zsh(m_setup, script("zsh"),
                           {
                               {"clidemo li", "clidemo list "},
                               {"clidemo ls p", "clidemo ls physical_drive "},
                               {"clidemo ls pd", "clidemo ls pd "},
                               {"clidemo list pd --fr", "clidemo list pd --free "},
                               {"clidemo list -d 3 v", "clidemo list -d 3 virtual_drive "},
                               {"clidemo describe pd a", "clidemo describe pd alpha"},
                               {"clidemo desc --daemon-port 1 pd b", "clidemo desc --daemon-port 1 pd beta"},
                               {"clidemo completion z", "clidemo completion zsh "},
                               {"clidemo desc p", "clidemo desc physical_drive "},
                           });
}

TEST_F(ShellCompletion, FishWithDescriptions) {
    if (!shelldrive::have("fish")) {
        GTEST_SKIP() << "fish is not installed";
    }
    shelldrive::expect_fish(m_setup, script("fish"),
                            {
                                {"clidemo li", "list\tList RAID component"},
                                {"clidemo ls p", "physical_drive\tList physical drives"},
                                {"clidemo ls pd", "pd\tList physical drives"},
                                {"clidemo list pd --fr", "--free\tList only free drives"},
                                {"clidemo list -d 3 v", "virtual_drive\tList virtual drives"},
                                {"clidemo describe pd a", "alpha\tfirst drive"},
                                {"clidemo desc --daemon-port 1 pd b", "beta\tsecond drive"},
                                {"clidemo completion z", "zsh"},
                                {"clidemo desc p", "physical_drive\tDescribe a drive's $(state) \"now\""},
                                // Several values: all of them, each with its description when it has one.
                                {"clidemo describe pd ", "10\n11\nalpha\tfirst drive\nbeta\tsecond drive"},
                            });
}

// A program that refuses the completion request (answering with a text of its
// own) must not have that text offered as candidates; the tree still completes.
TEST_F(ShellCompletion, RefusedCompletionRequestOffersNothing) {
    const fs::path bin = m_setup.dir / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "clidemo", std::ios::binary)
        << "#!/bin/sh\n"
           "case \"$1\" in __complete*) echo \"Unknown command $1\"; exit 0 ;; esac\n"
           "exec " +
               std::string(CLIDEMO_PATH) + " \"$@\"\n";
    fs::permissions(bin / "clidemo", fs::perms::owner_all);
    m_setup.env["PATH"] = bin.string() + ":" + m_setup.env["PATH"];

    if (shelldrive::have("bash")) {
        shelldrive::expect_bash(m_setup, script("bash"),
                                {
                                    {"clidemo describe pd ", ""},
                                    {"clidemo describe p", "physical_drive"},
                                });
    }
    if (shelldrive::have("fish")) {
        shelldrive::expect_fish(m_setup, script("fish"), {{"clidemo describe pd ", ""}});
    }
}

}  // namespace
