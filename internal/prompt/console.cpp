/*
 * Builds the real terminal behind the prompts. The opener's lambda puts `in_fd` into raw mode
 * through a TerminalModeGuard, then hands that guard to a Console, which owns it together with a
 * key source and a screen. Keys come from one-byte reads fed to a KeyDecoder. Drawing goes to the
 * output stream, and the width is asked of the descriptors by ioctl. The guard lives exactly as
 * long as the Console.
 */
#include "internal/prompt/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <ostream>

#include "internal/prompt/terminal_mode.h"

namespace prompt {

namespace {

class FdKeySource : public KeySource {
public:
    explicit FdKeySource(int fd) : m_fd(fd) {}

    // Reads one byte per call, so nothing beyond the current key is taken from the descriptor. An
    // interrupted read is retried, and end of file or any other read error gives KeyCode::End.
    // Bytes that only start a sequence loop for more.
    Key Next() override {
        for (;;) {
            unsigned char byte = 0;
            ssize_t n = ::read(m_fd, &byte, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return Key{KeyCode::End, {}};
            }
            if (auto key = m_decoder.Feed(byte)) {
                return *key;
            }
        }
    }

private:
    int m_fd;
    KeyDecoder m_decoder;
};

class StreamScreen : public Screen {
public:
    StreamScreen(std::ostream& out, int out_fd, int in_fd) : m_out(out), m_out_fd(out_fd), m_in_fd(in_fd) {}

    void Write(std::string_view text) override {
        m_out.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
    }

    int Columns() const override {
        // Tries the output descriptor first, then the input one, so output redirected to a file
        // still gets the width of the terminal on input. Gives 0 when neither reports a nonzero
        // column count.
        for (int fd : {m_out_fd, m_in_fd}) {
            winsize size{};
            if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
                return size.ws_col;
            }
        }
        return 0;
    }

private:
    std::ostream& m_out;
    int m_out_fd;
    int m_in_fd;
};

class Console : public Terminal {
public:
    Console(std::unique_ptr<TerminalModeGuard> guard, int in_fd, std::ostream& out, int out_fd)
        : m_guard(std::move(guard)), m_keys(in_fd), m_screen(out, out_fd, in_fd) {}

    KeySource& keys() override { return m_keys; }
    Screen& screen() override { return m_screen; }

private:
    // Declared first, so the guard is destroyed after the key source and the screen that use its
    // terminal.
    std::unique_ptr<TerminalModeGuard> m_guard;
    FdKeySource m_keys;
    StreamScreen m_screen;
};

}  // namespace

TerminalOpener ConsoleOpener(int in_fd, std::ostream& out, int out_fd) {
    // Captures `out` by reference, so the stream must outlive every Terminal this opener makes.
    // Each call enters the mode anew and fails with the guard's error when that does not work.
    return [in_fd, &out, out_fd]() -> zqoutput::Result<std::unique_ptr<Terminal>> {
        auto guard = TerminalModeGuard::Enter(in_fd, TerminalMode::Raw);
        if (!guard) {
            return zqoutput::Fail(guard.error());
        }
        return std::make_unique<Console>(std::move(*guard), in_fd, out, out_fd);
    };
}

}  // namespace prompt
