// The shared pre-run with a real daemon, without one, and with a listener that is
// not the daemon; and gRPC's own diagnostics kept off standard error.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e_shell/shell_util.h"

namespace e2e {
namespace {

// gRPC's diagnostics at full volume: the user's environment must not reach our stderr.
const std::map<std::string, std::string> k_grpc_noise = {{"GRPC_VERBOSITY", "DEBUG"}, {"GRPC_TRACE", "all"}};

struct CheckCase {
    std::vector<std::string> args;
    std::string out;  // exact; "<list help>" for the help of list
    std::string err;  // exact
    int status;
    std::map<std::string, std::string> env = {};
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << "verorize";
    for (const auto& a : c.args) {
        *os << ' ' << a;
    }
    if (!c.env.empty()) {
        *os << " (gRPC tracing on)";
    }
}

const std::string k_not_running = "ZORQA service is not running";

// ---------------------------------------------------------------------------
// Nothing (or the wrong thing) answers: each case waits out the dial, so the cases
// run side by side.

TEST(DaemonUnreachable, EveryCommandReportsTheServiceNotRunning) {
    Sandbox sandbox;
    const int stopped = FreePort();
    PlainListener stranger;
    ASSERT_NE(stranger.port(), 0);

    struct Row {
        int port;
        CheckCase c;
    };
    const std::vector<Row> rows = {
        {stopped, {{"list", "pd"}, "", "List physical drive failed: " + k_not_running + "\n", 9}},
        {stopped, {{"list", "pd"}, "", "List physical drive failed: " + k_not_running + "\n", 9, k_grpc_noise}},
        {stopped,
         {{"ls", "pd", "--format", "json"},
          FailureJson(9, k_not_running),
          "List physical drive failed: " + k_not_running + "\n",
          9}},
        // The daemon check comes before the format check and the argument check.
        {stopped, {{"list", "pd", "--format", "xml"}, "", "List physical drive failed: " + k_not_running + "\n", 9}},
        {stopped, {{"describe", "pd"}, "", "Describe physical drive failed: " + k_not_running + "\n", 9}},
        {stopped, {{"test"}, "", "Verorize test failed: " + k_not_running + "\n", 9}},
        // A TCP listener that never completes the handshake is not the daemon.
        {stranger.port(), {{"list", "pd"}, "", "List physical drive failed: " + k_not_running + "\n", 9}},
        {stranger.port(), {{"list", "nd"}, "", "List nvme drive failed: " + k_not_running + "\n", 9, k_grpc_noise}},
    };
    std::vector<std::function<ProcResult()>> jobs;
    for (const Row& row : rows) {
        jobs.push_back([&sandbox, &row] {
            std::vector<std::string> args = row.c.args;
            args.push_back("--daemon-port");
            args.push_back(std::to_string(row.port));
            return RunVerorize(sandbox, args, row.c.env);
        });
    }
    std::vector<ProcResult> results = RunAll(jobs);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(::testing::PrintToString(rows[i].c) + (rows[i].port == stopped ? " [stopped]" : " [stranger]"));
        EXPECT_EQ(results[i].out, rows[i].c.out);
        EXPECT_EQ(results[i].err, rows[i].c.err);
        EXPECT_EQ(results[i].status, rows[i].c.status);
    }
}

// ---------------------------------------------------------------------------
// One daemon for every row.

class DaemonUp : public ::testing::TestWithParam<CheckCase> {
protected:
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        s_daemon = new Daemon(*s_sandbox);
        s_list_help = RunVerorize(*s_sandbox, {"list", "--help"}).out;
    }
    static void TearDownTestSuite() {
        delete s_daemon;
        delete s_sandbox;
    }
    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
    static std::string s_list_help;
};
Sandbox* DaemonUp::s_sandbox = nullptr;
Daemon* DaemonUp::s_daemon = nullptr;
std::string DaemonUp::s_list_help;

