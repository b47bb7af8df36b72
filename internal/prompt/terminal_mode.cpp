#include "internal/prompt/terminal_mode.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace prompt {
namespace {

constexpr int k_restore_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int k_signal_count = static_cast<int>(sizeof(k_restore_signals) / sizeof(k_restore_signals[0]));

// A signal handler can reach nothing but process-wide storage, so the mode to restore on a fatal
// signal lives here. It is written only while the handlers are not installed (outermost guard) or
// not read (depth changes), and read only by the handler.
struct SignalRestore {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios saved{};
    int depth = 0;
    struct sigaction previous[k_signal_count] {};
};

SignalRestore& Restore() {
    static SignalRestore restore;
    return restore;
}

extern "C" void RestoreAndReraise(int sig) {
    SignalRestore& r = Restore();
    const int saved_errno = errno;
    if (r.armed != 0) {
        // tcsetattr, sigaction, sigprocmask and raise are async-signal-safe.
        ::tcsetattr(r.fd, TCSANOW, &r.saved);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    ::raise(sig);
    errno = saved_errno;
}

void InstallHandlers(SignalRestore& r) {
    struct sigaction act {};
    act.sa_handler = RestoreAndReraise;
    sigemptyset(&act.sa_mask);
    for (int sig : k_restore_signals) {
        sigaddset(&act.sa_mask, sig);
    }
    for (int i = 0; i < k_signal_count; ++i) {
        ::sigaction(k_restore_signals[i], &act, &r.previous[i]);
    }
}

void RemoveHandlers(SignalRestore& r) {
    for (int i = 0; i < k_signal_count; ++i) {
        ::sigaction(k_restore_signals[i], &r.previous[i], nullptr);
    }
}

termios Apply(termios t, TerminalMode mode) {
    switch (mode) {
        case TerminalMode::Raw:
            t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
            t.c_cflag |= CS8;
            t.c_cc[VMIN] = 1;
            t.c_cc[VTIME] = 0;
            break;
        case TerminalMode::NoEcho:
            t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
            // The line end still shows, so what follows the prompt starts on a line of its own.
            t.c_lflag |= ICANON | ECHONL;
            t.c_iflag |= ICRNL;
            break;
    }
    return t;
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

zqoutput::Result<std::unique_ptr<TerminalModeGuard>> TerminalModeGuard::Enter(int fd, TerminalMode mode) {
    termios saved{};
    if (!IsTerminal(fd) || ::tcgetattr(fd, &saved) != 0) {
        return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("file descriptor {} is not a terminal", fd)));
    }
    SignalRestore& r = Restore();
    if (r.depth == 0) {
        r.fd = fd;
        r.saved = saved;
        r.armed = 1;
        InstallHandlers(r);
    }
    ++r.depth;
    auto guard = std::unique_ptr<TerminalModeGuard>(new TerminalModeGuard(fd, saved));
    const termios wanted = Apply(saved, mode);
    if (::tcsetattr(fd, TCSANOW, &wanted) != 0) {
        const int err = errno;
        // The guard's destructor restores the saved mode and removes the handlers.
        guard.reset();
        return zqoutput::Fail(
            zqoutput::Status::Plain(fmt::format("cannot set the terminal mode: {}", std::strerror(err))));
    }
    return guard;
}

TerminalModeGuard::~TerminalModeGuard() {
    ::tcsetattr(m_fd, TCSANOW, &m_saved);
    SignalRestore& r = Restore();
    if (--r.depth == 0) {
        r.armed = 0;
        RemoveHandlers(r);
    }
}

}  // namespace prompt
