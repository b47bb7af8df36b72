// The event catalogue, list event and delete event with the scripted fake daemon.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/zqoutput/json_writer.h"
#include "internal/zqutils/event_catalog.h"
#include "tests/subcmd/cmd_harness.h"
#include "tests/support/zone_guard.h"

namespace subcmd_test {
namespace {

using testsupport::ZoneGuard;

// ---------------------------------------------------------------------------
// catalogue

TEST(EventCatalog, ParseAndReplace) {
    // The odd keys exercise the scanner. x${pd_id shows that a key ends at the first closing
    // brace, the empty key matches ${}, and loop's value is itself a placeholder, showing that
    // values are not rescanned.
    const std::map<std::string, std::string> values = {
        {"pd_id", "3"}, {"dev", "/dev/nvme1"}, {"x${pd_id", "nested"}, {"", "empty key"}, {"loop", "${pd_id}"}};
    struct Case {
        const char* text;
        const char* expected;
    };
    // In $${pd_id}}, the first $ is not followed by { and stays literal, the placeholder is
    // replaced, and the extra closing brace stays, giving $3}.
    for (const Case& c : {
             Case{"no placeholders", "no placeholders"},
             Case{"", ""},
             Case{"PD${pd_id} on ${dev}", "PD3 on /dev/nvme1"},
             // a key without a value stays exactly as written
             Case{"PD${pd_id} in DG${dg_id}", "PD3 in DG${dg_id}"},
             Case{"${missing}${pd_id}", "${missing}3"},
             // the key ends at the first closing brace
             Case{"${x${pd_id}}", "nested}"},
             Case{"${}", "empty key"},
             // values are inserted as they are, never scanned again
             Case{"${loop}", "${pd_id}"},
             // a newline before the closing brace means no placeholder starts there
             Case{"${pd\n_id} ${pd_id}", "${pd\n_id} 3"},
             Case{"${a\n${pd_id}", "${a\n3"},
             Case{"$ {pd_id} ${pd_id", "$ {pd_id} ${pd_id"},
             Case{"$${pd_id}}", "$3}"},
         }) {
        EXPECT_EQ(zqutils::ParseAndReplace(c.text, values), c.expected) << c.text;
    }
}

TEST(EventCatalog, EntriesAreKeyedByTheirCode) {
    // The map key is each entry's code as a string, not its JSON name. ANY_NAME is stored under
    // 2001, the entry named 2001 under 7, and the null entry under 0 with no messages. Unknown
    // fields such as extra are ignored.
    auto map = zqutils::ParseEventCatalog(R"({
        "ANY_NAME": {"code": 2001, "severity": "INFO", "messages": {"1": "v1 ${a}", "2": "v2"}, "extra": [1]},
        "2001": {"code": 7, "messages": {"1": "seven"}},
        "EMPTY": null
    })");
    ASSERT_TRUE(map) << map.error().message();
    EXPECT_EQ(map->size(), 3u);
    ASSERT_TRUE(map->count("2001"));
    EXPECT_EQ(map->at("2001").severity, "INFO");
    EXPECT_EQ(map->at("2001").messages.at("2"), "v2");
    EXPECT_EQ(map->at("7").messages.at("1"), "seven");
    EXPECT_TRUE(map->at("0").messages.empty());

    // Each of these must fail with error code 2 and a non-empty message: empty or truncated text,
    // a non-object top level or entry, a wrongly typed code, and non-string or non-object
    // messages.
    for (const char* bad : {"", "[1]", "{\"A\": 5}", "{\"A\": {\"code\": \"1\"}}", "{\"A\": {\"code\": 1.5}}",
                            "{\"A\": {\"messages\": {\"1\": 2}}}", "{\"A\": {\"messages\": [\"x\"]}}", "{\"A\": "}) {
        auto failed = zqutils::ParseEventCatalog(bad);
        EXPECT_FALSE(failed) << bad;
        // Skips the error checks when parsing wrongly succeeded, so error() is read only on a
        // failed result.
        if (!failed) {
            continue;
        }
        EXPECT_EQ(failed.error().code(), 2) << bad;
        EXPECT_FALSE(failed.error().message().empty());
    }
}

// ---------------------------------------------------------------------------
// list event

const char* k_catalog = R"json({
    "PD_CREATED": {"code": 2001, "severity": "INFO", "messages": {"1": "PD${pd_id} created from ${dev_path}"}},
    "DG_STATE": {"code": 3001, "severity": "WARNING",
                 "messages": {"1": "DG${dg_id} is ${state}", "2": "DG${dg_id} now ${state} (v2)"}}
})json";

