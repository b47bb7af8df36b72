#pragma once
// Runs the built zorqa_server for end-to-end tests: a free loopback port, a
// private state directory, host root and product directory.

#include <sys/types.h>

#include <string>
#include <vector>

namespace zqtest {

// $ZQ_BIN_DIR/zorqa_server.
std::string DaemonBinary();

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreePort();

struct ExitResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error
};

// Runs the daemon to its end (for start-up failures and -v).
ExitResult RunDaemon(const std::vector<std::string>& args, const std::vector<std::string>& env);

class DaemonProcess {
public:
    // `env` entries are NAME=VALUE, added to the test's environment.
    DaemonProcess(std::vector<std::string> args, std::vector<std::string> env);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Starts the daemon and waits for its "listening" line. False (with the
    // daemon's output in output()) when it ends or stays silent instead.
    bool start();
    // SIGTERM and wait; the exit status (-1 when it did not end normally).
    int stop();
    bool running() const { return m_pid > 0; }
    const std::string& output() const { return m_output; }

private:
    std::vector<std::string> m_args;
    std::vector<std::string> m_env;
    pid_t m_pid = -1;
    int m_out_fd = -1;
    std::string m_output;
};

}  // namespace zqtest
