/*
 * Reads one line from a terminal with echo turned off, one byte at a time. The mode guard is held
 * until the function returns.
 */
#include "internal/prompt/secret.h"

#include <unistd.h>

#include <cerrno>

#include "internal/prompt/terminal_mode.h"

namespace prompt {

zqoutput::Result<std::string> ReadSecretLine(int fd, std::ostream& out, std::string_view question) {
    auto guard = TerminalModeGuard::Enter(fd, TerminalMode::NoEcho);
    if (!guard) {
        return zqoutput::Fail(guard.error());
    }
    // The question is written only once the mode has been entered.
    out << question << std::flush;
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // Interrupted reads are retried; any other read error fails.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return zqoutput::Fail(zqoutput::Status::Plain("cannot read from the terminal"));
        }
        if (n == 0) {
            // End of input: what was typed before it (Ctrl-D after text) still counts.
            if (line.empty()) {
                return zqoutput::Fail(zqoutput::Status::Plain("end of input"));
            }
            break;
        }
        // Only LF ends the line. A CR before it is removed afterwards, so "abc\r\n" gives "abc".
        if (c == '\n') {
            break;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

}  // namespace prompt