// Fixture for list event. It points ProgramFiles at a directory under the harness root that holds
// the catalogue, and pins the local zone so timestamps render with +0800.
class ListEvent : public ::testing::Test {
protected:
    void SetUp() override {
        h.env["ProgramFiles"] = (h.host_root() / "pf").string();
        WriteCatalog(k_catalog);
    }
    // Creates the l10n directory first, then writes or overwrites en-us.json with the given text.
    void WriteCatalog(const std::string& content) {
        std::filesystem::create_directories(h.host_root() / "pf/OrvexRAID/l10n");
        std::ofstream(h.host_root() / "pf/OrvexRAID/l10n/en-us.json") << content;
    }
    std::string CatalogPath() const { return (h.host_root() / "pf/OrvexRAID/l10n/en-us.json").string(); }

    // Builds one event record. The keys map becomes event_keys, whose entries fill the catalogue
    // placeholders.
    static zqapi::EventInfo Event(uint64_t id, uint64_t epoch, zqapi::EventSeverity severity, uint64_t type,
                                  uint64_t version, std::map<std::string, std::string> keys) {
        zqapi::EventInfo e;
        e.set_id(id);
        e.set_epoch(epoch);
        e.set_severity(severity);
        e.set_event_type(type);
        e.set_message_version(version);
        for (auto& [k, v] : keys) {
            (*e.mutable_event_keys())[k] = v;
        }
        return e;
    }

    // Members are constructed in declaration order, so the zone is set before the harness exists
    // and restored only after the harness is destroyed.
    ZoneGuard zone{"Asia/Shanghai"};
    CmdHarness h;
};

