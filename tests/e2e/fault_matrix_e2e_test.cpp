// The fault matrix end to end: one command of each kind (list, describe, create, edit,
// delete, restore) run by the built verorize against a daemon that is down, hung, too
// slow for the handshake, answering the handshake wrongly, killed while the tool waits,
// answering every error status, or failing some of the objects of one request. Every outcome must carry its code in the
// exit status and the result line, and with --format json standard output must hold one
// JSON document and nothing else.

#include <arpa/inet.h>
#include <dirent.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// A daemon command and the daemon method its run step calls first.
struct DaemonCommand {
    std::string kind;
    std::vector<std::string> args;
    std::string title;  // the result line's "<Verb> <noun>"
    std::string method;
};

const std::vector<DaemonCommand>& DaemonCommands() {
    static const std::vector<DaemonCommand> commands = {
        {"list", {"list", "pd"}, "List physical drive", "PhysicalDriveList"},
        {"describe", {"describe", "pd", "0"}, "Describe physical drive", "PhysicalDriveDescribe"},
        {"create", {"create", "pd", "/dev/nvme0", "-q"}, "Create physical drive", "PhysicalDriveCreate"},
        {"edit", {"edit", "dg", "0", "locating", "stop"}, "Edit drive group", "DriveGroupEdit"},
        {"delete", {"delete", "pd", "0"}, "Delete physical drive", "PhysicalDriveDelete"},
    };
    return commands;
}

constexpr int k_partial = 1001 % 256;  // what the shell sees of 1001

const std::vector<std::string> k_formats = {"default", "json"};

std::vector<std::string> WithFormat(std::vector<std::string> args, const std::string& format) {
    if (format == "json") {
        args.insert(args.end(), {"--format", "json"});
    }
    return args;
}

// The shape every failed daemon command shares: the exit status is the code, standard
// error starts with the result line, and standard output is empty in the default format
// or exactly one envelope carrying the same code and message in JSON.
void ExpectFailure(const ProcResult& r, const std::string& format, int code, const std::string& line,
                   const std::string& message, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(r.status, code) << r.err;
    EXPECT_EQ(r.first_err_line(), line) << r.err;
    if (format == "json") {
        Json doc = r.json();
        ASSERT_FALSE(doc.is_discarded()) << "not one JSON document:\n" << r.out;
        EXPECT_EQ(doc.value("ErrorCode", -1), code) << r.out;
        EXPECT_EQ(doc.value("ErrorMessage", std::string("<none>")), message) << r.out;
        EXPECT_TRUE(doc.contains("Result")) << r.out;
    } else {
        EXPECT_EQ(r.out, "");
    }
}

// Runs every job at once and returns their results in order: most of the waiting is the
// tool's dial and handshake deadlines, which need not add up.
std::vector<ProcResult> RunAll(const std::vector<std::function<ProcResult()>>& jobs) {
    std::vector<std::future<ProcResult>> futures;
    futures.reserve(jobs.size());
    for (const auto& job : jobs) {
        futures.push_back(std::async(std::launch::async, job));
    }
    std::vector<ProcResult> results;
    for (auto& f : futures) {
        results.push_back(f.get());
    }
    return results;
}

// A TCP listener on the loopback that is not a daemon. Silent: accepts and never answers
// (a hung daemon). Garbage: answers every connection with a line of HTTP/1.1 and hangs up
// (another service on the port).
class FakeListener {
public:
    explicit FakeListener(bool garbage) : m_garbage(garbage) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(m_fd, 64) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            m_port = ntohs(addr.sin_port);
        }
        if (m_garbage && m_port != 0) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~FakeListener() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    void Serve() {
        static const char k_reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        while (!m_stop) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (m_stop || (errno != EINTR && errno != ECONNABORTED)) {
                    return;
                }
                continue;
            }
            (void)!::write(c, k_reply, sizeof(k_reply) - 1);
            ::close(c);
        }
    }

    bool m_garbage;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

const std::string k_not_running = "ZORQA service is not running";
const std::string k_restore_refusal =
    "Restore config failed: Please stop the zorqa service before restoring the config, and restart the zorqa "
    "service after restored the config.";

// ---------------------------------------------------------------------------
// No usable daemon on the port: the shared pre-run refuses every daemon command with
// code 9 before its run step; restore refuses whenever anything holds the port, and
// scans the drives only when the port is free.

