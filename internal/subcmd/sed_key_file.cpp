/*
 * Turns a SED key batch file into a key configuration. ReadSedKey reads the whole file through a
 * raw descriptor, hands the text to ParseSedKeyText, and then zero-fills both its read buffer and
 * the text. The parser walks the text line by line and strips spaces. It requires exactly one
 * comma per line and a valid identifier before the key goes into range 0 of that identifier's
 * entry. Error texts pass through MaskedLine or the prefix check, so key bytes stay out of them.
 */
#include "internal/subcmd/sed_key_file.h"

#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "pkg/common/args.h"

namespace subcmd {
namespace {

// Only the space character is dropped. Tabs and other whitespace are kept, so they become part of
// the identifier or the key.
std::string WithoutBlanks(std::string_view line) {
    std::string kept;
    kept.reserve(line.size());
    for (char c : line) {
        if (c != ' ') {
            kept.push_back(c);
        }
    }
    return kept;
}

// The line as an error may show it: nothing from its first comma on.
std::string MaskedLine(const std::string& line) {
    const size_t comma = line.find(',');
    // MaskedLine is only reached with zero or two or more commas. With none, the whole line could
    // be a key, so nothing of it is shown. For example, "nqn.a,b,c" gives "nqn.a,***".
    return comma == std::string::npos ? std::string("***") : line.substr(0, comma) + ",***";
}

bool HasKnownPrefixAnyCase(std::string_view id) {
    // substr clamps its length, so an identifier shorter than four characters gives a shorter
    // head, which matches none of the prefixes.
    std::string head(id.substr(0, 4));
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    return head == "nqn." || head == "t10." || head == "naa.";
}

// Go's wording of a system error: the reason in lower case.
std::string Reason(int err) {
    std::string text = std::strerror(err);
    if (!text.empty()) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

zqoutput::Result<zqapi::SedConfig> ParseSedKeyText(std::string_view content, const std::string& file_name) {
    zqapi::SedConfig config;
    int line_number = 0;
    size_t start = 0;
    // The <= allows one more pass when the text ends in "\n". That pass yields an empty last line,
    // which is skipped. Empty content likewise gives a single empty line.
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos) {
            end = content.size();
        }
        std::string_view raw = content.substr(start, end - start);
        start = end + 1;
        ++line_number;
        // "\r\n" ends a line like "\n"; a lone "\r" elsewhere stays part of the line.
        if (!raw.empty() && raw.back() == '\r' && end < content.size()) {
            raw.remove_suffix(1);
        }
        const std::string line = WithoutBlanks(raw);
        if (line.empty()) {
            continue;
        }
        if (std::count(line.begin(), line.end(), ',') != 1) {
            return zqoutput::Fail(zqoutput::Status::Plain(
                fmt::format("Invalid format in file {}, line {}: {}", file_name, line_number, MaskedLine(line))));
        }
        const size_t comma = line.find(',');
        const std::string id = line.substr(0, comma);
        if (!common::IsValidGUID(id)) {
            return zqoutput::Fail(
                zqoutput::Status::Plain(fmt::format("Invalid GUID: {}", HasKnownPrefixAnyCase(id) ? id : "***")));
        }
        zqapi::SedKey key;
        (*key.mutable_range_key())[0] = line.substr(comma + 1);
        (*config.mutable_key_map())[id] = std::move(key);
    }
    return config;
}

zqoutput::Result<zqapi::SedConfig> ReadSedKey(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("open {}: {}", path, Reason(errno))));
    }
    std::string content;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // errno is saved first because close may overwrite it before the message is built.
            const int err = errno;
            ::close(fd);
            std::fill(content.begin(), content.end(), '\0');
            return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("read {}: {}", path, Reason(err))));
        }
        if (n == 0) {
            break;
        }
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    // The stack buffer last held file bytes, so it is cleared as well as the string.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    auto parsed = ParseSedKeyText(content, path);
    // The text held keys; leave no copy of it behind in freed memory.
    std::fill(content.begin(), content.end(), '\0');
    return parsed;
}

}  // namespace subcmd