TEST_F(ListEvent, RequestWindowAndSeverity) {
    struct Case {
        std::vector<std::string> flags;
        uint64_t start;
        uint64_t end;
        zqapi::EventSeverity severity;
    };
    // The harness clock stands at 1700000000 (2023-11-14 22:13:20 UTC); the year before has 365 days.
    const uint64_t now = 1700000000;
    // 1700000000 − 31536000 = 1668464000, the start sent when no --start-time is given.
    const uint64_t year_ago = now - 365 * 86400;
    // Severity names match case-insensitively, and WARNING and warn both map to EVS_WARN. Without
    // -s the request asks for EVS_ALL.
    for (const Case& c : {
             Case{{}, year_ago, now, zqapi::EVS_ALL},
             Case{{"-s", "WARNING"}, year_ago, now, zqapi::EVS_WARN},
             Case{{"-s", "warn"}, year_ago, now, zqapi::EVS_WARN},
             Case{{"--severity=Warn"}, year_ago, now, zqapi::EVS_WARN},
             Case{{"-s", "Info"}, year_ago, now, zqapi::EVS_INFO},
             Case{{"-s", "CRITICAL"}, year_ago, now, zqapi::EVS_CRITICAL},
             Case{{"-s", "fatal"}, year_ago, now, zqapi::EVS_FATAL},
             // read as UTC whatever the local zone
             Case{{"--start-time", "2023-11-01 00:00:00"}, 1698796800, now, zqapi::EVS_ALL},
             Case{{"--start-time", "1970-01-01 00:00:00", "--end-time", "2023-11-30 00:00:00"},
                  0,
                  1701302400,
                  zqapi::EVS_ALL},
         }) {
        // Each pass queues a reply and checks the last recorded request, because one harness
        // accumulates requests across runs.
        h.fake.rpc.EventList.Return({});
        std::vector<std::string> args{"list", "event"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        SCOPED_TRACE(testing::PrintToString(c.flags));
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_FALSE(h.fake.rpc.EventList.requests().empty());
        const zqapi::EventListRequest& req = h.fake.rpc.EventList.requests().back();
        EXPECT_EQ(req.starttime(), c.start);
        EXPECT_EQ(req.endtime(), c.end);
        EXPECT_EQ(req.severity(), c.severity);
        EXPECT_EQ(req.eventtypes_size(), 0);
    }
}

TEST_F(ListEvent, LocalFailuresReachNoDaemon) {
    struct Case {
        std::vector<std::string> flags;
        std::string message;
    };
    // Each case is refused with code 3. The datetime messages end in their own newline, so stderr
    // ends with two. The trailing space in WARN is not trimmed, so it counts as an unknown name.
    for (const Case& c : {
             Case{{"-s", "error"}, "Unknown severity: error"},
             Case{{"-s", "WARN "}, "Unknown severity: WARN "},
             Case{{"--start-time", "2023-11-1 00:00:00"},
                  "Parsing datetime \"2023-11-1 00:00:00\" as \"yyyy-MM-dd hh:mm:ss\" failed\n"},
             Case{{"--end-time", "2023-11-01"}, "Parsing datetime \"2023-11-01\" as \"yyyy-MM-dd hh:mm:ss\" failed\n"},
             // before 1970 it is refused, not wrapped round into a huge unsigned time
             Case{{"--start-time", "1969-12-31 00:00:00"},
                  "Parsing datetime \"1969-12-31 00:00:00\" as \"yyyy-MM-dd hh:mm:ss\" failed\n"},
             // the severity is checked before the times
             Case{{"--start-time", "x", "-s", "y"}, "Unknown severity: y"},
         }) {
        CmdRun r = h.Run([&] {
            std::vector<std::string> args{"list", "event"};
            args.insert(args.end(), c.flags.begin(), c.flags.end());
            return args;
        }());
        EXPECT_EQ(r.err, "List event failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
    }
    // All cases share one harness, so this single check shows that none of the runs dialed.
    EXPECT_EQ(h.dials, 0);
}

// Lines are ordered by epoch, then by ID: the three events at 1700000000 print as IDs 2, 3, 4.
// Epoch 0 comes first, and the largest uint64 prints as a bare number instead of a formatted time.
TEST_F(ListEvent, LinesSortedWithCatalogueTexts) {
    zqapi::EventListReply reply;
    // 1700000000 is 2023-11-15 06:13:20 +0800
    *reply.add_event_list() = Event(9, 1700000100, zqapi::EVS_WARN, 3001, 2, {{"dg_id", "1"}, {"state", "degraded"}});
    *reply.add_event_list() = Event(4, 1700000000, zqapi::EVS_INFO, 2001, 1, {{"pd_id", "3"}});
    *reply.add_event_list() = Event(2, 1700000000, zqapi::EVS_ERROR, 0, 1, {{"detail", "raw ${pd_id} text"}});
    *reply.add_event_list() = Event(1, 1700000200, zqapi::EVS_CRITICAL, 0, 0, {});
    *reply.add_event_list() = Event(3, 1700000000, static_cast<zqapi::EventSeverity>(15), 4242, 1, {});
    *reply.add_event_list() = Event(5, 1700000300, zqapi::EVS_FATAL, 3001, 3, {{"dg_id", "1"}});
    *reply.add_event_list() = Event(6, 0, zqapi::EVS_INFO, 3001, 1, {{"dg_id", "0"}, {"state", "optimal"}});
    *reply.add_event_list() = Event(8, 18446744073709551615ULL, zqapi::EVS_INFO, 0, 1, {{"detail", "far"}});
    // Texts come from the catalogue entry for the event type and message version. Version 2 of
    // type 3001 gives the (v2) text, while version 3 has no text and prints empty. Type 4242 is
    // absent from the catalogue and also prints empty. Type 0 prints its detail key verbatim,
    // without substitution. Unknown placeholders stay as written, and severity 15 prints as
    // UNKNOWN.
    h.fake.rpc.EventList.Return(reply);
    CmdRun r = h.Run({"list", "ev"});
    EXPECT_EQ(r.err, "List event successfully.\n");
    EXPECT_EQ(r.out,
              "[1970-01-01 08:00:00 +0800 CST][INFO] DG0 is optimal\n"
              "[2023-11-15 06:13:20 +0800 CST][ERROR] raw ${pd_id} text\n"
              "[2023-11-15 06:13:20 +0800 CST][UNKNOWN] \n"
              "[2023-11-15 06:13:20 +0800 CST][INFO] PD3 created from ${dev_path}\n"
              "[2023-11-15 06:15:00 +0800 CST][WARNING] DG1 now degraded (v2)\n"
              "[2023-11-15 06:16:40 +0800 CST][CRITICAL] \n"
              "[2023-11-15 06:18:20 +0800 CST][FATAL] \n"
              "[18446744073709551615][INFO] far\n");
}

TEST_F(ListEvent, JsonRecordsAndEmptyLists) {
    zqapi::EventListReply reply;
    *reply.add_event_list() = Event(7, 1698796800, zqapi::EVS_INFO, 2001, 1, {{"pd_id", "1"}, {"dev_path", "/d"}});
    h.fake.rpc.EventList.Return(reply);
    CmdRun r = h.Run({"list", "event", "--format", "json"});
    // The JSON Message is the full text line, timestamp and severity included.
    EXPECT_EQ(r.json()["Result"].dump(),
              "[{\"Id\":7,\"Epoch\":1698796800,\"Severity\":\"INFO\",\"MessageVersion\":1,\"EventType\":2001,"
              "\"Message\":\"[2023-11-01 08:00:00 +0800 CST][INFO] PD1 created from /d\"}]");

    h.fake.rpc.EventList.Return({});
    CmdRun none_json = h.Run({"list", "event", "--format", "json"});
    // An empty list is [] in JSON, while text mode prints a notice on stderr and nothing on
    // stdout.
    EXPECT_EQ(none_json.json()["Result"].dump(), "[]");
    EXPECT_EQ(none_json.err, "List event successfully.\n");

    h.fake.rpc.EventList.Return({});
    CmdRun none = h.Run({"list", "event"});
    EXPECT_EQ(none.err, "List event successfully.\nNo events can be listed\n");
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.code, 0);
}

TEST_F(ListEvent, JsonDocumentReadsAsItsTreeForAwkwardTexts) {
    // The records go straight into the document text; it must read byte for byte as
    // the same records built as a tree and encoded.
    const std::vector<std::string> details = {
        "",
        std::string("nul\0 \x01\x1f\x7f", 6),
        "tab\t \"quoted\" \\ <b>&amp;",
        "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xe2\x80\xa8",
        "bad \xff, cut \xe2\x82",
    };
    zqapi::EventListReply reply;
    zqoutput::Json rows = zqoutput::Json::array();
    uint64_t id = 1;
    // The explicit length 6 keeps the embedded NUL in the detail. The expected rows hold the same
    // bytes, so the output must equal whatever EncodeJson makes of them.
    for (const std::string& detail : details) {
        *reply.add_event_list() = Event(id, 1698796800, zqapi::EVS_ERROR, 0, 0, {{"detail", detail}});
        rows.push_back({{"Id", id},
                        {"Epoch", 1698796800},
                        {"Severity", "ERROR"},
                        {"MessageVersion", 0},
                        {"EventType", 0},
                        {"Message", "[2023-11-01 08:00:00 +0800 CST][ERROR] " + detail}});
        ++id;
    }
    // No keys at all, a type the catalogue lacks, and catalogue values to escape.
    *reply.add_event_list() = Event(id, 1698796801, static_cast<zqapi::EventSeverity>(15), 0, 0, {});
    *reply.add_event_list() = Event(id + 1, 1698796802, zqapi::EVS_INFO, 4242, 9, {{"x", "y"}});
    *reply.add_event_list() =
        Event(id + 2, 1698796803, zqapi::EVS_INFO, 2001, 1, {{"pd_id", "<1>"}, {"dev_path", "/dev/\xce\xbb\n"}});
    rows.push_back({{"Id", id},
                    {"Epoch", 1698796801},
                    {"Severity", "UNKNOWN"},
                    {"MessageVersion", 0},
                    {"EventType", 0},
                    {"Message", "[2023-11-01 08:00:01 +0800 CST][UNKNOWN] "}});
    rows.push_back({{"Id", id + 1},
                    {"Epoch", 1698796802},
                    {"Severity", "INFO"},
                    {"MessageVersion", 9},
                    {"EventType", 4242},
                    {"Message", "[2023-11-01 08:00:02 +0800 CST][INFO] "}});
    rows.push_back({{"Id", id + 2},
                    {"Epoch", 1698796803},
                    {"Severity", "INFO"},
                    {"MessageVersion", 1},
                    {"EventType", 2001},
                    {"Message", "[2023-11-01 08:00:03 +0800 CST][INFO] PD<1> created from /dev/\xce\xbb\n"}});
    h.fake.rpc.EventList.Return(reply);

    CmdRun r = h.Run({"list", "event", "--format", "json"});
    // The expected document is the whole envelope encoded — ErrorCode 0, empty ErrorMessage and
    // the rows as Result — followed by a newline.
    auto expected = zqoutput::EncodeJson(zqoutput::Json{{"ErrorCode", 0}, {"ErrorMessage", ""}, {"Result", rows}});
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(r.out, *expected + "\n");
    EXPECT_EQ(r.err, "List event successfully.\n");
}

TEST_F(ListEvent, CatalogueProblemsStopBeforeTheDaemon) {
    // With the catalogue gone, stderr carries the open error twice, first under the Get Event List
    // prefix and then under the command's. The exit code is 2 and nothing is dialed.
    std::filesystem::remove(CatalogPath());
    CmdRun missing = h.Run({"list", "event"});
    const std::string open_error = "open " + CatalogPath() + ": No such file or directory";
    EXPECT_EQ(missing.err, "Get Event List failed: " + open_error + "\nList event failed: " + open_error + "\n");
    EXPECT_EQ(missing.code, 2);

    // Unparsable catalogue text also fails with code 2 before the daemon is reached.
    WriteCatalog("{ not json");
    CmdRun bad = h.Run({"list", "event", "--format", "json"});
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.err.rfind("Get Event List failed: ", 0), 0u) << bad.err;
    EXPECT_EQ(bad.json()["ErrorCode"], 2);
    EXPECT_EQ(h.dials, 0);
}

