#pragma once
// Terminal modes for prompts: hidden input (no echo) and raw key-by-key input, always handed back.

#include <termios.h>

#include <memory>

#include "internal/zqoutput/status.h"

namespace prompt {

enum class TerminalMode { Raw, NoEcho };

// True when fd is a terminal.
bool IsTerminal(int fd);

// Puts the terminal on `fd` into `mode` until destroyed; the saved mode is restored on destruction
// and also when the process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (restore, then re-raise
// with the default action). Raw: no echo, no canonical mode, no signals from keys (Ctrl-C arrives as
// 0x03; Enter arrives as '\r'; output processing is kept, so "\n" still starts a new line).
// NoEcho: canonical line input with echo off except for the line end.
// Guards may nest on one terminal; they must be destroyed in reverse order of creation.
class TerminalModeGuard {
public:
    // Fails with a message when fd is not a terminal or its mode cannot be set.
    static zqoutput::Result<std::unique_ptr<TerminalModeGuard>> Enter(int fd, TerminalMode mode);
    ~TerminalModeGuard();

    TerminalModeGuard(const TerminalModeGuard&) = delete;
    TerminalModeGuard& operator=(const TerminalModeGuard&) = delete;

private:
    TerminalModeGuard(int fd, const termios& saved) : m_fd(fd), m_saved(saved) {}

    int m_fd;
    termios m_saved;
};

}  // namespace prompt
