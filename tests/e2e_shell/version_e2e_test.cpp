// `version` and the hidden `test` against the running daemon, and `version` without
// one (the daemon executable asked with -v, or missing).

#include <fmt/core.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"
#include "tests/e2e_shell/shell_util.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The tool's own version line, which every expected version output below starts from.
const std::string k_tool_version = std::string("OrvexRAID ") + VERORIZE_VERSION;

// Each label is left-aligned in 30 columns. For example, "verorize version:" is 17 characters, so
// 13 spaces follow before the value. An empty kmod leaves only the padded label on its line.
std::string VersionLines(const std::string& tool, const std::string& server, const std::string& kmod) {
    return fmt::format("{:<30}{}\n", "verorize version:", tool) +
           fmt::format("{:<30}{}\n", "zorqa_server version:", server) +
           fmt::format("{:<30}{}\n", "zorqa kernel driver version:", kmod);
}

std::string VersionJson(const std::string& tool, const std::string& server, const std::string& kmod) {
    nlohmann::ordered_json doc;
    doc["ErrorCode"] = 0;
    doc["ErrorMessage"] = "";
    doc["Result"]["VerorIzeVersion"] = tool;
    doc["Result"]["ZorqaServerVersion"] = server;
    doc["Result"]["ZorqaKernelDriverVersion"] = kmod;
    // The tool escapes the HTML-special characters in its JSON texts.
    std::string text;
    for (char c : doc.dump(4)) {
        if (c == '<') {
            text += "\\u003c";
        } else if (c == '>') {
            text += "\\u003e";
        } else if (c == '&') {
            text += "\\u0026";
        } else {
            text += c;
        }
    }
    return text + "\n";
}

class DaemonCommands : public ::testing::Test {
protected:
    // One sandbox and daemon serve the whole suite. The daemon is deleted before the sandbox it
    // was built from.
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        s_daemon = new Daemon(*s_sandbox);
    }
    static void TearDownTestSuite() {
        delete s_daemon;
        delete s_sandbox;
    }
    // args is taken by value, so the caller's list is untouched. Every case here dials the suite's
    // daemon through the appended --daemon-port.
    ProcResult Run(std::vector<std::string> args) {
        args.push_back("--daemon-port");
        args.push_back(std::to_string(s_daemon->port()));
        return RunVerorize(*s_sandbox, args);
    }
    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
};
Sandbox* DaemonCommands::s_sandbox = nullptr;
Daemon* DaemonCommands::s_daemon = nullptr;

// What the tool shows is what the daemon says, asked directly.
TEST_F(DaemonCommands, VersionShowsTheDaemonsVersions) {
    ASSERT_TRUE(s_daemon->ready());
    auto client = zqapi::GetAPIClient(s_daemon->port());
    ASSERT_TRUE(client.has_value());
    auto version = (*client)->Version(zqapi::VersionRequest());
    auto extended = (*client)->ExtendedVersion(zqapi::ExtendedVersionRequest());
    ASSERT_TRUE(version.has_value());
    ASSERT_TRUE(extended.has_value());
    // The expected server text is built the way the tool shows it: product line, a space, then the
    // server version.
    const std::string server = version->product_line() + " " + version->server_version();
    const std::string kmod = extended->kmod_version();
    // Empty values would let an empty tool output match trivially, so they stop the test instead.
    ASSERT_FALSE(version->product_line().empty());
    ASSERT_FALSE(kmod.empty());

    ProcResult text = Run({"version"});
    EXPECT_EQ(text.err, "Verorize version successfully.\n");
    EXPECT_EQ(text.out, VersionLines(k_tool_version, server, kmod));
    EXPECT_EQ(text.status, 0);

    ProcResult json = Run({"version", "--format", "json"});
    EXPECT_EQ(json.err, "Verorize version successfully.\n");
    EXPECT_EQ(json.out, VersionJson(k_tool_version, server, kmod));
    EXPECT_EQ(json.status, 0);

    // version has no format check of its own: any format but json is the default one.
    ProcResult xml = Run({"version", "--format", "xml"});
    EXPECT_EQ(xml.err, "Verorize version successfully.\n");
    EXPECT_EQ(xml.out, VersionLines(k_tool_version, server, kmod));
    EXPECT_EQ(xml.status, 0);
}

