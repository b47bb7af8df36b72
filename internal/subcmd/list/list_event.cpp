// verorize list event: the daemon's event log with texts from the message catalogue.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "internal/subcmd/calendar_time.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqoutput/time_text.h"
#include "internal/zqutils/command_output.h"
#include "internal/zqutils/event_catalog.h"

namespace subcmd {

namespace {

// A stream buffer writing to a file descriptor it owns; closes it when destroyed.
class FdOutBuf final : public std::streambuf {
public:
    // Takes ownership of fd; the whole 64 KiB array becomes the put area that the stream fills
    // before anything is written.
    explicit FdOutBuf(int fd) : m_fd(fd) { setp(m_buf, m_buf + sizeof m_buf); }
    // Writes out whatever is still buffered before closing, so text streamed without an explicit
    // flush still reaches the file.
    ~FdOutBuf() override {
        drain();
        ::close(m_fd);
    }
    // Copying is disabled because two copies would close the same descriptor twice.
    FdOutBuf(const FdOutBuf&) = delete;
    FdOutBuf& operator=(const FdOutBuf&) = delete;

protected:
    // Called by the stream when the buffer is full, or with eof as a pure flush request. It
    // empties the buffer first and then stores the character that did not fit; returning eof after
    // a failed write makes the stream mark itself bad.
    int_type overflow(int_type ch) override {
        if (!drain()) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }
    // Backs std::ostream::flush: 0 when all pending bytes were written, -1 otherwise.
    int sync() override { return drain() ? 0 : -1; }

private:
    // Loops because write may take only part of the buffer: with 100 bytes pending and 60 written,
    // the next pass writes the other 40. Interrupted calls are retried. On any other failure or a
    // zero-length write the pending bytes are dropped and the put area is reset, so the buffer is
    // never left half-written.
    bool drain() {
        const char* p = pbase();
        while (p < pptr()) {
            const ssize_t n = ::write(m_fd, p, static_cast<size_t>(pptr() - p));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                setp(m_buf, m_buf + sizeof m_buf);
                return false;
            }
            p += n;
        }
        setp(m_buf, m_buf + sizeof m_buf);
        return true;
    }

    int m_fd;
    char m_buf[65536];
};

// The file named by --output, standing in for standard output until the command ends.
class OutputFile {
public:
    // Creates or truncates `path`, readable by its owner only (events may name hosts and drives).
    static zqoutput::Result<std::unique_ptr<OutputFile>> Open(const std::string& path) {
        // O_TRUNC empties a file that already exists. O_CLOEXEC keeps the descriptor out of any
        // program this process starts.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("open {}: {}", path, std::strerror(errno))));
        }
        // Built with new because the constructor is private, where std::make_unique could not
        // reach it.
        return std::unique_ptr<OutputFile>(new OutputFile(fd));
    }
    std::ostream& stream() { return m_stream; }

private:
    // m_buf is declared before m_stream, so the buffer is built before the stream that points at
    // it and is destroyed after it.
    explicit OutputFile(int fd) : m_buf(fd), m_stream(&m_buf) {}
    FdOutBuf m_buf;
    std::ostream m_stream;
};

// Holds the typed flag texts and the values CheckArgs derives from them, shared by the check and
// run callbacks.
struct EventListOptions {
    // Flag values as typed.
    std::string severity_word;
    std::string start_time;
    std::string end_time;
    std::string output;
    // Filled by the argument check.
    uint64_t StartTime = 0;
    uint64_t EndTime = 0;
    // Stays EVS_ALL when --severity is empty.
    zqapi::EventSeverity Severity = zqapi::EVS_ALL;
    // Opened by CheckArgs when --output is given and released by the run callback once the command
    // has finished.
    std::shared_ptr<OutputFile> file;
};

// One event as emitted in structured output; Message is the complete printed line, time and
// severity included.
struct EventInfo {
    uint64_t Id = 0;
    uint64_t Epoch = 0;
    std::string Severity;
    uint64_t MessageVersion = 0;
    uint64_t EventType = 0;
    std::string Message;
};
ZQ_JSON_RECORD(EventInfo, Id, Epoch, Severity, MessageVersion, EventType, Message)

using EventRows = std::vector<EventInfo>;

// Only the output stream is swapped for the file. The error stream and the format stay those of
// the context.
zqoutput::OutputSink SinkOf(const zqutils::Context& ctx, const EventListOptions& o) {
    zqoutput::OutputSink sink = zqutils::Sink(ctx);
    if (!o.file) {
        return sink;
    }
    return zqoutput::OutputSink{o.file->stream(), sink.err, sink.format};
}

