/*
 * Sets up the process's logging on spdlog. New builds one console sink, one rotating file sink and
 * three loggers over them (console only, file only, and both), held in g_loggers until Free. Every
 * logger passes every level through, and each sink filters by its own LevelControl. ConsoleLogLvl
 * and FileLogLvl keep those controls as process-wide objects that the sinks refer to. The file
 * sink renders records with record.h, writes each one straight to its descriptor, and rotates the
 * file by size. The logging calls do nothing before New and after Free.
 */
#include "internal/zqlog/zqlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <system_error>
#include <vector>

#include <fmt/core.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "internal/zqlog/record.h"
#include "internal/zqoutput/status.h"

namespace zqlog {

namespace {

namespace fs = std::filesystem;
using zqoutput::Status;

constexpr std::string_view k_program_name = "verorize";

// DPanic, Panic and Fatal all become critical, which from_spdlog turns back into Fatal.
spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
    case Level::Debug:
        return spdlog::level::debug;
    case Level::Info:
        return spdlog::level::info;
    case Level::Warn:
        return spdlog::level::warn;
    case Level::Error:
        return spdlog::level::err;
    default:
        return spdlog::level::critical;
    }
}

// The panic levels all travel as spdlog's critical; nothing in the tool logs them.
Level from_spdlog(spdlog::level::level_enum level) {
    // trace folds into Debug, and critical and any other level become Fatal.
    switch (level) {
    case spdlog::level::trace:
    case spdlog::level::debug:
        return Level::Debug;
    case spdlog::level::info:
        return Level::Info;
    case spdlog::level::warn:
        return Level::Warn;
    case spdlog::level::err:
        return Level::Error;
    default:
        return Level::Fatal;
    }
}

std::string_view to_view(spdlog::string_view_t text) { return {text.data(), text.size()}; }

std::string errno_text(int error) { return std::system_category().message(error); }

// Writes colour-coded records to the error stream; a null stream turns the sink off. base_sink's
// mutex serialises its calls, and the console and combined loggers share this one instance, so
// their records do not interleave with each other.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    ConsoleSink(std::ostream* err, const LevelControl& level) : m_err(err), m_level(level) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const Level level = from_spdlog(msg.level);
        if (m_err == nullptr || !m_level.Enabled(level)) {
            return;
        }
        *m_err << RenderConsoleRecord(level, to_view(msg.payload));
    }

    void flush_() override {
        if (m_err != nullptr) {
            m_err->flush();
        }
    }

private:
    std::ostream* m_err;
    // Holds a reference, so the control must outlive the sink. The controls New passes are
    // function statics.
    const LevelControl& m_level;
};

// Appends records to one file, renaming it aside with a UTC time stamp when the
// next record would push it past the size limit, and keeping only the newest
// rotated files. Every record is written through at once, so a process that
// ends without Free() loses nothing. The file is opened on the first record.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // A caller-supplied clock, when set, replaces the system clock for backup names only. Record
    // times come from the message.
    RotatingFileSink(const Options& options, const LevelControl& level)
        : m_path(options.path),
          m_max_size(options.max_size),
          m_max_backups(options.max_backups),
          m_err(options.err),
          m_now(options.now ? options.now : Clock([] { return std::chrono::system_clock::now(); })),
          m_level(level) {}

    ~RotatingFileSink() override { close_file(); }

    RotatingFileSink(const RotatingFileSink&) = delete;
    RotatingFileSink& operator=(const RotatingFileSink&) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        const Level level = from_spdlog(msg.level);
        if (!m_level.Enabled(level)) {
            return;
        }
        const std::string record = RenderFileRecord(msg.time, level, to_view(msg.logger_name), to_view(msg.payload));
        // A failed write drops the record. If there is an error stream, one line goes there
        // instead.
        if (Status st = write_record(record); st && m_err != nullptr) {
            *m_err << RenderWriteError(msg.time, st.message());
            m_err->flush();
        }
    }

    // Nothing is buffered: write_record hands each record to the kernel before it returns.
    void flush_() override {}

