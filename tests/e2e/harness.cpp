/*
 * Starts the verorize tool and the zorqa_server daemon as child processes inside a throwaway
 * directory tree, and collects what they return. Sandbox owns the tree and the environment that
 * points children at its host and product directories. RunProcess runs one command and returns its
 * output and exit status. Daemon starts a server on a probed port and waits until its log says it
 * is listening. Verorize joins the two by passing the daemon's port to the tool.
 * ControllerInventory writes the drive list that the daemon is given with --inventory.
 */
#include "tests/e2e/harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {

namespace {

// The process environment with `extra` laid over it, as spawn wants it.
std::vector<std::string> MergedEnv(const std::map<std::string, std::string>& extra) {
    // The std::map sorts the entries by key, and a key in `extra` overrides the inherited value.
    // Inherited entries that have no '=' are dropped.
    std::map<std::string, std::string> all;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            all[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [k, v] : extra) {
        all[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : all) {
        out.push_back(k + "=" + v);
    }
    return out;
}

// The pointers point into `texts`, so `texts` must stay alive and unresized while they are used.
// The trailing nullptr ends the array as argv and envp require.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) {
        out.push_back(t.data());
    }
    out.push_back(nullptr);
    return out;
}

// A killed child is reported the way a shell reports it: SIGKILL (9) becomes 128 + 9 = 137.
int StatusOf(int wait_status) {
    if (WIFEXITED(wait_status)) {
        return WEXITSTATUS(wait_status);
    }
    if (WIFSIGNALED(wait_status)) {
        return 128 + WTERMSIG(wait_status);
    }
    return -1;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

// The counter is atomic because Daemons may be built on several threads, and each one needs its
// own log name, starting at daemon-1.log.
int NextDaemonNumber() {
    static std::atomic<int> number{0};
    return ++number;
}

}  // namespace

// Exceptions are off, so anything other than exactly one JSON document yields a discarded value,
// which the tests check with is_discarded().
nlohmann::ordered_json ProcResult::json() const { return nlohmann::ordered_json::parse(out, nullptr, false); }

// If there is no newline, find returns npos and the whole of standard error is returned.
std::string ProcResult::first_err_line() const { return err.substr(0, err.find('\n')); }

std::string BinDir() {
    const char* dir = std::getenv("ZQ_BIN_DIR");
    return dir != nullptr ? dir : ZQ_DEFAULT_BIN_DIR;
}

