// The log file: one record with the command line for every invocation that reaches
// the root pre-run, none for the others, and a lost record never fails the command.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e_shell/shell_util.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path LogFile(const Sandbox& sandbox) { return sandbox.product() / "OrvexRAID" / "logs" / "verorize.log"; }

// What one run left behind: its process ID and outcome.
struct Invocation {
    ProcResult result;
    long pid = -1;
};

// Runs verorize through a shell that records its own process ID and then execs
// the tool as `program` (a bare name is found through PATH), so the tool's argv[0]
// and process ID are known.
Invocation RunAs(const Sandbox& sandbox, const std::string& program, const std::vector<std::string>& args) {
    const fs::path pid_file = sandbox.root() / "pid";
    std::vector<std::string> argv = {"/bin/sh", "-c", "echo $$ > \"$0\"; exec \"$@\"", pid_file.string(), program};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> env = sandbox.env();
    const char* path = std::getenv("PATH");
    env["PATH"] = BinDir() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    Invocation run;
    run.result = RunProcess(argv, env);
    std::istringstream(ReadText(pid_file)) >> run.pid;
    return run;
}

// Checks one record line and returns its message: the time in local time within
// a few minutes of now, the level, and the logger named after the process.
std::string MessageOf(const std::string& record, long pid) {
    static const std::regex k_record(
        R"(^\[(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2})\.(\d{3})\] \[INFO\] verorize\[(\d+)\] (.*)$)");
    std::smatch m;
    if (!std::regex_match(record, m, k_record)) {
        ADD_FAILURE() << "not a record: " << record;
        return {};
    }
    std::tm when{};
    when.tm_year = std::stoi(m[1]) - 1900;
    when.tm_mon = std::stoi(m[2]) - 1;
    when.tm_mday = std::stoi(m[3]);
    when.tm_hour = std::stoi(m[4]);
    when.tm_min = std::stoi(m[5]);
    when.tm_sec = std::stoi(m[6]);
    when.tm_isdst = -1;
    const double skew = std::difftime(std::time(nullptr), std::mktime(&when));
    EXPECT_LT(std::abs(skew), 300.0) << "record time is not the local time of now: " << record;
    EXPECT_EQ(std::stol(m[8]), pid) << record;
    return m[9];
}

struct LogCase {
    std::string program;  // "verorize", or "<path>" for the built binary's full path
    std::vector<std::string> args;
    std::string message;  // the logged command line; empty when nothing may be logged
    int status;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.program;
    for (const auto& a : c.args) {
        *os << ' ' << a;
    }
}

class LogRecord : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogRecord, OneRecordPerInvocationThatReachesThePreRun) {
    const LogCase& c = GetParam();
    Sandbox sandbox;
    const std::string program = c.program == "<path>" ? VerorizePath() : c.program;
    Invocation run = RunAs(sandbox, program, c.args);
    EXPECT_EQ(run.result.status, c.status) << run.result.err;
    const std::string log = ReadText(LogFile(sandbox));
    if (c.message.empty()) {
        EXPECT_EQ(log, "");
        return;
    }
    std::vector<std::string> records = Lines(log);
    ASSERT_EQ(records.size(), 1u) << log;
    EXPECT_EQ(log.back(), '\n');
    std::string want = c.message;
    if (want.rfind("<path>", 0) == 0) {
        want = VerorizePath() + want.substr(6);
    }
    EXPECT_EQ(MessageOf(records[0], run.pid), want);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LogRecord,
    ::testing::Values(
        LogCase{"verorize", {}, "verorize", 0},
        LogCase{"verorize", {"completion", "bash"}, "verorize completion bash", 0},
        // argv[0] as invoked; logged before the port is checked.
        LogCase{"<path>", {"version", "--daemon-port", "0"}, "<path> version --daemon-port 0", 1},
        LogCase{"verorize", {"list", "pd", "--daemon-port=65536"}, "verorize list pd --daemon-port=65536", 1},
        // Arguments joined by single blanks, their own blanks kept.
        LogCase{"verorize", {"completion", "fish", "--format", "a  b"}, "verorize completion fish --format a  b", 0},
        // Control characters are escaped: one command is one record, whatever it holds.
        LogCase{"verorize",
                {"completion", "fish", "--format", "0\n[2026-01-01 00:00:00] [INFO] x\t\x1b[31m\r"},
                "verorize completion fish --format 0\\n[2026-01-01 00:00:00] [INFO] x\\t\\x1b[31m\\r",
                0},
        // Never reaching the pre-run: rejected first argument, verb help, help, flag error.
        LogCase{"verorize", {"foo"}, "", 3}, LogCase{"verorize", {"list"}, "", 0},
        LogCase{"verorize", {"list", "foo"}, "", 3},
        LogCase{"verorize", {"list", "pd", "--help"}, "", 0},
        LogCase{"verorize", {"list", "pd", "--dg-id", "x"}, "", 3}));

// Records are appended, one per run, also for commands that talk to the daemon.
TEST(LogFile, AppendsOneRecordPerCommand) {
    Sandbox sandbox;
    Daemon daemon(sandbox);
    ASSERT_TRUE(daemon.ready());
    const std::string port = std::to_string(daemon.port());
    Invocation first = RunAs(sandbox, "verorize", {"list", "pd", "--daemon-port", port});
    EXPECT_EQ(first.result.status, 0) << first.result.err;
    Invocation second = RunAs(sandbox, "verorize", {"version", "--format", "json", "--daemon-port", port});
    EXPECT_EQ(second.result.status, 0) << second.result.err;

    std::vector<std::string> records = Lines(ReadText(LogFile(sandbox)));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(MessageOf(records[0], first.pid), "verorize list pd --daemon-port " + port);
    EXPECT_EQ(MessageOf(records[1], second.pid), "verorize version --format json --daemon-port " + port);
}

// A log file that cannot be written costs the record and one line on standard
// error, never the command's output or status.
TEST(LogFile, UnwritableLogDoesNotFailTheCommand) {
    Sandbox sandbox;
    // A plain file where the product directory should be: nothing can be created below it.
    std::ofstream(sandbox.product() / "OrvexRAID") << "not a directory";

    ProcResult script = RunVerorize(sandbox, {"completion", "bash"});
    EXPECT_EQ(script.status, 0);
    EXPECT_GT(script.out.size(), 1000u);
    std::vector<std::string> err = Lines(script.err);
    ASSERT_EQ(err.size(), 1u) << script.err;
    EXPECT_NE(err[0].find(" write error: "), std::string::npos) << err[0];

    ProcResult port = RunVerorize(sandbox, {"version", "--daemon-port", "0"});
    EXPECT_EQ(port.status, 1);
    EXPECT_EQ(port.out, "");
    err = Lines(port.err);
    ASSERT_EQ(err.size(), 2u) << port.err;
    EXPECT_NE(err[0].find(" write error: "), std::string::npos) << err[0];
    EXPECT_EQ(err[1], "Verorize version failed: Invalid ZORQA daemon port");
}

}  // namespace
}  // namespace e2e
