// The process path of a command line: first-argument check, global flags, flag
// errors, the shared pre-run, exit status, and the commands under the root.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <google/protobuf/stubs/logging.h>
#include <nlohmann/json.hpp>

#include "cmd/verorize/library_log.h"
#include "cmd/verorize/root.h"
#include "internal/zqapi/fake_client.h"
#include "internal/zqlog/zqlog.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one run left behind: standard output, standard error and the status returned by
// verorize::Run.
struct Outcome {
    std::string out;
    std::string err;
    int code = 0;
};

// Gives each test its own temporary directory with a random suffix and points ProgramFiles into
// it, so the log file and any daemon executable live there and are removed in TearDown.
class RootTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_dir = std::filesystem::temp_directory_path() / ("zq-root-" + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
        env["ProgramFiles"] = (m_dir / "pf").string();
        std::ostringstream ignored;
        // The logger reads ProgramFiles through Env(), so env has to be set before this call; the
        // logger's own errors go to m_log_errors.
        zqlog::New(zqlog::DefaultOptions(Env(), m_log_errors));
    }
    void TearDown() override {
        // The logger is freed before its directory is removed.
        zqlog::Free();
        std::filesystem::remove_all(m_dir);
    }

    common::EnvLookup Env() {
        // Looks the name up each time it is called, so changes made to env after Env() returns are
        // still seen.
        return [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }

    Outcome Run(std::vector<std::string> args) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        zqutils::Context ctx;
        ctx.in = &in;
        ctx.out = &out;
        ctx.err = &err;
        ctx.env = Env();
        // A fixed clock, so every run sees the same time.
        ctx.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
        // Records the port the command asks about and answers with daemon_up; dialled_port stays
        // -1 if the check never runs.
        ctx.daemon_alive = [this](int port) {
            dialled_port = port;
            return daemon_up;
        };
        // Command dials and completion look-ups are recorded apart, in order, so tests can tell
        // which client a run used; both return zqapi::Borrow of the same fake.
        ctx.dial = [this](int port) -> zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> {
            dials.push_back(fmt::format("command:{}", port));
            return zqapi::Borrow(fake);
        };
        ctx.dial_lookup = [this](int port) -> zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> {
            dials.push_back(fmt::format("lookup:{}", port));
            return zqapi::Borrow(fake);
        };
        // Adds the program name as the first word, so args holds only what a user types after it.
        args.insert(args.begin(), "verorize");
        int code = verorize::Run(ctx, args);
        return Outcome{out.str(), err.str(), code};
    }

    std::string LogText() {
        // Reads the file the logger writes under ProgramFiles; a missing file reads as an empty
        // string.
        std::ifstream in(m_dir / "pf" / "OrvexRAID" / "logs" / "verorize.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A stand-in daemon executable that prints `text` for "-v".
    void InstallDaemonBinary(const std::string& script) {
        // Writes the script as the daemon executable in the bin directory the version command
        // looks in, and lets its owner run it.
        auto bin = m_dir / "pf" / "OrvexRAID" / "bin";
        std::filesystem::create_directories(bin);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its permissions are set.
        std::ofstream(bin / "zorqa_server") << script;
        std::filesystem::permissions(bin / "zorqa_server", std::filesystem::perms::owner_all);
    }

    std::map<std::string, std::string> env;
    // The answer of the daemon check; tests set it false to act as a stopped daemon.
    bool daemon_up = true;
    int dialled_port = -1;
    std::vector<std::string> dials;  // "command:<port>" or "lookup:<port>", in order
    // Holds the replies tests queue with Return or Fail.
    zqapi::FakeZorqaAPIClient fake;
    std::ostringstream m_log_errors;
    std::filesystem::path m_dir;
};

// The first argument has to be a known verb or alias: "help", a leading global flag and the wrong
// case all fail with status 3, the message on standard output and the root usage on standard
// error.
TEST_F(RootTest, UnknownFirstArgumentIsRejectedWithRootUsage) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"foo"}, {"help"}, {"--format", "json", "list", "pd"}, {"LIST"}}) {
        Outcome r = Run(args);
        EXPECT_EQ(r.out, "Unknown command " + args[0] + "\n");
        EXPECT_THAT(r.err, StartsWith("Usage:\n  verorize [flags]\n"));
        EXPECT_EQ(r.code, 3) << args[0];
    }
    // Rejected before logging starts, so the log file is never written.
    EXPECT_EQ(LogText(), "") << "a rejected first argument is not logged";
}

