// Terminal modes and the hidden line reader on a pseudo-terminal.

#include "internal/prompt/terminal_mode.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "internal/prompt/secret.h"

namespace prompt {
namespace {

// Opens a pseudo-terminal pair for one test. The slave end is the terminal the code under test
// changes, and the master end plays the keyboard. Both ends are closed when the object goes out of
// scope.
struct Pty {
    Pty() { EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Pty() {
        close(master);
        close(slave);
    }
    // Reads the slave's attributes from the kernel each time, so every check sees what the guards
    // actually left behind.
    termios Mode() const {
        termios t{};
        EXPECT_EQ(tcgetattr(slave, &t), 0);
        return t;
    }
    int master = -1;
    int slave = -1;
};

// Compares only the four flag words plus VMIN and VTIME, which are the fields the modes are
// checked on. Other control characters and the line speeds are not compared.
bool Same(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cflag == b.c_cflag && a.c_oflag == b.c_oflag &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Nests a raw guard inside a no-echo guard. Leaving the inner scope must bring back the outer
// guard's mode, not the mode from before both guards. Leaving the outer scope must bring back the
// original mode.
TEST(TerminalMode, ModesAndNestingRestoreTheSavedMode) {
    Pty pty;
    const termios original = pty.Mode();
    EXPECT_TRUE(IsTerminal(pty.slave));
    {
        auto no_echo = TerminalModeGuard::Enter(pty.slave, TerminalMode::NoEcho);
        ASSERT_TRUE(no_echo);
        termios t = pty.Mode();
        EXPECT_EQ(t.c_lflag & ECHO, 0u);
        EXPECT_NE(t.c_lflag & ICANON, 0u);
        EXPECT_NE(t.c_lflag & ISIG, 0u);  // Ctrl-C still interrupts a hidden prompt
        {
            auto raw = TerminalModeGuard::Enter(pty.slave, TerminalMode::Raw);
            ASSERT_TRUE(raw);
            t = pty.Mode();
            EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
            EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
            // Output processing stays on in raw mode, so output post-processing such as newline
            // translation still applies.
            EXPECT_NE(t.c_oflag & OPOST, 0u);
            // A VMIN of 1 makes each read return as soon as one byte arrives.
            EXPECT_EQ(t.c_cc[VMIN], 1);
        }
        t = pty.Mode();  // back to the no-echo mode of the outer guard
        EXPECT_EQ(t.c_lflag & ECHO, 0u);
        EXPECT_NE(t.c_lflag & ICANON, 0u);
    }
    EXPECT_TRUE(Same(pty.Mode(), original));
}

// A pipe end is not a terminal. IsTerminal, Enter and ReadSecretLine must all refuse it, and no
// prompt may be written.
TEST(TerminalMode, RefusesWhatIsNoTerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(IsTerminal(fds[0]));
    EXPECT_FALSE(TerminalModeGuard::Enter(fds[0], TerminalMode::Raw));
    std::ostringstream out;
    EXPECT_FALSE(ReadSecretLine(fds[0], out, "Enter Key: "));
    EXPECT_EQ(out.str(), "");  // no question without a terminal to answer it
    close(fds[0]);
    close(fds[1]);
}

// Each fatal signal ends the process with its default action after the mode is handed back.
TEST(TerminalMode, FatalSignalsRestoreTheModeFirst) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        Pty pty;
        const termios original = pty.Mode();
        // The child enters raw mode and raises the signal. The terminal mode lives in the shared
        // pty, so the parent can check what the child left behind.
        const pid_t pid = fork();
        if (pid == 0) {
            auto guard = TerminalModeGuard::Enter(pty.slave, TerminalMode::Raw);
            // Exit code 2 marks a failed Enter, which the WIFSIGNALED check below then reports as
            // a failure instead of passing.
            if (!guard) {
                _exit(2);
            }
            raise(sig);
            _exit(3);  // not reached: the default action ends the process
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The child must die by that same signal, not by an exit, so the mode is restored and the
        // default action still runs.
        ASSERT_TRUE(WIFSIGNALED(status)) << sig << " status " << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(Same(pty.Mode(), original)) << sig;
    }
}

// Each case writes its bytes to the master before reading, so all the input is already queued when
// ReadSecretLine starts. CR and LF both end the line, and text after the first line end is not
// returned. Ctrl-D on an empty line gives no line. Ctrl-D after typed text hands that text over,
// and a second Ctrl-D then ends the input.
TEST(SecretLine, ReadsOneHiddenLine) {
    struct Case {
        std::string typed;
        bool ok;
        std::string line;
    };
    for (const Case& c : {Case{"s3cret\n", true, "s3cret"}, Case{"s3cret\r", true, "s3cret"},  // Enter sends CR
                          Case{"a b\tc\nnext\n", true, "a b\tc"}, Case{"\n", true, ""}, Case{"\x04", false, ""},
                          Case{"typed\x04\x04", true, "typed"}}) {
        Pty pty;
        const termios original = pty.Mode();
        // The pty must accept every byte at once, otherwise the case would be only partly typed.
        ASSERT_EQ(write(pty.master, c.typed.data(), c.typed.size()), static_cast<ssize_t>(c.typed.size()));
        std::ostringstream out;
        auto line = ReadSecretLine(pty.slave, out, "Enter Key: ");
        EXPECT_EQ(static_cast<bool>(line), c.ok) << c.typed;
        if (line) {
            EXPECT_EQ(*line, c.line);
        }
        // The prompt goes to the given stream, and the mode must be restored after each read
        // whether or not a line came back.
        EXPECT_EQ(out.str(), "Enter Key: ");
        EXPECT_TRUE(Same(pty.Mode(), original));
    }
}

}  // namespace
}  // namespace prompt