// Reports through the same sink as normal output, so an --output file also receives failure
// reports. It is flushed at once so those bytes reach the descriptor.
zqoutput::Status Report(const zqutils::Context& ctx, const cli::Command& cmd, const EventListOptions& o,
                        const zqoutput::Status& status) {
    zqoutput::Status reported = zqoutput::OutputCommandResult(SinkOf(ctx, o), zqutils::NamesOf(cmd), status);
    if (o.file) {
        o.file->stream().flush();
    }
    return reported;
}

// The match ignores case, so "WARN", "Warning" and "warn" all give EVS_WARN. An empty word means
// no filter, and any word outside the list gives nullopt.
std::optional<zqapi::EventSeverity> SeverityOfWord(std::string word) {
    // Each char is passed to tolower as unsigned char, because a negative char value would be
    // undefined input for tolower.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word.empty()) {
        return zqapi::EVS_ALL;
    }
    if (word == "info") {
        return zqapi::EVS_INFO;
    }
    if (word == "warn" || word == "warning") {
        return zqapi::EVS_WARN;
    }
    if (word == "critical") {
        return zqapi::EVS_CRITICAL;
    }
    if (word == "fatal") {
        return zqapi::EVS_FATAL;
    }
    return std::nullopt;
}

// Values outside the five named severities, EVS_ALL among them, print as "UNKNOWN".
const char* SeverityText(int severity) {
    switch (severity) {
        case zqapi::EVS_INFO:
            return "INFO";
        case zqapi::EVS_WARN:
            return "WARNING";
        case zqapi::EVS_ERROR:
            return "ERROR";
        case zqapi::EVS_CRITICAL:
            return "CRITICAL";
        case zqapi::EVS_FATAL:
            return "FATAL";
        default:
            return "UNKNOWN";
    }
}

// An empty flag yields the fallback unchanged. Any other text must parse as a UTC "yyyy-MM-dd
// hh:mm:ss" time and becomes whole seconds since the epoch.
zqoutput::Result<uint64_t> TimeFlag(const std::string& typed, uint64_t fallback) {
    if (typed.empty()) {
        return fallback;
    }
    auto seconds = calendar::ParseUtcDateTime(typed);
    if (!seconds) {
        return zqoutput::Fail(
            zqoutput::SyntaxError(fmt::format("Parsing datetime \"{}\" as \"yyyy-MM-dd hh:mm:ss\" failed\n", typed)));
    }
    return static_cast<uint64_t>(*seconds);
}

// Checks run in a fixed order: output file, severity, start time, end time. The parsed values are
// stored only after all of them pass. Without flags the window runs from one calendar year before
// now up to now.
zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, EventListOptions& o) {
    // Dropped first so that a file from an earlier check is closed and never reused.
    o.file.reset();
    // Opened before anything is checked, so the file holds whatever the command reports.
    if (!o.output.empty()) {
        auto file = OutputFile::Open(o.output);
        if (!file) {
            return Report(ctx, cmd, o, file.error());
        }
        o.file = std::move(*file);
    }
    auto severity = SeverityOfWord(o.severity_word);
    if (!severity) {
        return Report(ctx, cmd, o, zqoutput::SyntaxError(fmt::format("Unknown severity: {}", o.severity_word)));
    }
    const auto now = ctx.now();
    const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    auto start = TimeFlag(o.start_time, static_cast<uint64_t>(calendar::OneCalendarYearBefore(now)));
    if (!start) {
        return Report(ctx, cmd, o, start.error());
    }
    // A clock set before the epoch gives negative seconds; the clamp to 0 keeps the cast to
    // uint64_t from wrapping round to a huge end time.
    auto end = TimeFlag(o.end_time, static_cast<uint64_t>(std::max<int64_t>(now_seconds, 0)));
    if (!end) {
        return Report(ctx, cmd, o, end.error());
    }
    o.Severity = *severity;
    o.StartTime = *start;
    o.EndTime = *end;
    return {};
}

// Every line is joined into one string and written with a single stream insertion.
void PrintListEventResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&, const EventRows& rows) {
    if (rows.empty()) {
        sink.err << "No events can be listed\n";
        return;
    }
    std::string text;
    for (const EventInfo& row : rows) {
        text += row.Message;
        text += '\n';
    }
    sink.out << text;
}

// Type 0 events carry their text directly under the key "detail", or none. Other types are looked
// up in the catalogue by decimal type, then by message version. The placeholders are then filled
// from the event's keys, and the lookup returns nullptr for keys the event lacks. A missing type
// or version yields empty text, so the line still shows its time and severity.
std::string EventText(const zqapi::EventInfo& event, const zqutils::ZorqaEventMap& catalog) {
    if (event.event_type() == 0) {
        auto detail = event.event_keys().find("detail");
        return detail == event.event_keys().end() ? std::string() : detail->second;
    }
    auto entry = catalog.find(std::to_string(event.event_type()));
    if (entry == catalog.end()) {
        return {};
    }
    auto message = entry->second.messages.find(std::to_string(event.message_version()));
    if (message == entry->second.messages.end()) {
        return {};
    }
    const auto& keys = event.event_keys();
    return zqutils::ParseAndReplace(message->second, [&keys](const std::string& key) -> const std::string* {
        auto it = keys.find(key);
        return it == keys.end() ? nullptr : &it->second;
    });
}