// The daemon counts requests, so what the tool shows lies between what the daemon
// says just before and just after.
TEST_F(DaemonCommands, TestShowsTheDaemonsCounters) {
    ASSERT_TRUE(s_daemon->ready());
    auto client = zqapi::GetAPIClient(s_daemon->port());
    ASSERT_TRUE(client.has_value());
    // before is read ahead of both tool runs and after behind them, so each counter the tool
    // prints must fall in the range [before, after].
    auto before = (*client)->Test(zqapi::TestRequest());
    ProcResult text = Run({"test"});
    ProcResult json = Run({"test", "--format", "json"});
    auto after = (*client)->Test(zqapi::TestRequest());
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(after.has_value());

    struct Counter {
        const char* label;
        const char* key;
        int32_t low;
        int32_t high;
    };
    const std::vector<Counter> printed = {
        {"total gpu request:", "TotalGpuSubCnt", before->total_gpu_request(), after->total_gpu_request()},
        {"total cpu request:", "TotalCpuSubCnt", before->total_cpu_request(), after->total_cpu_request()},
        {"inflight gpu request:", "InflightGpuSubCnt", before->inflight_gpu_request(), after->inflight_gpu_request()},
        {"inflight cpu request:", "InflightCpuSubCnt", before->inflight_cpu_request(), after->inflight_cpu_request()},
    };
    // Both bounds are inclusive, so an unchanged counter (low == high) still passes.
    auto within = [](const Counter& c, long long value) { return c.low <= value && value <= c.high; };

    EXPECT_EQ(text.err, "Verorize test successfully.\n");
    EXPECT_EQ(text.status, 0);
    std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), printed.size()) << text.out;
    for (size_t i = 0; i < printed.size(); ++i) {
        // The value starts at column 30. Reformatting the label with the parsed number catches
        // wrong padding as well as leading zeros or trailing text. stoll throws if the value has
        // no leading digits.
        ASSERT_GT(lines[i].size(), 30u) << lines[i];
        const long long value = std::stoll(lines[i].substr(30));
        EXPECT_EQ(lines[i], fmt::format("{:<30}{}", printed[i].label, value));
        EXPECT_TRUE(within(printed[i], value)) << lines[i];
    }

    EXPECT_EQ(json.err, "Verorize test successfully.\n");
    EXPECT_EQ(json.status, 0);
    auto doc = json.json();
    ASSERT_FALSE(doc.is_discarded()) << json.out;
    EXPECT_EQ(doc["ErrorCode"], 0);
    EXPECT_EQ(doc["ErrorMessage"], "");
    // The record's keys in its own order: GPU pair first, then CPU.
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc["Result"].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"TotalGpuSubCnt", "InflightGpuSubCnt", "TotalCpuSubCnt", "InflightCpuSubCnt"}));
    for (const Counter& c : printed) {
        EXPECT_TRUE(doc["Result"][c.key].is_number_integer() && within(c, doc["Result"][c.key].get<long long>()))
            << c.key << " = " << doc["Result"][c.key];
    }
    // Re-dumping the parsed document and comparing it with the raw output checks indentation and
    // the trailing newline too, not just the values.
    EXPECT_EQ(json.out, doc.dump(4) + "\n");
}

// ---------------------------------------------------------------------------
// No daemon: every case waits out the dial, so they run side by side, each in a
// product directory of its own.

void InstallScript(const Sandbox& sandbox, const std::string& text) {
    // Puts a script where the daemon executable is looked up inside this sandbox's product
    // directory. owner_all makes it executable by its owner.
    fs::path bin = sandbox.product() / "OrvexRAID" / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "zorqa_server") << text;
    fs::permissions(bin / "zorqa_server", fs::perms::owner_all);
}

