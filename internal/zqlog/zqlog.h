#pragma once
// Process logging: a console logger (standard error) and a size-rotated log file.
// New() at process start, Free() at the end; records go through FileInfof. The
// logging library stays behind this header.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "pkg/common/paths.h"

namespace zqlog {

enum class Level { Debug, Info, Warn, Error, DPanic, Panic, Fatal };

// "[INFO]" etc.: the level as records show it.
std::string_view LevelText(Level level);

// The ANSI colour code the console uses for `level` (32 for info).
int LevelColour(Level level);

// A run-time adjustable minimum level of one sink.
class LevelControl {
public:
    explicit LevelControl(Level initial = Level::Info) : m_level(initial) {}

    void SetLevel(Level level) { m_level.store(level, std::memory_order_relaxed); }
    Level GetLevel() const { return m_level.load(std::memory_order_relaxed); }
    // True when a record of `level` passes this control.
    bool Enabled(Level level) const { return level >= GetLevel(); }

private:
    std::atomic<Level> m_level;
};

// The console sink's level control; New() resets it to info.
LevelControl& ConsoleLogLvl();

// The file sink's level control; New() resets it to info.
LevelControl& FileLogLvl();

inline constexpr uint64_t k_max_file_size = 100ULL * 1024 * 1024;
inline constexpr size_t k_max_backups = 7;

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Options {
    std::string path;                   // the log file; created with its directory on first write
    uint64_t max_size = k_max_file_size;  // a write that would exceed it rotates the file first
    size_t max_backups = k_max_backups;   // rotated files kept; 0 keeps all
    std::ostream* err = nullptr;        // console records and write-error lines; nullptr drops them
    Clock now;                          // time in rotated names; system clock when empty
};

// The product's settings: the log file under the product directory, errors to `err`.
Options DefaultOptions(const common::EnvLookup& env, std::ostream& err);

// Builds the sinks and loggers and sets both level controls to info. Touches no
// file. Calling it again replaces the previous set-up. Not thread-safe with logging.
void New(const Options& options);

// Formats with printf rules and writes one info record to the log file. A record
// that cannot be written costs one "<time> write error: <text>" line on the
// error stream and nothing else. Does nothing before New() or after Free().
void FileInfof(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes `message` as one record of `level` to the log file, as FileInfof does;
// for messages that come from libraries rather than from this program.
void FileLog(Level level, std::string_view message);

// Flushes the loggers and releases them (and the log file).
void Free();

}  // namespace zqlog