// Binding port 0 makes the kernel pick a port. The socket is then closed, so the port is free but
// not reserved, which is why Daemon retries. Returns 0 if the bind fails.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// Standard input is /dev/null. The pipes are O_CLOEXEC so the child keeps only the copies dup2'd
// onto descriptors 1 and 2.
ProcResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      int guard_seconds) {
    ProcResult result;
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = MergedEnv(env);
    std::vector<char*> c_args = CStrings(args);
    std::vector<char*> c_env = CStrings(envs);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, otherwise the reads never see end-of-file after the
    // child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(guard_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_fds = 2;
    bool killed = false;
    while (open_fds > 0) {
        // The 200 ms timeout lets the guard deadline be checked even while the child writes
        // nothing.
        int n = poll(fds, 2, 200);
        if (n < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[65536];
                ssize_t got = read(fds[i].fd, buf, sizeof(buf));
                if (got > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
        // The child is killed only once. The loop then keeps reading until the pipes close, and
        // waitpid reaps the child, whose status becomes 137.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    result.status = StatusOf(wait_status);
    return result;
}

// The name comes from two random_device draws, so concurrent sandboxes do not collide.
Sandbox::Sandbox() {
    std::random_device rd;
    m_root = std::filesystem::temp_directory_path() / fmt::format("zq-e2e-{:08x}{:08x}", rd(), rd());
    std::filesystem::create_directories(host());
    std::filesystem::create_directories(product());
    std::filesystem::create_directories(state());
}

Sandbox::~Sandbox() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(m_root, ec);
}

std::map<std::string, std::string> Sandbox::env() const {
    return {{"ZORQA_HOST_ROOT", host().string()}, {"ProgramFiles", product().string()}};
}

void Sandbox::WriteHostFile(const std::string& absolute_path, const std::string& content) const {
    // The paths are joined as strings because `/` with an absolute right side would replace the
    // root. For example, "/sys/block/x" becomes "<host>/sys/block/x".
    std::filesystem::path full = host().string() + absolute_path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
}

// No directories are created here, so `name` must land directly in the root or in a directory that
// already exists.
std::string Sandbox::WriteFile(const std::string& name, const std::string& content) const {
    std::filesystem::path full = m_root / name;
    std::ofstream(full, std::ios::binary) << content;
    return full.string();
}

Daemon::Daemon(const Sandbox& sandbox, const std::vector<std::string>& options)
    : m_log(sandbox.root() / fmt::format("daemon-{}.log", NextDaemonNumber())) {
    // A port can be taken between the probe and the bind; try a few.
    for (int attempt = 0; attempt < 5 && !m_ready; ++attempt) {
        // Each attempt probes a new port, since the last one may have been taken.
        m_port = FreePort();
        std::vector<std::string> args = {BinDir() + "/zorqa_server", "--port", std::to_string(m_port), "--state-dir",
                                         sandbox.state().string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> envs = MergedEnv(sandbox.env());
        std::vector<char*> c_args = CStrings(args);
        std::vector<char*> c_env = CStrings(envs);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error is duplicated onto the log opened as standard output, so both streams
        // land in one file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, c_args[0], &actions, nullptr, c_args.data(), c_env.data());
        posix_spawn_file_actions_destroy(&actions);
        // A failure to spawn is not retried. m_ready stays false.
        if (rc != 0) {
            ADD_FAILURE() << "cannot start zorqa_server: " << std::strerror(rc);
            return;
        }
        m_pid = pid;
        // Start-up is a matter of milliseconds; the bound only stops a hung daemon
        // from hanging the suite.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            // Readiness is judged only by this text in the log, which is reread on every pass.
            if (log().find("listening on") != std::string::npos) {
                m_ready = true;
                break;
            }
            int wait_status = 0;
            // A daemon that exits before it is ready is reaped, and the next attempt tries another
            // port.
            if (waitpid(m_pid, &wait_status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!m_ready) {
        ADD_FAILURE() << "zorqa_server did not become ready:\n" << log();
    }
}

// m_pid is -1 if the daemon exited during start-up. If a test has already killed the daemon, the
// kill here fails and waitpid still reaps it.
Daemon::~Daemon() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int wait_status = 0;
        waitpid(m_pid, &wait_status, 0);
    }
}

std::string Daemon::log() const { return ReadAll(m_log); }

// The port option is appended after the caller's arguments, and the binary is placed in front of
// them.
ProcResult Verorize(const Sandbox& sandbox, int port, std::vector<std::string> args) {
    args.insert(args.begin(), BinDir() + "/verorize");
    args.push_back("--daemon-port");
    args.push_back(std::to_string(port));
    return RunProcess(args, sandbox.env());
}

// Drive i gets /dev/nvme{i}, serial E2E{i:04d}, NUMA node i % 2 and PCI bus 0x41 + i. For example,
// i = 1 gives /dev/nvme1, E2E0001, node 1 and 0000:42:00.0.
std::string ControllerInventory(int count) {
    nlohmann::json drives = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        drives.push_back({{"dev_path", fmt::format("/dev/nvme{}", i)},
                          {"nqn", fmt::format("nqn.2023-06.com.orvexsim:nvme:E2E{:04d}", i)},
                          {"vendor", "OrvexSim"},
                          {"model", "OrvexSim DC1920 NVMe SSD"},
                          {"serial", fmt::format("E2E{:04d}", i)},
                          {"fw_rev", "1.2.0"},
                          {"capacity", 3750748848ULL * 512ULL},
                          {"numa_node", i % 2},
                          {"address", fmt::format("0000:{:02x}:00.0", 0x41 + i)},
                          {"nsid", 1},
                          {"slot", i}});
    }
    return nlohmann::json{{"drives", drives}}.dump(2);
}

// GoogleTest uses this to name a parameterised case: the arguments are joined by spaces, with a
// trailing space.
void PrintTo(const ErrCase& c, std::ostream* os) {
    for (const auto& a : c.args) {
        *os << a << ' ';
    }
}

}  // namespace e2e
