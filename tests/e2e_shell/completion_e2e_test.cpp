// The completion scripts verorize prints, driven in real bash, zsh and fish: verbs,
// noun names and aliases and flags come from the script, argument values from the
// running daemon through the completion protocol.

#include <fmt/core.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cmd/verorize/documented_tree.h"
#include "internal/cli/completion.h"
#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"
#include "tests/e2e_shell/shell_util.h"
#include "tests/shelldrive/shell_driver.h"
#include "zorqaapi_public_service.grpc.pb.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

using shelldrive::Case;

void WriteExecutable(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, fs::perms::owner_all);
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

    // The shells run with the wrapper first on PATH and an empty home, and zsh gets
    // longer than for a plain program: each TAB asks the tool, which may ask the daemon.
    shelldrive::ShellSetup Setup() const {
        const char* path = std::getenv("PATH");
        return {.dir = m_dir,
                .program = "verorize",
                .env = {{"PATH", bin_dir().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
                        {"HOME", m_dir.string()},
                        {"XDG_CONFIG_HOME", (m_dir / "config").string()},
                        {"XDG_DATA_HOME", (m_dir / "data").string()},
                        {"TERM", "dumb"}},
                .zsh_wait_rounds = 600};
    }

    // The script as `verorize completion <shell>` prints it.
    std::string Script(const std::string& shell) {
        ProcResult r = RunVerorize(*s_sandbox, {"completion", shell});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(r.out.empty()) << shell;
        return r.out;
    }

    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
    static ProcResult s_created;
    fs::path m_dir;
};
Sandbox* ShellCompletion::s_sandbox = nullptr;
Daemon* ShellCompletion::s_daemon = nullptr;
ProcResult ShellCompletion::s_created;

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
    if (!shelldrive::have("bash")) {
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
    shelldrive::expect_bash(Setup(), Script("bash"), cases);
}

TEST_F(ShellCompletion, Zsh) {
    if (!shelldrive::have("zsh")) {
        GTEST_SKIP() << "zsh is not installed";
    }
    shelldrive::expect_zsh(Setup(), Script("zsh"),
                           {
                               {"verorize li", "verorize list "},
                               {"verorize list p", "verorize list physical_drive "},
                               {"verorize ls pd", "verorize ls pd "},
                               {"verorize list pd --fr", "verorize list pd --free "},
                               // The last PD left: no blank after it, more IDs may follow.
                               {"verorize delete pd 0 1 ", "verorize delete pd 0 1 2"},
                               {"verorize create pd /dev/nv", "verorize create pd /dev/nvme3"},
                           });
}

TEST_F(ShellCompletion, Fish) {
    if (!shelldrive::have("fish")) {
        GTEST_SKIP() << "fish is not installed";
    }
    // Candidates one per line, with their descriptions.
    shelldrive::expect_fish(Setup(), Script("fish"),
                            {
                                {"verorize li", "list\tList RAID component"},
                                {"verorize list p", "physical_drive\tList physical drives"},
                                {"verorize ls pd", "pd\tList physical drives"},
                                {"verorize list pd --fr", "--free\tList unused PDs"},
                                {"verorize completion z", "zsh"},
                                {"verorize delete pd ", "0\n1\n2"},
                                {"verorize delete pd 1 ", "0\n2"},
                                {"verorize edit pd 2", "2"},
                                {"verorize create pd /dev/nv", "/dev/nvme3"},
                            });
}

// A daemon stand-in that takes every look-up and never answers it: each call
// waits until the caller gives up.
class StalledLookups final : public zqapi::ZorqaAPIPublic::Service {
public:
    grpc::Status PhysicalDriveListID(grpc::ServerContext* context, const zqapi::PhysicalDriveListIDRequest*,
                                     zqapi::PhysicalDriveListIDReply*) override {
        return Stall(context);
    }
    grpc::Status NVMeDriveListPath(grpc::ServerContext* context, const zqapi::NVMeDriveListPathRequest*,
                                   zqapi::NVMeDriveListPathReply*) override {
        return Stall(context);
    }

private:
    static grpc::Status Stall(grpc::ServerContext* context) {
        while (!context->IsCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return grpc::Status::CANCELLED;
    }
};

// The program prints scripts the build wrote ahead of time; they must be byte for
// byte what its own tree generates now, for every shell (a stale or mangled copy
// would offer commands that no longer exist).
TEST(CompletionScripts, ProgramPrintsWhatItsTreeGenerates) {
    Sandbox sandbox;
    std::unique_ptr<verorize::DocumentedTree> tree = verorize::NewDocumentedTree();
    for (const std::string shell : {"bash", "zsh", "fish"}) {
        SCOPED_TRACE(shell);
        std::ostringstream want;
        ASSERT_TRUE(cli::GenCompletion(*tree->root, shell, want));
        ProcResult printed = RunVerorize(sandbox, {"completion", shell});
        EXPECT_EQ(printed.status, 0) << printed.err;
        EXPECT_EQ(printed.err, "");
        EXPECT_TRUE(printed.out == want.str()) << "the program's " << shell << " script differs from the tree's ("
                                               << printed.out.size() << " against " << want.str().size() << " bytes)";
    }
}

// A look-up has a shell waiting on it. A daemon that takes the call and never
// answers, or a port that is no port, gives no candidates within the look-up's own
// short deadlines, where a command's 300 s would hang the shell. The guard only
// ends a hung run; it measures nothing.
TEST(CompletionLookup, NothingAnsweringOffersNoCandidates) {
    Sandbox sandbox;
    StalledLookups service;
    int port_number = 0;
    grpc::ServerBuilder builder;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port_number);
    builder.RegisterService(&service);
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    ASSERT_NE(port_number, 0);
    const std::string port = std::to_string(port_number);
    const std::vector<std::vector<std::string>> lines = {
        {"__complete", "delete", "pd", "--daemon-port", port, ""},
        {"__completeNoDesc", "create", "pd", "--daemon-port=" + port, "/dev/"},
        {"__complete", "edit", "pd", "--daemon-port", port, ""},
        {"__complete", "delete", "pd", "--daemon-port=0", ""},
        {"__complete", "delete", "pd", "--daemon-port=abc", ""},
    };
    std::vector<std::function<ProcResult()>> jobs;
    for (const auto& line : lines) {
        jobs.push_back([&sandbox, &line] {
            std::vector<std::string> argv = {VerorizePath()};
            argv.insert(argv.end(), line.begin(), line.end());
            return RunProcess(argv, sandbox.env(), 30);
        });
    }
    std::vector<ProcResult> results = RunAll(jobs);
    server->Shutdown(std::chrono::system_clock::now() + std::chrono::milliseconds(100));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i][1] + " " + lines[i][2] + " " + lines[i][3]);
        EXPECT_EQ(results[i].status, 0);
        EXPECT_EQ(results[i].err, "");
        const std::vector<std::string> out = Lines(results[i].out);
        ASSERT_EQ(out.size(), 1u) << results[i].out;
        EXPECT_EQ(out[0].rfind(':', 0), 0u) << "only the directive: " << out[0];
    }
}

}  // namespace
}  // namespace e2e