EventRows RowsOf(const zqapi::EventListReply& reply, const zqutils::ZorqaEventMap& catalog) {
    // Sorted before the records are built, so the sort moves pointers rather than texts.
    std::vector<const zqapi::EventInfo*> events;
    events.reserve(static_cast<size_t>(reply.event_list_size()));
    for (const zqapi::EventInfo& event : reply.event_list()) {
        events.push_back(&event);
    }
    // Oldest first, with ties on epoch broken by ascending ID.
    std::stable_sort(events.begin(), events.end(), [](const zqapi::EventInfo* a, const zqapi::EventInfo* b) {
        return a->epoch() != b->epoch() ? a->epoch() < b->epoch() : a->id() < b->id();
    });
    EventRows rows;
    rows.reserve(events.size());
    for (const zqapi::EventInfo* event : events) {
        EventInfo row;
        row.Id = event->id();
        row.Epoch = event->epoch();
        row.Severity = SeverityText(static_cast<int>(event->severity()));
        row.MessageVersion = event->message_version();
        row.EventType = event->event_type();
        // An epoch beyond the signed range is no instant the clock can show: print the number.
        const std::string when = event->epoch() > static_cast<uint64_t>(INT64_MAX)
                                     ? std::to_string(event->epoch())
                                     : zqoutput::InstantText(static_cast<int64_t>(event->epoch()));
        const std::string text = EventText(*event, catalog);
        // "[%s][%s] %s", put together by hand: ten thousand of these are a visible part of a listing.
        row.Message.reserve(when.size() + row.Severity.size() + text.size() + 5);
        row.Message.append(1, '[').append(when).append("][").append(row.Severity).append("] ").append(text);
        rows.push_back(std::move(row));
    }
    return rows;
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const EventListOptions& o) {
    // The catalogue is loaded before the daemon is asked, so a missing catalogue fails the command
    // without any request. Its error is written to ctx.err and also reported through the sink.
    auto catalog = zqutils::GetEventL10nMap(ctx.env);
    if (!catalog) {
        *ctx.err << "Get Event List failed: " << catalog.error().message() << "\n";
        return Report(ctx, cmd, o, catalog.error());
    }
    auto client = ctx.client();
    if (!client) {
        return Report(ctx, cmd, o, client.error());
    }
    zqapi::EventListRequest request;
    request.set_starttime(o.StartTime);
    request.set_endtime(o.EndTime);
    request.set_severity(o.Severity);
    auto reply = (*client)->EventList(request);
    if (!reply) {
        return Report(ctx, cmd, o, reply.error());
    }
    const EventRows rows = RowsOf(*reply, *catalog);
    const zqoutput::OutputSink sink = SinkOf(ctx, o);
    zqoutput::Status status =
        zqoutput::OutputCommandResult(sink, zqutils::NamesOf(cmd), zqoutput::Status(), rows, PrintListEventResult);
    // Pushes buffered text to the file, or to standard output, before the run callback releases
    // the file.
    sink.out.flush();
    return status;
}

}  // namespace

std::unique_ptr<cli::Command> NewListEventCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<EventListOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "event";
    cmd->aliases = {"ev"};
    cmd->short_desc = "List events";
    cmd->long_desc = "List events";
    cmd->example =
        "  # List all events on zorqa\n"
        "    verorize list event\n"
        "\n"
        "  # List events with UTC datetime\n"
        "    zorqactl list event --start-time=\"2023-11-01 00:00:00\" --end-time=\"2023-11-30 00:00:00\"\n"
        "\n"
        "  # List events of severity equal or greater than WARN\n"
        "    verorize list event -s WARN";
    cmd->flags().add_string(opts->severity_word, "severity", "s", "",
                            "Filter events by severity, severity levels: Fatal, Critical, Warning, Info");
    cmd->flags().add_string(opts->start_time, "start-time", "", "",
                            "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"");
    cmd->flags().add_string(opts->end_time, "end-time", "", "",
                            "Filter events by UTC datetime \"yyyy-MM-dd hh:mm:ss\"");
    cmd->flags().add_string(opts->output, "output", "o", "", "Output to a file");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) {
        return CheckArgs(ctx, self, *opts);
    };
    // Releasing the file here closes it when the command finishes rather than when the options
    // object dies with the command.
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) {
        zqoutput::Status status = Run(ctx, self, *opts);
        opts->file.reset();
        return status;
    };
    return cmd;
}

}  // namespace subcmd
