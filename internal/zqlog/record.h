#pragma once
// The text layouts of log records and rotated file names, kept apart from the
// sinks so they can be checked without touching files.

#include <chrono>
#include <string>
#include <string_view>

#include "internal/zqlog/zqlog.h"

namespace zqlog {

using TimePoint = std::chrono::system_clock::time_point;

// "2024-05-01 13:45:07.123" in local time.
std::string LocalTimeText(TimePoint time);

// `text` with every control character (below 0x20, and 0x7f) written as an escape:
// \n, \r, \t, or \x and two lower-case hex digits (\x1b). Nothing else changes.
std::string EscapeControls(std::string_view text);

// "[<local time>] [INFO] <name> <message>\n", the message with EscapeControls, so
// that a record is always one line, whatever the message holds.
std::string RenderFileRecord(TimePoint time, Level level, std::string_view name, std::string_view message);

// "\33[32m[INFO]\33[0m <message>\n", the message with EscapeControls.
std::string RenderConsoleRecord(Level level, std::string_view message);

// "<local time> write error: <error>\n": what a lost record leaves on the error stream.
std::string RenderWriteError(TimePoint time, std::string_view error);

// "/d/verorize.log" at `time` -> "/d/verorize-2024-05-01T11-45-07.123.log", with the time in UTC.
std::string BackupName(const std::string& path, TimePoint time);

// True when `file_name` (no directory) is a rotated name of the log file `path`.
bool IsBackupOf(const std::string& path, std::string_view file_name);

}  // namespace zqlog