private:
    Status write_record(const std::string& record) {
        // A record longer than the limit could not fit even in an empty file, so it is refused
        // before any rotation.
        if (record.size() > m_max_size) {
            return Status::Plain(
                fmt::format("write length {} exceeds maximum file size {}", record.size(), m_max_size));
        }
        if (m_fd < 0) {
            if (Status st = open_file(record.size())) {
                return st;
            }
        } else if (m_size + record.size() > m_max_size) {
            if (Status st = rotate()) {
                return st;
            }
        }
        size_t written = 0;
        // write may take fewer bytes than asked. The loop goes on from the first unwritten byte
        // and retries after a signal interruption.
        while (written < record.size()) {
            const ssize_t n = ::write(m_fd, record.data() + written, record.size() - written);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                // Counts the bytes that did reach the file, so the next size check sees the file's
                // real length.
                m_size += written;
                return Status::Plain(fmt::format("write {}: {}", m_path, errno_text(error)));
            }
            written += static_cast<size_t>(n);
        }
        m_size += written;
        return Status::Ok();
    }

    // Opens (creating directory and file as needed) the log for appending; an
    // existing file too full for the next record is rotated first.
    Status open_file(size_t incoming) {
        const fs::path directory = fs::path(m_path).parent_path();
        if (!directory.empty()) {
            std::error_code ec;
            fs::create_directories(directory, ec);
            if (ec) {
                return Status::Plain(fmt::format("can't make directories for new logfile: mkdir {}: {}",
                                                 directory.string(), ec.message()));
            }
        }
        struct stat info {};
        // An empty existing file is never rotated; it is appended to.
        if (::stat(m_path.c_str(), &info) == 0 && info.st_size > 0 &&
            static_cast<uint64_t>(info.st_size) + incoming > m_max_size) {
            return rotate();
        }
        return open_descriptor(O_APPEND);
    }

    Status open_descriptor(int mode_flag) {
        // O_CLOEXEC keeps the descriptor out of programs this process starts.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | mode_flag, 0644);
        if (m_fd < 0) {
            return Status::Plain(fmt::format("open {}: {}", m_path, errno_text(errno)));
        }
        struct stat info {};
        // With append mode the count starts at the existing file's size; if fstat fails it starts
        // at 0.
        m_size = ::fstat(m_fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
        return Status::Ok();
    }

    Status rotate() {
        // The descriptor is closed before the rename. If the rename fails, the descriptor stays
        // closed, so the next record goes through open_file again.
        close_file();
        const std::string backup = BackupName(m_path, m_now());
        if (::rename(m_path.c_str(), backup.c_str()) != 0) {
            return Status::Plain(fmt::format("can't rename log file: rename {} {}: {}", m_path, backup,
                                             errno_text(errno)));
        }
        // O_TRUNC empties anything already at the path, so the new file and its count both start
        // at zero.
        if (Status st = open_descriptor(O_TRUNC)) {
            return st;
        }
        remove_old_backups();
        return Status::Ok();
    }

    // Removing old backups is housekeeping: a failure costs disk space, not
    // records, so it is not reported.
    void remove_old_backups() {
        // A limit of zero keeps every backup.
        if (m_max_backups == 0) {
            return;
        }
        fs::path directory = fs::path(m_path).parent_path();
        if (directory.empty()) {
            directory = ".";
        }
        std::error_code ec;
        std::vector<std::string> backups;
        for (const auto& entry : fs::directory_iterator(directory, ec)) {
            const std::string name = entry.path().filename().string();
            // Only names in the exact backup shape count, so other files beside the log are left
            // alone.
            if (entry.is_regular_file(ec) && IsBackupOf(m_path, name)) {
                backups.push_back(name);
            }
        }
        if (backups.size() <= m_max_backups) {
            return;
        }
        // The UTC stamps sort like the times they stand for: newest first.
        std::sort(backups.begin(), backups.end(), std::greater<>());
        // Keeps the first m_max_backups names of the newest-first list. With a limit of 2 and 3
        // backups, only the oldest is removed.
        for (size_t i = m_max_backups; i < backups.size(); ++i) {
            fs::remove(directory / backups[i], ec);
        }
    }

    void close_file() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_size = 0;
    }

    std::string m_path;
    uint64_t m_max_size;
    size_t m_max_backups;
    std::ostream* m_err;
    Clock m_now;
    const LevelControl& m_level;
    int m_fd = -1;
    uint64_t m_size = 0;
};

