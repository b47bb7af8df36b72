/*
 * Installs a process-wide libprotobuf log handler that turns each library message into a log-file
 * record, prefixed with "libprotobuf", its source file and line, at the matching zqlog level.
 */
#include "cmd/verorize/library_log.h"

#include <fmt/core.h>
#include <google/protobuf/stubs/logging.h>

#include <string>

#include "internal/zqlog/zqlog.h"

namespace verorize {

namespace {

zqlog::Level LevelOf(google::protobuf::LogLevel level) {
    switch (level) {
        case google::protobuf::LOGLEVEL_INFO:
            return zqlog::Level::Info;
        case google::protobuf::LOGLEVEL_WARNING:
            return zqlog::Level::Warn;
        case google::protobuf::LOGLEVEL_ERROR:
            return zqlog::Level::Error;
        // Any level not listed, fatal included, is logged as Fatal.
        default:
            return zqlog::Level::Fatal;
    }
}

void ToLogFile(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
    zqlog::FileLog(LevelOf(level), fmt::format("libprotobuf {}:{}: {}", filename, line, message));
}

}  // namespace

void RouteLibraryLogs() { google::protobuf::SetLogHandler(&ToLogFile); }

}  // namespace verorize
