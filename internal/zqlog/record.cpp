/*
 * Builds the exact text of log records and of rotated log-file names, and recognises those names
 * again. format_time produces both the local times in records and the UTC stamps in backup names.
 * split_name cuts a log path into the pieces that BackupName joins and IsBackupOf checks, so the
 * stamp pattern here and k_backup_time_shape must stay in step.
 */
#include "internal/zqlog/record.h"

#include <ctime>
#include <filesystem>

#include <fmt/core.h>

namespace zqlog {

namespace {

// The time field of rotated names; its fixed shape is what tells backups apart
// from unrelated files beside the log.
constexpr std::string_view k_backup_time_shape = "dddd-dd-ddTdd-dd-dd.ddd";

// strftime gives whole seconds in the chosen zone and pattern, and the millisecond part is
// appended as ".ddd". For 13:45:07 plus 123 ms, the result ends in "07.123".
std::string format_time(TimePoint time, bool utc, const char* pattern) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    if (utc) {
        gmtime_r(&seconds, &parts);
    } else {
        localtime_r(&seconds, &parts);
    }
    char text[64];
    const size_t length = std::strftime(text, sizeof text, pattern, &parts);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    // Times before 1970 give negative remainders; the logs never hold those.
    return fmt::format("{}.{:03}", std::string_view(text, length), millis < 0 ? millis + 1000 : millis);
}

struct NameParts {
    std::string directory;  // with a trailing separator, or empty
    std::string prefix;     // file name without extension
    std::string extension;  // ".log"
};

// "/d/verorize.log" gives "/d/", "verorize" and ".log". A bare "x.log" leaves directory empty, and
// a name without an extension leaves extension empty. Only the last extension counts, so
// "a.tar.gz" has the prefix "a.tar".
NameParts split_name(const std::string& path) {
    const std::filesystem::path p(path);
    NameParts parts;
    if (p.has_parent_path()) {
        parts.directory = (p.parent_path() / "").string();
    }
    parts.extension = p.extension().string();
    const std::string file = p.filename().string();
    parts.prefix = file.substr(0, file.size() - parts.extension.size());
    return parts;
}

}  // namespace

std::string_view LevelText(Level level) {
    switch (level) {
    case Level::Debug:
        return "[DEBUG]";
    case Level::Info:
        return "[INFO]";
    case Level::Warn:
        return "[WARN]";
    case Level::Error:
        return "[ERROR]";
    case Level::DPanic:
        return "[DPANIC]";
    case Level::Panic:
        return "[PANIC]";
    case Level::Fatal:
        return "[FATAL]";
    }
    // Reached only for a value outside the listed enumerators.
    return "[UNKNOWN]";
}

// The number goes into the ESC [ n m sequence of RenderConsoleRecord. Error and every level above
// it share one value.
int LevelColour(Level level) {
    switch (level) {
    case Level::Debug:
        return 35;
    case Level::Info:
        return 32;
    case Level::Warn:
        return 33;
    default:
        return 31;
    }
}

std::string LocalTimeText(TimePoint time) { return format_time(time, false, "%Y-%m-%d %H:%M:%S"); }

std::string EscapeControls(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            escaped += fmt::format("\\x{:02x}", byte);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string RenderFileRecord(TimePoint time, Level level, std::string_view name, std::string_view message) {
    return fmt::format("[{}] {} {} {}\n", LocalTimeText(time), LevelText(level), name, EscapeControls(message));
}

std::string RenderConsoleRecord(Level level, std::string_view message) {
    return fmt::format("\33[{}m{}\33[0m {}\n", LevelColour(level), LevelText(level), EscapeControls(message));
}

std::string RenderWriteError(TimePoint time, std::string_view error) {
    return fmt::format("{} write error: {}\n", LocalTimeText(time), error);
}

std::string BackupName(const std::string& path, TimePoint time) {
    const NameParts parts = split_name(path);
    return fmt::format("{}{}-{}{}", parts.directory, parts.prefix, format_time(time, true, "%Y-%m-%dT%H-%M-%S"),
                       parts.extension);
}

bool IsBackupOf(const std::string& path, std::string_view file_name) {
    const NameParts parts = split_name(path);
    // For "/d/verorize.log", a backup name must be 8 + 1 + 4 + 23 = 36 characters long, start with
    // "verorize-" and end with ".log". The middle is then matched position by position against the
    // shape, where 'd' stands for any digit.
    const size_t fixed = parts.prefix.size() + 1 + parts.extension.size();
    if (file_name.size() != fixed + k_backup_time_shape.size() || !file_name.starts_with(parts.prefix + "-") ||
        !file_name.ends_with(parts.extension)) {
        return false;
    }
    const std::string_view stamp = file_name.substr(parts.prefix.size() + 1, k_backup_time_shape.size());
    for (size_t i = 0; i < stamp.size(); ++i) {
        const char want = k_backup_time_shape[i];
        const bool ok = want == 'd' ? (stamp[i] >= '0' && stamp[i] <= '9') : stamp[i] == want;
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace zqlog