TEST_P(DaemonUp, OutputAndExitStatus) {
    ASSERT_TRUE(s_daemon->ready());
    const CheckCase& c = GetParam();
    std::vector<std::string> args = c.args;
    args.push_back("--daemon-port");
    args.push_back(std::to_string(s_daemon->port()));
    ProcResult r = RunVerorize(*s_sandbox, args, c.env);
    EXPECT_EQ(r.out, c.out == "<list help>" ? s_list_help : c.out);
    // "<usage>": the usage of the command the first two words name; "<verb usage>":
    // that of the first word.
    std::string err = c.err;
    const std::pair<std::string, size_t> marks[] = {{"<usage>", 2}, {"<verb usage>", 1}};
    for (const auto& [mark, words] : marks) {
        if (err.size() > mark.size() && err.compare(err.size() - mark.size(), mark.size(), mark) == 0) {
            std::vector<std::string> help(c.args.begin(), c.args.begin() + static_cast<std::ptrdiff_t>(words));
            help.push_back("--help");
            err = err.substr(0, err.size() - mark.size()) + UsageSection(RunVerorize(*s_sandbox, help).out);
        }
    }
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.status, c.status);
}

const std::string k_pd_listed = "List physical drive successfully.\n";
const std::string k_empty_pd_list = "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n";

INSTANTIATE_TEST_SUITE_P(
    Format, DaemonUp,
    ::testing::Values(
        CheckCase{{"list", "pd", "--format", "xml"},
                  "",
                  "List physical drive failed: output format 'xml' not supported\n",
                  9},
        // Case matters: only "json" and "default" pass.
        CheckCase{{"list", "pd", "--format", "JSON"},
                  "",
                  "List physical drive failed: output format 'JSON' not supported\n",
                  9},
        CheckCase{{"list", "pd", "--format="}, "", "List physical drive failed: output format '' not supported\n", 9},
        CheckCase{
            {"test", "--format", "Default"}, "", "Verorize test failed: output format 'Default' not supported\n", 9},
        CheckCase{{"list", "pd", "--format", "json"}, k_empty_pd_list, k_pd_listed, 0},
        // An empty table is reported through the parser's print function, on stderr.
        CheckCase{{"list", "pd", "--format", "default"}, "", k_pd_listed + "No PDs can be listed\n", 0}));

INSTANTIATE_TEST_SUITE_P(
    Resolution, DaemonUp,
    ::testing::Values(CheckCase{{"list", "pd", "--format", "json"}, k_empty_pd_list, k_pd_listed, 0},
                      CheckCase{{"ls", "physical_drive", "--format", "json"}, k_empty_pd_list, k_pd_listed, 0},
                      CheckCase{{"l", "--format", "json", "pd"}, k_empty_pd_list, k_pd_listed, 0},
                      // The verbosity raises log levels only; present commands log nothing more.
                      CheckCase{{"list", "pd", "--verbosity", "--format", "json"}, k_empty_pd_list, k_pd_listed, 0},
                      // Verb help needs no daemon, whether one runs or not.
                      CheckCase{{"list"}, "<list help>", "", 0},
                      // An unknown noun is an invalid argument, with a daemon as without.
                      CheckCase{{"list", "foo"}, "", "Unknown command foo\n<verb usage>", 3},
                      CheckCase{{"list", "PD"}, "", "Unknown command PD\n<verb usage>", 3},
                      CheckCase{{"delete", "pdx", "3"}, "", "Unknown command pdx\n<verb usage>", 3},
                      // A device text that is not UTF-8 is refused here, not by the encoder.
                      CheckCase{{"create", "pd", "nqn.\xff"},
                                "",
                                "Create physical drive failed: Invalid UTF-8 text: \"nqn.\\xff\"\n<usage>",
                                3},
                      CheckCase{{"replace", "pd", "0", "uuid.\xc3"},
                                "",
                                "Replace physical drive failed: Invalid UTF-8 text: \"uuid.\\xc3\"\n<usage>",
                                3},
                      // With the daemon up the argument check is reached.
                      CheckCase{{"describe", "pd"},
                                "",
                                "Describe physical drive failed: Requires exactly 1 argument(s)\n<usage>",
                                3}));

// gRPC writes nothing of its own, however the environment asks it to.
INSTANTIATE_TEST_SUITE_P(
    GrpcQuiet, DaemonUp,
    ::testing::Values(
        CheckCase{{"list", "pd", "--format", "json"}, k_empty_pd_list, k_pd_listed, 0, k_grpc_noise},
        CheckCase{{"list", "pd", "--format", "xml"},
                  "",
                  "List physical drive failed: output format 'xml' not supported\n",
                  9,
                  k_grpc_noise},
        CheckCase{
            {"describe", "pd", "7"}, "", "Describe physical drive failed: PD7 does not exist\n", 5, k_grpc_noise}));

}  // namespace
}  // namespace e2e