// Every verb and alias answers --help with status 0 even when the daemon is down.
TEST_F(RootTest, VerbsAndAliasesPassTheFirstArgumentCheck) {
    daemon_up = false;
    for (const char* verb : {"create", "c", "cre", "crt", "icreate", "ic", "list", "l", "ls", "describe", "desc",
                             "delete", "d", "del", "edit", "e", "replace", "rep", "update", "u", "up", "restore",
                             "re", "set", "start", "stop", "version", "completion", "test"}) {
        Outcome r = Run({verb, "--help"});
        EXPECT_EQ(r.code, 0) << verb;
        EXPECT_FALSE(r.out.empty()) << verb;
        EXPECT_EQ(r.err, "") << verb;
    }
}

// Builds a fresh root for each word, so find_child is always tried on a tree no earlier search has
// touched; the root has 15 verbs.
TEST(RootTree, EveryVerbIsFoundByItsOwnNameAndAliasesBeforeItIsBuilt) {
    zqutils::Context ctx;
    auto built = verorize::NewRootCmd(ctx, {"verorize"});
    ASSERT_EQ(built->commands().size(), 15u);
    for (const auto& verb : built->commands()) {
        std::vector<std::string> words = verb->aliases;
        words.insert(words.begin(), verb->name());
        for (const std::string& word : words) {
            auto fresh = verorize::NewRootCmd(ctx, {"verorize"});
            const cli::Command* found = fresh->find_child(word);
            ASSERT_NE(found, nullptr) << word;
            EXPECT_EQ(found->name(), verb->name()) << word;
            EXPECT_EQ(found->aliases, verb->aliases) << word;
        }
    }
}

// No arguments print the root help, and the command line, just the program name, is still logged.
TEST_F(RootTest, NoArgumentsPrintsRootHelpAndStillLogs) {
    Outcome r = Run({});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, StartsWith("Welcome to OrvexRAID Management Tool\n"
                                  "Example of creating a RAID5 virtual drive from 3 NVMe drive:\n\n"));
    EXPECT_THAT(r.out, HasSubstr("    zorqactl list vd\n"));
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(LogText(), testing::MatchesRegex(R"(\[[0-9-]+ [0-9:.]+\] \[INFO\] verorize\[[0-9]+\] verorize
)"));
}

// A verb alone, or with only -h or flags, prints its own help, exits 0 and never checks the
// daemon.
TEST_F(RootTest, VerbWithoutNounPrintsItsHelpWithoutTheDaemon) {
    daemon_up = false;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"list"}, {"ls"}, {"list", "-h"}, {"list", "--format", "json"}}) {
        Outcome r = Run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_THAT(r.out, StartsWith("List RAID components.\n\nUsage:\n  verorize list [command]"));
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(dialled_port, -1) << "the daemon is not contacted";
}

// A word after the verb that is no noun of it must not pass for a success: a
// script running `delete pdx 3` has to see the failure.
TEST_F(RootTest, UnknownNounIsAnInvalidArgumentWithTheVerbsUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string word;
    };
    const Case cases[] = {
        {{"delete", "pdx", "3"}, "pdx"},
        {{"list", "foo"}, "foo"},
        {{"list", "PD"}, "PD"},  // nouns match case-sensitively
        {{"ls", "--format", "json", "pdx"}, "pdx"},
        {{"list", "pdx", "-h"}, "pdx"},
        {{"delete", "list", "pd"}, "list"},  // another verb is no noun either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.word);
        // The verb's help is taken first, so the error can be compared with its text from "Usage:"
        // on.
        const std::string help = Run({c.args[0], "--help"}).out;
        Outcome r = Run(c.args);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.out, "");
        // The unknown word and the verb's usage go to standard error, nothing to standard output,
        // with status 3.
        EXPECT_EQ(r.err, "Unknown command " + c.word + "\n" + help.substr(help.find("Usage:")));
    }
    EXPECT_EQ(dialled_port, -1) << "the daemon is not contacted";
    EXPECT_TRUE(dials.empty());
    EXPECT_EQ(LogText(), "") << "rejected before the root pre-run";
}

