/*
 * Supplies the MD module's text and file helpers. `readfile` layers trimming over
 * `read_whole_file`, which reads with raw POSIX calls and reports failures with the path and
 * strerror text. The parsers split KEY=VALUE reports and strip NVMe partition suffixes from device
 * paths.
 */
#include "internal/mdutil/helpers.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mdutil {

namespace {
// The same six characters that C's isspace treats as white space in the default locale.
constexpr std::string_view k_space = " \t\n\r\v\f";
}  // namespace

std::string trim_space(std::string_view text) {
    auto first = text.find_first_not_of(k_space);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(k_space);
    // When the text is all white space, `first` is npos and the early return above yields "".
    return std::string(text.substr(first, last - first + 1));
}

zqoutput::Result<std::string> readfile(const std::string& path) {
    auto content = read_whole_file(path);
    if (!content) {
        return zqoutput::Fail(content.error());
    }
    return trim_space(*content);
}

zqoutput::Result<std::string> read_whole_file(const std::string& path) {
    // O_CLOEXEC keeps the descriptor from leaking into child processes started meanwhile.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("open {}: {}", path, std::strerror(errno))));
    }
    std::string content;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // errno is saved before close, because close can overwrite it.
            int err = errno;
            ::close(fd);
            return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("read {}: {}", path, std::strerror(err))));
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

std::map<std::string, std::string> parseKeyValuePair(std::string_view text) {
    std::map<std::string, std::string> pairs;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no trailing newline. A blank line or a line without "=" is skipped,
        // and "A=b=c" maps A to "b=c".
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        pairs[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return pairs;
}

std::string trimPartitionSuffix(const std::string& path) {
    auto slash = path.rfind('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The comparison fails for a base name shorter than four characters, so such a path comes back
    // unchanged.
    if (path.compare(base, 4, "nvme") != 0) {
        return path;
    }
    // The first 'p' after "nvme" starts the partition suffix. "/dev/nvme0n1p1" gives
    // "/dev/nvme0n1", and "/dev/nvme0n1" has no 'p', so it is unchanged.
    auto p = path.find('p', base);
    if (p == std::string::npos) {
        return path;
    }
    return path.substr(0, p);
}

}  // namespace mdutil
