#pragma once
// Where the libraries' own log lines go. Standard error carries the result line
// first and nothing a library chose to say, so such lines become log-file records.

namespace verorize {

// Sends libprotobuf's log messages to the log file (zqlog::FileLog at their level)
// instead of standard error. Call once at process start, before any message is
// encoded; not thread-safe (libprotobuf's handler is process-wide).
void RouteLibraryLogs();

}  // namespace verorize