// Whatever an argument holds, one command is one record of the log file.
TEST_F(RootTest, CommandLineRecordEscapesControlCharacters) {
    daemon_up = false;
    // The argument holds a newline, a tab, an escape sequence and a carriage return; each is
    // written escaped, so the record stays on one line and the text after the newline cannot pass
    // for a record of its own.
    Run({"list", "pd", "0\n[2026-01-01 00:00:00] [INFO] x\t\x1b[31m\r"});
    EXPECT_THAT(LogText(), testing::MatchesRegex(R"(\[[0-9-]+ [0-9:.]+\] \[INFO\] verorize\[[0-9]+\] )"
                                                 R"(verorize list pd 0\\n\[2026-01-01 00:00:00\] \[INFO\] )"
                                                 R"(x\\t\\x1b\[31m\\r
)"));
}

// libprotobuf's complaints become records of the log file at their level; nothing
// of the library's reaches standard error ahead of a result line.
TEST_F(RootTest, LibraryLogLinesGoToTheLogFile) {
    // Clears the handler and keeps the previous one, restored below, so this test's routing does
    // not outlive it.
    google::protobuf::LogHandler* previous = google::protobuf::SetLogHandler(nullptr);
    verorize::RouteLibraryLogs();
    zqapi::PhysicalDriveCreateRequest request;
    // A byte that is not valid UTF-8 in a string field makes protobuf log an error while
    // serializing.
    request.add_nvme_devs("nqn.\xff");
    testing::internal::CaptureStderr();
    (void)request.SerializeAsString();
    const std::string err = testing::internal::GetCapturedStderr();
    google::protobuf::SetLogHandler(previous);

    // Nothing reached standard error; the complaint became an ERROR record tagged libprotobuf in
    // the log file.
    EXPECT_EQ(err, "");
    EXPECT_THAT(LogText(), testing::MatchesRegex(R"(\[[0-9-]+ [0-9:.]+\] \[ERROR\] verorize\[[0-9]+\] libprotobuf )"
                                                 R"(.*contains invalid UTF-8 data.*
)"));
}

// Ports 0 and 65536 fail with status 1 and no JSON document, yet the command line is still logged;
// 65535 is accepted and is the port the daemon check sees.
TEST_F(RootTest, DaemonPortOutOfRangeEndsWithStatusOneAndIsStillLogged) {
    Outcome bad = Run({"version", "--daemon-port", "0"});
    EXPECT_EQ(bad.code, 1);
    EXPECT_EQ(bad.err, "Verorize version failed: Invalid ZORQA daemon port\n");
    EXPECT_EQ(bad.out, "");
    EXPECT_THAT(LogText(), HasSubstr("verorize version --daemon-port 0\n"));

    Outcome list = Run({"list", "pd", "--daemon-port=65536", "--format", "json"});
    EXPECT_EQ(list.code, 1);
    EXPECT_EQ(list.err, "List physical drive failed: Invalid ZORQA daemon port\n");
    EXPECT_EQ(list.out, "") << "no JSON document for the port failure";

    fake.rpc.Version.Return(zqapi::VersionReply());
    fake.rpc.ExtendedVersion.Return(zqapi::ExtendedVersionReply());
    EXPECT_EQ(Run({"version", "--daemon-port", "65535"}).code, 0);
    EXPECT_EQ(dialled_port, 65535);
}

// A flag error exits 3 with the result line followed by the subcommand's usage on standard error;
// the comments below tell how much of the parser's text each kind keeps.
TEST_F(RootTest, FlagErrorsPrintResultLineThenUsageAndExitThree) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    std::vector<Case> cases = {
        // The command's own integer flag keeps only the first clause.
        {{"list", "pd", "-d", "abc"}, "List physical drive failed: invalid argument \"abc\" for \"-d, --dg-id\" flag\n"},
        // An inherited global flag keeps the parser's whole text.
        {{"list", "pd", "--daemon-port", "x"},
         "List physical drive failed: invalid argument \"x\" for \"--daemon-port\" flag: strconv.ParseInt: parsing "
         "\"x\": invalid syntax\n"},
        {{"list", "pd", "--bogus"}, "List physical drive failed: unknown flag: --bogus\n"},
        {{"list", "pd", "-z"}, "List physical drive failed: unknown shorthand flag: 'z' in -z\n"},
        {{"list", "pd", "--format"}, "List physical drive failed: flag needs an argument: --format\n"},
    };
    for (const Case& c : cases) {
        Outcome r = Run(c.args);
        EXPECT_EQ(r.code, 3) << c.line;
        EXPECT_THAT(r.err, StartsWith(c.line + "Usage:\n  verorize list physical_drive [flags]\n"));
        EXPECT_EQ(r.out, "");
    }

    // With JSON output the flag error is also a document, with ErrorCode 2, the bare message and a
    // null Result, while the exit status stays 3.
    Outcome json = Run({"list", "pd", "--format", "json", "-d", "abc"});
    EXPECT_EQ(json.code, 3);
    auto doc = nlohmann::ordered_json::parse(json.out);
    EXPECT_EQ(doc["ErrorCode"], 2) << "a flag error is a plain error in the document";
    EXPECT_EQ(doc["ErrorMessage"], "invalid argument \"abc\" for \"-d, --dg-id\" flag");
    EXPECT_TRUE(doc["Result"].is_null());
}

// The daemon check runs first: with the daemon down, even an unsupported format or a describe
// without an ID fails with status 9 and the not-running message.
TEST_F(RootTest, CommonCheckReportsDaemonBeforeFormat) {
    daemon_up = false;
    Outcome down = Run({"list", "pd", "--format", "xml"});
    EXPECT_EQ(down.code, 9);
    EXPECT_EQ(down.err, "List physical drive failed: ZORQA service is not running\n");
    EXPECT_EQ(down.out, "");

    Outcome down_json = Run({"describe", "pd", "--format", "json"});
    EXPECT_EQ(down_json.code, 9) << "the daemon check precedes the argument check";
    EXPECT_EQ(nlohmann::ordered_json::parse(down_json.out)["ErrorMessage"], "ZORQA service is not running");

    daemon_up = true;
    // Format names match exactly: "JSON" and an empty format fail like "xml", with status 9.
    for (const char* format : {"xml", "JSON", ""}) {
        Outcome r = Run({"list", "pd", "--format", format});
        EXPECT_EQ(r.code, 9);
        EXPECT_EQ(r.err, fmt::format("List physical drive failed: output format '{}' not supported\n", format));
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(RootTest, VersionAsksTheRunningDaemon) {
    zqapi::VersionReply version;
    version.set_product_line("OrvexRAID");
    version.set_server_version("2.1.0 <beta> & co");
    zqapi::ExtendedVersionReply extended;
    extended.set_kmod_version("5.4.1");
    fake.rpc.Version.Return(version);
    fake.rpc.ExtendedVersion.Return(extended);

    Outcome r = Run({"version", "--format", "json"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Verorize version successfully.\n");
    EXPECT_EQ(r.out, std::string("{\n"
                                 "    \"ErrorCode\": 0,\n"
                                 "    \"ErrorMessage\": \"\",\n"
                                 "    \"Result\": {\n"
                                 "        \"VerorIzeVersion\": \"OrvexRAID ") +
                         VERORIZE_VERSION +
                         "\",\n"
                         "        \"ZorqaServerVersion\": \"OrvexRAID 2.1.0 \\u003cbeta\\u003e \\u0026 co\",\n"
                         "        \"ZorqaKernelDriverVersion\": \"5.4.1\"\n"
                         "    }\n"
                         "}\n");
}

// The status of the failing daemon call, here 4, is the exit status.
TEST_F(RootTest, VersionFailureOfADaemonCallIsItsStatus) {
    fake.rpc.Version.Return(zqapi::VersionReply());
    fake.rpc.ExtendedVersion.Fail(4, "context deadline exceeded");
    Outcome r = Run({"version"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "Verorize version failed: context deadline exceeded\n");
    EXPECT_EQ(r.out, "");
}

// With the daemon down, the executable is run with -v and what it prints, standard error included,
// follows the server version label; the kernel driver version stays empty.
TEST_F(RootTest, VersionWithoutDaemonRunsTheExecutable) {
    daemon_up = false;
    InstallDaemonBinary("#!/bin/sh\necho \"zorqa_server $1\"\necho warn >&2\n");
    Outcome r = Run({"version", "--format", "xml"});
    EXPECT_EQ(r.code, 0) << "version does not check the format";
    EXPECT_EQ(r.err, "Verorize version successfully.\n");
    EXPECT_EQ(r.out, fmt::format("{:<30}OrvexRAID {}\n{:<30}zorqa_server -v\nwarn\n\n{:<30}\n", "verorize version:",
                                 VERORIZE_VERSION, "zorqa_server version:", "zorqa kernel driver version:"));
}

// A missing executable and one that exits non-zero both give status 2; for the latter the message
// carries its exit status.
TEST_F(RootTest, VersionWithoutDaemonOrExecutableFailsWithCodeTwo) {
    daemon_up = false;
    Outcome r = Run({"version"});
    EXPECT_EQ(r.code, 2);
    EXPECT_THAT(r.err, StartsWith("Verorize version failed: "));
    EXPECT_EQ(r.out, "");

    InstallDaemonBinary("#!/bin/sh\nexit 3\n");
    Outcome failing = Run({"version"});
    EXPECT_EQ(failing.code, 2);
    EXPECT_EQ(failing.err, "Verorize version failed: exit status 3\n");
}

// The hidden test command prints the four counters of its reply with labels padded to 30 columns,
// and is left out of the root help.
TEST_F(RootTest, HiddenTestCommandPrintsCounters) {
    zqapi::TestReply reply;
    reply.set_total_gpu_request(10);
    reply.set_total_cpu_request(20);
    reply.set_inflight_gpu_request(1);
    reply.set_inflight_cpu_request(2);
    fake.rpc.Test.Return(reply);
    Outcome r = Run({"test"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Verorize test successfully.\n");
    EXPECT_EQ(r.out, fmt::format("{:<30}10\n{:<30}20\n{:<30}1\n{:<30}2\n", "total gpu request:",
                                 "total cpu request:", "inflight gpu request:", "inflight cpu request:"));

    Outcome help = Run({"--help"});
    EXPECT_THAT(help.out, testing::Not(HasSubstr("Print the test information")));
}

// bash, zsh and fish each print a script with status 0 whatever the format; no shell, an unknown
// one or two shells give status 2 with nothing printed.
TEST_F(RootTest, CompletionPrintsOnlyItsScriptAndRejectsOtherShells) {
    for (const char* shell : {"bash", "zsh", "fish"}) {
        Outcome r = Run({"completion", shell, "--format", "xml"});
        EXPECT_EQ(r.code, 0) << shell;
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.out.empty());
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"completion"}, {"completion", "tcsh"}, {"completion", "bash", "zsh"}}) {
        Outcome r = Run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_THAT(Run({"completion", "--help"}).out, HasSubstr("yourprogram completion bash"));
}

// Completion runs no pre-run, so the port typed on the line is checked where the
// client is made: a port the check rejects leaves nothing to dial, not the default.
TEST_F(RootTest, CompletionWithAnInvalidPortDialsNothing) {
    // Each port here is either out of range, unparsable or empty; the look-up dials nothing and
    // completion still exits 0.
    for (const char* port : {"0", "-1", "65536", "abc", ""}) {
        SCOPED_TRACE(port);
        dials.clear();
        Outcome r = Run({"__complete", "delete", "pd", fmt::format("--daemon-port={}", port), ""});
        EXPECT_EQ(r.code, 0);
        // Only the final ":<number>" line is printed, with no candidate before it.
        EXPECT_THAT(r.out, testing::MatchesRegex(":[0-9]+\n")) << "no candidates";
        EXPECT_TRUE(dials.empty()) << dials.front();
    }
    zqapi::PhysicalDriveListIDReply ids;
    ids.add_pd_ids(3);
    fake.rpc.PhysicalDriveListID.Return(ids);
    dials.clear();
    Outcome valid = Run({"__complete", "delete", "pd", "--daemon-port", "4000", ""});
    // A valid port is dialled through the look-up client, and the queued ID 3 comes back as the
    // one candidate.
    EXPECT_EQ(valid.out, "3\n:2\n");
    EXPECT_EQ(dials, std::vector<std::string>{"lookup:4000"});
}

// A completion look-up has a shell waiting on it: it takes the client with the
// short deadlines; commands keep theirs.
TEST_F(RootTest, CompletionLookupsUseTheirOwnClient) {
    zqapi::PhysicalDriveListIDReply ids;
    ids.add_pd_ids(0);
    fake.rpc.PhysicalDriveListID.Return(ids);
    // Queued twice, one reply for each completion run below.
    fake.rpc.PhysicalDriveListID.Return(ids);
    EXPECT_EQ(Run({"__complete", "delete", "pd", ""}).out, "0\n:2\n");
    EXPECT_EQ(Run({"__completeNoDesc", "edit", "pd", ""}).out, "0\n:4\n");
    // Both look-ups use the look-up dial and, with no --daemon-port given, port 39214.
    EXPECT_EQ(dials, (std::vector<std::string>{"lookup:39214", "lookup:39214"}));

    zqapi::PhysicalDriveListReply list;
    fake.rpc.PhysicalDriveList.Return(list);
    dials.clear();
    Run({"list", "pd", "--format", "json"});
    // An ordinary command on the same port takes the command dial instead.
    EXPECT_EQ(dials, std::vector<std::string>{"command:39214"});
}

// "__complete" passes the first-argument check though it is no user verb, and completes "li" to
// list.
TEST_F(RootTest, CompletionRequestsPassTheFirstArgumentCheck) {
    Outcome r = Run({"__complete", "li"});
    EXPECT_EQ(r.code, 0);
    EXPECT_THAT(r.out, HasSubstr("list"));
    EXPECT_THAT(r.out, testing::EndsWith(":4\n"));
}

}  // namespace
