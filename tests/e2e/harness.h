#pragma once
// End-to-end harness: the built verorize run against the built stand-in daemon.
// A Sandbox is a temporary directory holding the host root (ZORQA_HOST_ROOT), the
// product directory (ProgramFiles) and the daemon's state; a Daemon is one
// zorqa_server on a free loopback port inside a sandbox.

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// What one process wrote and how it ended.
struct ProcResult {
    std::string out;
    std::string err;
    int status = -1;  // exit status, or 128 + signal number

    // The standard output read as one JSON document (a discarded value when it is not one).
    nlohmann::ordered_json json() const;
    // The first line of standard error, without its line break.
    std::string first_err_line() const;
};

// $ZQ_BIN_DIR, where zq_add_test puts verorize and zorqa_server.
std::string BinDir();

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreePort();

// Runs argv (argv[0] a path) with the process environment plus `env` (overriding),
// captures both output streams separately and waits for the end. A run that takes
// longer than `guard_seconds` is killed (the test then sees the signal status).
ProcResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      int guard_seconds = 120);

class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path host() const { return m_root / "host"; }
    std::filesystem::path product() const { return m_root / "pf"; }
    std::filesystem::path state() const { return m_root / "state"; }

    // ZORQA_HOST_ROOT and ProgramFiles for both processes.
    std::map<std::string, std::string> env() const;

    // Writes `content` to <host root><absolute_path>, creating the parents.
    void WriteHostFile(const std::string& absolute_path, const std::string& content) const;
    // Writes `content` to <sandbox>/<name> and returns the full path.
    std::string WriteFile(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path m_root;
};

class Daemon {
public:
    // Starts zorqa_server on a free port with the sandbox's state directory and
    // `options`, and waits for its "listening" line. Fails the test when it
    // ends before that; ready() tells callers whether to go on.
    Daemon(const Sandbox& sandbox, const std::vector<std::string>& options = {});
    ~Daemon();  // SIGTERM, then waits
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    int port() const { return m_port; }
    bool ready() const { return m_ready; }
    // Everything the daemon printed (for failure messages).
    std::string log() const;

private:
    int m_port = 0;
    int m_pid = -1;
    bool m_ready = false;
    std::filesystem::path m_log;
};

// Runs `verorize <args> --daemon-port <port>` in the sandbox's environment.
ProcResult Verorize(const Sandbox& sandbox, int port, std::vector<std::string> args);

// An inventory of `count` NVMe drives named /dev/nvme<i> (controller-style names, so
// that /dev/nvme0-3 style ranges name them), NUMA node i % 2, 1.92 TB each.
std::string ControllerInventory(int count);

// One row of a failure table: the command's words, the first line of standard error
// (the result line) and the exit status. Shown by its words in test names.
struct ErrCase {
    std::vector<std::string> args;
    std::string line;
    int status;
};
void PrintTo(const ErrCase& c, std::ostream* os);

}  // namespace e2e
