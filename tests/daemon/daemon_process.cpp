/*
 * Launches the daemon binary for end-to-end tests. Spawn starts it with the test's environment
 * plus extra entries and with standard output and error merged onto one pipe; ReadSome reads that
 * pipe with a poll timeout, and WaitExit reaps the child. RunDaemon runs a process to its end and
 * collects its output, while DaemonProcess keeps one running. start waits for the listening line,
 * stop sends SIGTERM, drains the output and reaps the child, and the destructor kills whatever is
 * still running. FreePort lets the kernel pick an unused loopback port.
 */
#include "tests/daemon/daemon_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace zqtest {

namespace {

// Starts the daemon with standard output and error on one pipe.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int* out_fd) {
    int fds[2];
    // O_CLOEXEC keeps the read end out of the child; the dup2 actions give the child its own
    // copies of the write end, which do not close on exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // The first element is the full binary path, also passed as the spawn path, since posix_spawn
    // does not search PATH.
    std::vector<std::string> full = {DaemonBinary()};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) {
        // The pointers refer into full and envs, which must stay alive until posix_spawn returns.
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) {
        envs.emplace_back(*e);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : envs) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return -1;
    }
    *out_fd = fds[0];
    return pid;
}

// Reads what is there; false at end of file or after `wait_ms` without data.
bool ReadSome(int fd, std::string& into, int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    // A timeout or poll error returns false just like end of file, so callers cannot tell them
    // apart from the result.
    if (::poll(&p, 1, wait_ms) <= 0) {
        return false;
    }
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) {
        return false;
    }
    into.append(buf, static_cast<size_t>(n));
    return true;
}

int WaitExit(pid_t pid) {
    int status = 0;
    // Retries a wait cut short by a signal. A child ended by a signal maps to -1.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string DaemonBinary() {
    const char* dir = std::getenv("ZQ_BIN_DIR");
    // ZQ_DEFAULT_BIN_DIR is a compile-time default, used when the environment variable is unset.
    return std::string(dir != nullptr ? dir : ZQ_DEFAULT_BIN_DIR) + "/zorqa_server";
}

int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = -1;
    // Binding to port 0 makes the kernel choose one; the socket is closed on return, so the port
    // is only known to be free at that moment. -1 when the socket cannot be bound.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

ExitResult RunDaemon(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    ExitResult r;
    int fd = -1;
    pid_t pid = Spawn(args, env, &fd);
    if (pid < 0) {
        return r;
    }
    // A daemon that unexpectedly starts serving is stopped after a while.
    int idle = 0;
    while (true) {
        // Any output resets the silence counter.
        if (ReadSome(fd, r.output, 1000)) {
            idle = 0;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // A hang-up with no data left means every writer has closed the pipe, so the process is
        // finished writing.
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
            break;
        }
        // After more than 20 one-second waits with no output in a row, the process is killed so it
        // cannot block the test.
        if (++idle > 20) {
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::close(fd);
    r.exit_code = WaitExit(pid);
    return r;
}

DaemonProcess::DaemonProcess(std::vector<std::string> args, std::vector<std::string> env)
    : m_args(std::move(args)), m_env(std::move(env)) {}

// Kills and reaps a process still running, so no child outlives the test.
DaemonProcess::~DaemonProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        WaitExit(m_pid);
    }
    if (m_out_fd >= 0) {
        ::close(m_out_fd);
    }
}

bool DaemonProcess::start() {
    m_output.clear();
    m_pid = Spawn(m_args, m_env, &m_out_fd);
    if (m_pid < 0) {
        return false;
    }
    // Start-up is quick; the bound only keeps a broken daemon from hanging the test.
    for (int waited = 0; waited < 60; ++waited) {
        // Needs the banner and a newline anywhere in the output.
        if (m_output.find("zorqa_server listening on 127.0.0.1:") != std::string::npos &&
            m_output.find('\n') != std::string::npos) {
            return true;
        }
        if (!ReadSome(m_out_fd, m_output, 500)) {
            int status = 0;
            // If the child has already exited it is reaped here and m_pid cleared, so running()
            // turns false and the destructor does not signal an unrelated process.
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
        }
    }
    return false;
}

int DaemonProcess::stop() {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, SIGTERM);
    // Drains until end of file or 5 s of silence, so output() keeps the shutdown messages.
    while (ReadSome(m_out_fd, m_output, 5000)) {
    }
    int code = WaitExit(m_pid);
    // The fields are reset so the destructor and a later start() do not act on the old process or
    // descriptor.
    m_pid = -1;
    ::close(m_out_fd);
    m_out_fd = -1;
    return code;
}

}  // namespace zqtest