TEST(FaultMatrixE2E, NoUsableDaemonIsRefusedBeforeTheRunStep) {
    Sandbox s;
    fs::create_directories(s.host() / "sys/block");  // a host without drives
    // The endpoints the tool must not take for a daemon. Each is built lazily so that
    // only one of them holds resources at a time.
    struct Endpoint {
        std::string name;
        bool port_taken;  // restore must refuse
        std::function<std::shared_ptr<void>(int& port)> start;
    };
    const std::string inventory = s.WriteFile("inventory.json", ControllerInventory(2));
    auto daemon_with = [&s, inventory](std::vector<std::string> options) {
        return [&s, inventory, options](int& port) -> std::shared_ptr<void> {
            std::vector<std::string> all = {"--inventory", inventory, "--sync-rate", "1000000"};
            all.insert(all.end(), options.begin(), options.end());
            auto d = std::make_shared<Daemon>(s, all);
            port = d->port();
            return d;
        };
    };
    const std::vector<Endpoint> endpoints = {
        {"nothing listening", false,
         [](int& port) -> std::shared_ptr<void> {
             port = FreePort();
             return nullptr;
         }},
        {"silent listener", true,
         [](int& port) -> std::shared_ptr<void> {
             auto l = std::make_shared<FakeListener>(false);
             port = l->port();
             return l;
         }},
        {"HTTP/1.1 listener", true,
         [](int& port) -> std::shared_ptr<void> {
             auto l = std::make_shared<FakeListener>(true);
             port = l->port();
             return l;
         }},
        {"Ping refused", true, daemon_with({"--fail", "Ping=UNAVAILABLE:maintenance"})},
        {"Ping past its deadline", true, daemon_with({"--delay", "Ping=1500"})},
        // A daemon built with another mask: one bit off the shared one.
        {"wrong handshake mask", true, daemon_with({"--ping-mask", "7A6F7270"})},
    };
    for (const Endpoint& e : endpoints) {
        int port = 0;
        std::shared_ptr<void> holder = e.start(port);
        ASSERT_NE(port, 0) << e.name;
        std::vector<std::function<ProcResult()>> jobs;
        std::vector<std::string> labels;
        for (const DaemonCommand& c : DaemonCommands()) {
            for (const std::string& format : k_formats) {
                jobs.push_back([&s, port, args = WithFormat(c.args, format)] { return Verorize(s, port, args); });
                labels.push_back(e.name + ": " + c.kind + " " + format);
            }
        }
        jobs.push_back([&s, port] { return Verorize(s, port, {"restore", "config", "--auto"}); });
        jobs.push_back([&s, port] { return Verorize(s, port, {"restore", "config", "--auto", "--format", "json"}); });
        std::vector<ProcResult> results = RunAll(jobs);

        size_t i = 0;
        for (const DaemonCommand& c : DaemonCommands()) {
            for (const std::string& format : k_formats) {
                ExpectFailure(results[i], format, 9, c.title + " failed: " + k_not_running, k_not_running, labels[i]);
                ++i;
            }
        }
        // restore prints no envelope in either format.
        for (; i < results.size(); ++i) {
            SCOPED_TRACE(e.name + ": restore");
            const ProcResult& r = results[i];
            if (e.port_taken) {
                EXPECT_EQ(r.status, 9);
                EXPECT_EQ(r.err, k_restore_refusal + "\n");
                EXPECT_EQ(r.out, "");
            } else {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, "No zorqa.conf found\n");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Every status code the daemon can answer with is passed on unchanged: the code is
// the exit status and the envelope's code, its message the result line's and the
// envelope's message, whatever characters it holds.

TEST(FaultMatrixE2E, EveryDaemonStatusIsPassedOnUnchanged) {
    struct Code {
        int code;
        std::string name;
    };
    const std::vector<Code> codes = {
        {1, "CANCELLED"},           {2, "UNKNOWN"},        {3, "INVALID_ARGUMENT"},  {4, "DEADLINE_EXCEEDED"},
        {5, "NOT_FOUND"},           {6, "ALREADY_EXISTS"}, {7, "PERMISSION_DENIED"}, {8, "RESOURCE_EXHAUSTED"},
        {9, "FAILED_PRECONDITION"}, {10, "ABORTED"},       {11, "OUT_OF_RANGE"},     {12, "UNIMPLEMENTED"},
        {13, "INTERNAL"},           {14, "UNAVAILABLE"},   {15, "DATA_LOSS"},        {16, "UNAUTHENTICATED"},
    };
    Sandbox s;
    const std::string inventory = s.WriteFile("inventory.json", ControllerInventory(2));
    for (const Code& code : codes) {
        // Quotes, a backslash, a tab and non-ASCII text: the JSON document must escape
        // them and the result line must carry them as they are.
        const std::string message = fmt::format("{} \"busy\" \\ at\tnode é", code.name);
        std::vector<std::string> options = {"--inventory", inventory, "--sync-rate", "1000000"};
        for (const DaemonCommand& c : DaemonCommands()) {
            options.insert(options.end(), {"--fail", fmt::format("{}={}:{}", c.method, code.name, message)});
        }
        Daemon daemon(s, options);
        ASSERT_TRUE(daemon.ready()) << daemon.log();
        std::vector<std::function<ProcResult()>> jobs;
        for (const DaemonCommand& c : DaemonCommands()) {
            for (const std::string& format : k_formats) {
                jobs.push_back(
                    [&s, port = daemon.port(), args = WithFormat(c.args, format)] { return Verorize(s, port, args); });
            }
        }
        std::vector<ProcResult> results = RunAll(jobs);
        size_t i = 0;
        for (const DaemonCommand& c : DaemonCommands()) {
            for (const std::string& format : k_formats) {
                ExpectFailure(results[i], format, code.code, c.title + " failed: " + message, message,
                              fmt::format("{} {} {}", code.name, c.kind, format));
                ++i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The daemon dies while the tool waits for its answer: the call ends with UNAVAILABLE
// at once (the tool does not sit out its 300-second deadline) and is reported like any
// other daemon status.

// The PID of the zorqa_server serving `state_dir` (the sandbox's own child).
pid_t DaemonPid(const fs::path& state_dir) {
    const std::string wanted = std::string("--state-dir") + '\0' + state_dir.string() + '\0';
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline(std::istreambuf_iterator<char>(in), {});
        if (cmdline.find("zorqa_server") != std::string::npos && cmdline.find(wanted) != std::string::npos) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return -1;
}

// True once a thread of `pid` sleeps in the daemon's injected delay: the only sleep in
// the daemon, so the tool's request has arrived and is being held.
bool HoldsACall(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
        std::ifstream in(task.path() / "syscall");
        long nr = -1;
        in >> nr;
        if (nr == 230 /* clock_nanosleep */ || nr == 35 /* nanosleep */) {
            return true;
        }
    }
    return false;
}

TEST(FaultMatrixE2E, DaemonKilledMidCallIsUnavailable) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "the held call is recognised by x86-64 system call numbers";
#endif
    Sandbox s;
    const std::string inventory = s.WriteFile("inventory.json", ControllerInventory(2));
    for (const DaemonCommand& c : DaemonCommands()) {
        for (const std::string& format : k_formats) {
            const std::string where = c.kind + " " + format;
            SCOPED_TRACE(where);
            Daemon daemon(s, {"--inventory", inventory, "--delay", c.method + "=120000"});
            ASSERT_TRUE(daemon.ready()) << daemon.log();
            const pid_t pid = DaemonPid(s.state());
            ASSERT_GT(pid, 0);
            auto run = std::async(std::launch::async, [&s, port = daemon.port(), args = WithFormat(c.args, format)] {
                return Verorize(s, port, args);
            });
            // Bounded: the tool reaches its call within a fraction of a second.
            bool held = false;
            for (int i = 0; i < 1000 && !held; ++i) {
                held = HoldsACall(pid);
                if (!held) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
            EXPECT_TRUE(held) << "the call never reached the daemon";
            ProcResult r = run.get();
            EXPECT_EQ(r.status, 14) << r.err;
            const std::string prefix = c.title + " failed: ";
            EXPECT_EQ(r.first_err_line().rfind(prefix, 0), 0u) << r.err;
            EXPECT_GT(r.first_err_line().size(), prefix.size()) << "no message: " << r.err;
            if (format == "json") {
                Json doc = r.json();
                ASSERT_FALSE(doc.is_discarded()) << r.out;
                EXPECT_EQ(doc.value("ErrorCode", -1), 14);
                EXPECT_EQ(prefix + doc.value("ErrorMessage", std::string()), r.first_err_line());
            } else {
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Some objects of one request fail: the command ends with the partial code 1001, says
// which objects failed with their own codes, and still reports the ones that succeeded.

// A daemon on four drives in a sandbox of its own, with `faults`.
struct FaultyDaemon {
    explicit FaultyDaemon(const std::vector<std::string>& faults) {
        std::vector<std::string> options = {"--inventory", sandbox.WriteFile("inventory.json", ControllerInventory(4)),
                                            "--sync-rate", "1000000"};
        options.insert(options.end(), faults.begin(), faults.end());
        daemon = std::make_unique<Daemon>(sandbox, options);
    }
    ProcResult Run(const std::vector<std::string>& args) const { return Verorize(sandbox, daemon->port(), args); }

    Sandbox sandbox;
    std::unique_ptr<Daemon> daemon;
};

TEST(FaultMatrixE2E, PartialFailureReportsEachObject) {
    struct Case {
        std::string name;
        std::vector<std::string> faults;
        std::vector<std::string> setup;  // run first, must succeed
        std::vector<std::string> args;
        std::string err;          // default format, whole standard error
        std::string json_result;  // the envelope's "Result", compact
    };
    const std::vector<Case> cases = {
        {"create, one device refused",
         {"--fail-device", "/dev/nvme1=NOT_FOUND:namespace vanished"},
         {},
         {"create", "pd", "/dev/nvme0-1", "-q"},
         "Create physical drive failed: Failed to create some PD(s)\n"
         "Create physical drive PD0 (/dev/nvme0: nqn.2023-06.com.orvexsim:nvme:E2E0000) successfully.\n"
         "Create physical drive /dev/nvme1 failed: namespace vanished\n",
         R"([{"RequestedDevice":"/dev/nvme0","ErrorCode":0,"ErrorMessage":"","PdId":0},)"
         R"({"RequestedDevice":"/dev/nvme1","ErrorCode":5,"ErrorMessage":"namespace vanished","PdId":-1}])"},
        {"delete, one ID refused",
         {"--fail-id", "PhysicalDriveDelete:1=FAILED_PRECONDITION:busy"},
         {"create", "pd", "/dev/nvme0-2", "-q"},
         {"delete", "pd", "0-2"},
         "Delete physical drive failed: Failed to delete some PDs.\n"
         "Delete physical drive PD0 successfully.\n"
         "Delete physical drive PD2 successfully.\n"
         "Delete physical drive PD1 failed: busy\n",
         R"({"SuccessfulPdIds":[0,2],"FailedPdIds":[{"Id":1,"ErrorCode":9,"ErrorMessage":"busy"}]})"},
        // proto3 drops a zero code: the entry still counts as a failure, in its line
        // (with code 2), the partial code and the JSON record (as received).
        {"delete, one ID refused without a code",
         {"--fail-id", "PhysicalDriveDelete:0=0:gone away"},
         {"create", "pd", "/dev/nvme0-2", "-q"},
         {"delete", "pd", "0-1"},
         "Delete physical drive failed: Failed to delete some PDs.\n"
         "Delete physical drive PD1 successfully.\n"
         "Delete physical drive PD0 failed: gone away\n",
         R"({"SuccessfulPdIds":[1],"FailedPdIds":[{"Id":0,"ErrorCode":0,"ErrorMessage":"gone away"}]})"},
    };
    for (const Case& c : cases) {
        for (const std::string& format : k_formats) {
            SCOPED_TRACE(c.name + " " + format);
            // A fresh daemon and state each time, so both formats see the same objects.
            FaultyDaemon d(c.faults);
            ASSERT_TRUE(d.daemon->ready()) << d.daemon->log();
            if (!c.setup.empty()) {
                ProcResult setup = d.Run(c.setup);
                ASSERT_EQ(setup.status, 0) << setup.err;
            }
            ProcResult r = d.Run(WithFormat(c.args, format));
            EXPECT_EQ(r.status, k_partial) << r.err;
            if (format == "json") {
                EXPECT_EQ(r.err, c.err.substr(0, c.err.find('\n') + 1));
                Json doc = r.json();
                ASSERT_FALSE(doc.is_discarded()) << r.out;
                EXPECT_EQ(doc.value("ErrorCode", -1), 1001);
                EXPECT_EQ(doc["Result"].dump(), c.json_result);
            } else {
                EXPECT_EQ(r.err, c.err);
                EXPECT_EQ(r.out, "");
            }
        }
    }
}

}  // namespace
}  // namespace e2e