TEST_F(ListEvent, OutputFileIsOpenedFirstAndHoldsTheDocument) {
    const std::filesystem::path out = h.host_root() / "out.txt";
    std::ofstream(out) << "old content\n";
    std::filesystem::permissions(out, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto read = [&] {
        std::ifstream in(out);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // rejected after the file was emptied; the JSON error document goes into it
    CmdRun bad = h.Run({"list", "event", "-o", out.string(), "-s", "error", "--format", "json"});
    EXPECT_EQ(bad.code, 3);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "List event failed: Unknown severity: error\n");
    // The rejected run still replaced the file's old content with the pretty-printed error
    // document, and printed nothing on stdout.
    EXPECT_EQ(
        read(),
        "{\n    \"ErrorCode\": 3,\n    \"ErrorMessage\": \"Unknown severity: error\",\n    \"Result\": null\n}\n");

    zqapi::EventListReply reply;
    *reply.add_event_list() = Event(1, 1698796800, zqapi::EVS_INFO, 0, 1, {{"detail", "hello"}});
    h.fake.rpc.EventList.Return(reply);
    CmdRun ok = h.Run({"list", "event", "--output", out.string()});
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(ok.err, "List event successfully.\n");
    // Text output goes into the file, while the success line still goes to stderr.
    EXPECT_EQ(read(), "[2023-11-01 08:00:00 +0800 CST][INFO] hello\n");

    // a new file is created readable by its owner only
    const std::filesystem::path fresh = h.host_root() / "fresh.txt";
    h.fake.rpc.EventList.Return({});
    EXPECT_EQ(h.Run({"list", "event", "-o", fresh.string(), "--format", "json"}).code, 0);
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // Only the permission bits are compared, and they must be 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const std::string nowhere = (h.host_root() / "missing/out.txt").string();
    // A path in a missing directory fails with code 2 and creates nothing.
    CmdRun failed = h.Run({"list", "event", "-o", nowhere});
    EXPECT_EQ(failed.code, 2);
    EXPECT_EQ(failed.err, "List event failed: open " + nowhere + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

TEST_F(ListEvent, DaemonErrorPassesThrough) {
    // The daemon's code 4 becomes the exit code, and its message follows the command prefix.
    h.fake.rpc.EventList.Fail(4, "deadline exceeded");
    CmdRun r = h.Run({"list", "event"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "List event failed: deadline exceeded\n");
}

// ---------------------------------------------------------------------------
// delete event

TEST(DeleteEvent, LimitsAndFailures) {
    // Delete reads -d as a local date, so the zone is pinned here to fix the expected epochs.
    ZoneGuard zone("Asia/Shanghai");
    struct Fail {
        std::vector<std::string> flags;
        std::string message;
    };
    // Checks run in a fixed order: argument count, then max_entries (-2 is refused while -1 is
    // accepted), then the date. The date must be three numeric parts separated by slashes, and a
    // month overflowing 32 bits is refused. A local midnight before epoch 0 is also refused, such
    // as one at −28800 in this +0800 zone.
    for (const Fail& c : {
             Fail{{}, "Requires at least 1 argument(s)"},
             Fail{{"extra"}, "Requires at least 1 argument(s)"},
             Fail{{"-e", "-2"}, "Argument 'max_entries' cannot be negative"},
             Fail{{"-e", "-2", "-d", "bad"}, "Argument 'max_entries' cannot be negative"},
             Fail{{"-d", "2022-05-20"}, "Failed to parse date: 2022-05-20"},
             Fail{{"-d", "2022/05"}, "Failed to parse date: 2022/05"},
             Fail{{"-d", "2022/05/x"}, "Failed to parse date: 2022/05/x"},
             Fail{{"-d", "2022/05/20/1"}, "Failed to parse date: 2022/05/20/1"},
             Fail{{"-d", "2022/4294967297/1"}, "Failed to parse date: 2022/4294967297/1"},
             // no time before 1970 is sent
             Fail{{"-d", "1969/12/31"}, "Failed to parse date: 1969/12/31"},
             Fail{{"-d", "1970/01/01", "-e", "3"}, "Failed to parse date: 1970/01/01"},
         }) {
        CmdHarness h;
        std::vector<std::string> args{"delete", "event"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Delete event failed: " + c.message + "\n") << testing::PrintToString(c.flags);
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(h.dials, 0);
    }
    struct Send {
        std::vector<std::string> flags;
        int64_t epoch;
        int32_t entries;
    };
    // Without -d the epoch sent is 0, and without -e the entry count is -1. One-digit months parse
    // like two-digit ones, and month 13 normalises into the following year, giving 1672502400.
    for (const Send& c : {
             Send{{"-e", "0"}, 0, 0}, Send{{"--entries", "1000"}, 0, 1000},
             Send{{"-e", "-1", "-d", "2022/05/20"}, 1652976000, -1},  // local midnight: 16:00 UTC the day before
             Send{{"-d", "2022/5/20"}, 1652976000, -1},
             Send{{"-d", "2022/13/01", "-e", "5"}, 1672502400, 5},  // rolls over to 2023-01-01
         }) {
        CmdHarness h;
        h.fake.rpc.EventDelete.Return({});
        std::vector<std::string> args{"delete", "ev"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Delete event successfully.\n");
        ASSERT_EQ(h.fake.rpc.EventDelete.requests().size(), 1u);
        EXPECT_EQ(h.fake.rpc.EventDelete.requests()[0].epoch(), c.epoch) << testing::PrintToString(c.flags);
        EXPECT_EQ(h.fake.rpc.EventDelete.requests()[0].entries(), c.entries);
    }
}

}  // namespace
}  // namespace subcmd_test