TEST(VersionWithoutDaemon, AsksTheExecutableOrFails) {
    const int stopped = FreePort();
    // The built daemon asked directly gives the expected server text. Both streams are joined
    // because the tool takes both. rfind(prefix, 0) == 0 checks only the leading product name.
    ProcResult direct = RunProcess({BinDir() + "/zorqa_server", "-v"}, {});
    ASSERT_EQ(direct.status, 0);
    const std::string daemon_says = direct.out + direct.err;
    ASSERT_EQ(daemon_says.rfind("OrvexRAID ", 0), 0u) << daemon_says;

    // Four product layouts: the real daemon reached through a symlink, a script writing to both
    // streams with the last write lacking a newline, a script exiting with 3, and none at all.
    Sandbox linked;  // the built daemon installed by a symbolic link
    fs::create_directories(linked.product() / "OrvexRAID" / "bin");
    fs::create_symlink(fs::absolute(BinDir() + "/zorqa_server"),
                       linked.product() / "OrvexRAID" / "bin" / "zorqa_server");
    Sandbox chatty;  // both streams are taken, unchanged, in the order written
    InstallScript(chatty, "#!/bin/sh\nprintf 'OrvexRAID 9.9 <beta> & co\\n'\necho 'no driver' >&2\nprintf 'tail'\n");
    Sandbox failing;
    InstallScript(failing, "#!/bin/sh\necho 'OrvexRAID 9.9'\nexit 3\n");
    Sandbox missing;

    struct Row {
        const Sandbox* sandbox;
        std::vector<std::string> args;
        std::string out;
        std::string err;  // exact, or a prefix when it ends in "failed: "
        int status;
    };
    // Without a daemon, every expected driver version is empty. The chatty row expects stdout,
    // stderr, stdout in the order written, with its special characters escaped by VersionJson.
    // Both failure cases expect status 2, and "<json failure>" marks a row whose output is built
    // from the actual message.
    const std::vector<Row> rows = {
        {&linked, {"version"}, VersionLines(k_tool_version, daemon_says, ""), "Verorize version successfully.\n", 0},
        {&linked,
         {"version", "--format", "json"},
         VersionJson(k_tool_version, daemon_says, ""),
         "Verorize version successfully.\n",
         0},
        {&chatty,
         {"version", "--format", "json"},
         VersionJson(k_tool_version, "OrvexRAID 9.9 <beta> & co\nno driver\ntail", ""),
         "Verorize version successfully.\n",
         0},
        {&failing, {"version"}, "", "Verorize version failed: ", 2},
        {&missing, {"version"}, "", "Verorize version failed: ", 2},
        {&missing, {"version", "--format", "json"}, "<json failure>", "Verorize version failed: ", 2},
    };
    std::vector<std::function<ProcResult()>> jobs;
    for (const Row& row : rows) {
        // The row is captured by reference, which holds because rows outlives RunAll. The port is
        // copied, and each job appends it to its own copy of the arguments.
        jobs.push_back([&row, stopped] {
            std::vector<std::string> args = row.args;
            args.push_back("--daemon-port");
            args.push_back(std::to_string(stopped));
            return RunVerorize(*row.sandbox, args);
        });
    }
    std::vector<ProcResult> results = RunAll(jobs);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const ProcResult& r = results[i];
        // Labels any failing expectation with the row index and its arguments.
        SCOPED_TRACE(fmt::format("row {}: {}", i, fmt::join(row.args, " ")));
        EXPECT_EQ(r.status, row.status);
        // An expected err ending in the 8 characters "failed: " is a prefix, such as "Verorize
        // version failed: ". The system message after it varies and cannot be spelled out.
        if (row.err.size() > 8 && row.err.compare(row.err.size() - 8, 8, "failed: ") == 0) {
            // The message is the system's own; it must be one non-empty line.
            EXPECT_EQ(r.err.rfind(row.err, 0), 0u) << r.err;
            // Longer than prefix plus one means at least one message character before the newline.
            // The first newline being the last character keeps the message to one line.
            EXPECT_GT(r.err.size(), row.err.size() + 1) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            if (row.out == "<json failure>") {
                // The message is err without the prefix and its final newline, and the JSON
                // failure must carry that same text with code 2.
                std::string message = r.err.substr(row.err.size(), r.err.size() - row.err.size() - 1);
                EXPECT_EQ(r.out, FailureJson(2, message));
            } else {
                EXPECT_EQ(r.out, row.out);
            }
        } else {
            EXPECT_EQ(r.err, row.err);
            EXPECT_EQ(r.out, row.out);
        }
    }
}

}  // namespace
}  // namespace e2e