// console has an empty name and reaches only the console sink. file and combined both carry
// "verorize[pid]", and that name appears in file records. The three loggers share the two sink
// instances.
struct Loggers {
    std::shared_ptr<spdlog::logger> console;
    std::shared_ptr<spdlog::logger> file;
    std::shared_ptr<spdlog::logger> combined;
};

// The process's loggers between New() and Free().
std::unique_ptr<Loggers> g_loggers;

std::shared_ptr<spdlog::logger> make_logger(std::string name, spdlog::sinks_init_list sinks) {
    auto logger = std::make_shared<spdlog::logger>(std::move(name), sinks);
    // The sinks filter through the level controls, which can change at run time.
    logger->set_level(spdlog::level::trace);
    // A sink reports its own failures; nothing else may reach the streams.
    logger->set_error_handler([](const std::string&) {});
    return logger;
}

void log_to(spdlog::logger& logger, Level level, const std::string& message) {
    logger.log(to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
}

}  // namespace

// A function static, made on first use and alive until the process exits, so sinks may keep
// references to it.
LevelControl& ConsoleLogLvl() {
    static LevelControl control;
    return control;
}

LevelControl& FileLogLvl() {
    static LevelControl control;
    return control;
}

Options DefaultOptions(const common::EnvLookup& env, std::ostream& err) {
    Options options;
    options.path = common::LogFilePath(env);
    options.err = &err;
    return options;
}

void New(const Options& options) {
    // Each call to New resets both levels to Info, whatever was set before.
    ConsoleLogLvl().SetLevel(Level::Info);
    FileLogLvl().SetLevel(Level::Info);

    auto console_sink = std::make_shared<ConsoleSink>(options.err, ConsoleLogLvl());
    auto file_sink = std::make_shared<RotatingFileSink>(options, FileLogLvl());
    const std::string name = fmt::format("{}[{}]", k_program_name, ::getpid());

    auto loggers = std::make_unique<Loggers>();
    loggers->console = make_logger("", {console_sink});
    loggers->file = make_logger(name, {file_sink});
    loggers->combined = make_logger(name, {console_sink, file_sink});
    // Assigning replaces any earlier set of loggers. Their sinks go when the last logger holding
    // them does, which closes the old file.
    g_loggers = std::move(loggers);
}

void FileInfof(const char* format, ...) {
    if (!g_loggers) {
        return;
    }
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    // The first pass only measures the text. It reads a copy because a va_list cannot be read
    // twice. The second pass gets length + 1 bytes, so vsnprintf's terminator lands in the
    // string's trailing null slot.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string message;
    // A failed or empty format leaves the message empty, and it is still logged as a record with
    // no text.
    if (length > 0) {
        message.resize(static_cast<size_t>(length));
        std::vsnprintf(message.data(), message.size() + 1, format, args);
    }
    va_end(args);
    log_to(*g_loggers->file, Level::Info, message);
}

void FileLog(Level level, std::string_view message) {
    if (!g_loggers) {
        return;
    }
    log_to(*g_loggers->file, level, std::string(message));
}

void Free() {
    if (!g_loggers) {
        return;
    }
    // The file sink has nothing to flush, so these calls matter only for the console stream.
    g_loggers->console->flush();
    g_loggers->file->flush();
    g_loggers->combined->flush();
    // Dropping the loggers destroys the sinks and closes the log file. Later logging calls return
    // at once.
    g_loggers.reset();
}

}  // namespace zqlog
