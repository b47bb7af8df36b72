// The consistency-check and event commands end to end: verorize against zorqa_server,
// in a fixed local zone (Asia/Shanghai, +0800 CST) so that time texts are exact.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

// Drives the consistency-check and event commands of the command-line tool end to end against a
// running daemon, checking exact text, JSON and exit statuses. A global environment fixes the
// local zone before any test, so stamps render as +0800 CST. A parameterized table shares one
// sandbox and daemon across cases that only fail, while a fixture starts a fresh daemon per test
// for commands that change state. k_pad is twenty spaces, the width of a label such as "Schedule
// Mode:" (14 characters) plus its six spaces of padding, so sub-task lines align under the value
// column.
const std::string k_pad(20, ' ');

// Splits at each newline with getline; a trailing newline adds no empty entry, so five printed
// lines give size 5 and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A file that cannot be opened yields an empty string rather than an error, so callers see it only
// as a failed find or comparison.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both processes inherit the test's zone.
class ShanghaiZone : public ::testing::Environment {
public:
    // Overwrites any inherited TZ and calls tzset so this process's local-time conversions already
    // use the zone when the first test starts.
    void SetUp() override {
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
    }
};
// Registering during static initialisation makes the zone apply before any test runs; Google Test
// takes ownership of the environment object, and the returned pointer is kept only so the call
// happens.
const auto* const k_zone = ::testing::AddGlobalTestEnvironment(new ShanghaiZone);

// A sandbox with the product's event catalogue installed.
void InstallCatalog(const Sandbox& sandbox) {
    // Creates the localisation directory under the sandbox's product path and copies the catalogue
    // in; overwrite_existing keeps a repeated install from throwing when the file is already
    // present.
    std::filesystem::create_directories(sandbox.product() / "OrvexRAID/l10n");
    std::filesystem::copy_file(ZQ_EVENT_CATALOG, sandbox.product() / "OrvexRAID/l10n/en-us.json",
                               std::filesystem::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------
// Failures, local or the daemon's, against one daemon with no drive groups.

class CcEventFailureTable : public ::testing::TestWithParam<ErrCase> {
protected:
    // One sandbox and daemon serve every case, since each case is expected to fail without
    // changing state; the daemon gets no inventory, so there are no drive groups and no running
    // check.
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        InstallCatalog(*s_sandbox);
        s_daemon = new Daemon(*s_sandbox);
    }
    static void TearDownTestSuite() {
        // The daemon is deleted before the sandbox it was built on.
        delete s_daemon;
        delete s_sandbox;
    }
    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
};
Sandbox* CcEventFailureTable::s_sandbox = nullptr;
Daemon* CcEventFailureTable::s_daemon = nullptr;

// Each case expects an empty standard output, the given first line on standard error and the given
// exit status; the whole error text is printed when the line differs.
TEST_P(CcEventFailureTable, ResultLineAndExitStatus) {
    ASSERT_TRUE(s_daemon->ready());
    const ErrCase& c = GetParam();
    ProcResult r = Verorize(*s_sandbox, s_daemon->port(), c.args);
    EXPECT_EQ(r.first_err_line(), c.line) << r.err;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
}

// Worked argument counts: after "set cc", "schedule_mode hourly 2022/05/01" is three arguments
// where four are needed, and "schedule_mode off 2022/05/01 10" is four where two are allowed.
// 2023/02/29 fails because 2023 is no leap year, and 1969 dates fall before the Unix epoch. The
// range checks name 3 as the highest drive group ID. The last two start cases and the running-task
// stop case rely on the daemon having no drive groups and no task.
INSTANTIATE_TEST_SUITE_P(
    Cases, CcEventFailureTable,
    ::testing::Values(
        ErrCase{{"set", "cc", "policy"}, "Set consistency check failed: Requires at least 2 argument(s)", 3},
        ErrCase{
            {"set", "cc", "mode", "daily"}, "Set consistency check failed: Unknown consistency check config: mode", 3},
        ErrCase{{"set", "cc", "schedule_mode", "Daily", "2022/05/01", "10"},
                "Set consistency check failed: Unknown schedule_mode value: Daily",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "hourly", "2022/05/01"},
                "Set consistency check failed: Need exactly 4 arguments",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "off", "2022/05/01", "10"},
                "Set consistency check failed: Need exactly 2 arguments",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "daily", "2022-05-01", "10"},
                "Set consistency check failed: Failed to parse date: 2022-05-01",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "daily", "2022/13/01", "10"},
                "Set consistency check failed: Invalid month: 13",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "daily", "2022/05/01", "24"},
                "Set consistency check failed: Invalid hour: 24",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "daily", "2023/02/29", "10"},
                "Set consistency check failed: Invalid date: 2023/02/29",
                3},
        ErrCase{{"set", "cc", "schedule_mode", "daily", "1969/12/31", "10"},
                "Set consistency check failed: Invalid date: 1969/12/31",
                3},
        ErrCase{
            {"set", "cc", "policy", "fix"}, "Set consistency check failed: Unknown consistency check policy: fix", 3},
        ErrCase{
            {"set", "cc", "excluded_dgs", "4"}, "Set consistency check failed: Out of range: Min=0, Max=3, Input=4", 2},
        ErrCase{{"start", "cc"}, "Start consistency check failed: Requires at least 1 argument(s)", 3},
        ErrCase{{"start", "cc", "current_task"}, "Start consistency check failed: only manual_task supported", 3},
        ErrCase{{"start", "cc", "manual_task", "0-4"},
                "Start consistency check failed: Invalid DG IDs: Invalid ID range: Min=0, Max=3, Input=0-4",
                3},
        ErrCase{{"start", "cc", "manual_task", "-p", "none"},
                "Start consistency check failed: Unknown consistency check policy: none",
                3},
        ErrCase{{"start", "cc", "manual_task", "2"}, "Start consistency check failed: DG2 does not exist", 5},
        ErrCase{{"start", "cc", "manual_task"},
                "Start consistency check failed: No drive group can be checked (none is OPTIMAL with redundancy)",
                9},
        ErrCase{{"stop", "cc"}, "Stop consistency check failed: Requires exactly 1 argument(s)", 3},
        ErrCase{{"stop", "cc", "manual_task"}, "Stop consistency check failed: only current_task supported", 3},
        ErrCase{
            {"stop", "cc", "current_task"}, "Stop consistency check failed: No consistency check task is running", 9},
        ErrCase{{"list", "event", "-s", "error"}, "List event failed: Unknown severity: error", 3},
        ErrCase{{"list", "event", "--start-time", "2023-11-1 00:00:00"},
                "List event failed: Parsing datetime \"2023-11-1 00:00:00\" as \"yyyy-MM-dd hh:mm:ss\" failed",
                3},
        ErrCase{{"list", "event", "--end-time", "1969-12-31 00:00:00"},
                "List event failed: Parsing datetime \"1969-12-31 00:00:00\" as \"yyyy-MM-dd hh:mm:ss\" failed",
                3},
        ErrCase{{"delete", "event"}, "Delete event failed: Requires at least 1 argument(s)", 3},
        ErrCase{{"delete", "event", "-e", "-2"}, "Delete event failed: Argument 'max_entries' cannot be negative", 3},
        ErrCase{{"delete", "event", "-d", "2022-05-20"}, "Delete event failed: Failed to parse date: 2022-05-20", 3},
        ErrCase{{"delete", "event", "-d", "1969/12/31"}, "Delete event failed: Failed to parse date: 1969/12/31", 3}));

// ---------------------------------------------------------------------------
// State-changing commands: a fresh daemon per test.

class CcEventE2E : public ::testing::Test {
protected:
    // Writes an inventory of `drives` drives, installs the catalogue, then starts the daemon with
    // --inventory followed by the given options; each test must call it first, because Run and
    // MustRun use m_daemon.
    void Start(std::vector<std::string> options, int drives = 2) {
        InstallCatalog(m_sandbox);
        std::vector<std::string> all = {"--inventory",
                                        m_sandbox.WriteFile("inventory.json", ControllerInventory(drives))};
        all.insert(all.end(), options.begin(), options.end());
        m_daemon = std::make_unique<Daemon>(m_sandbox, all);
        ASSERT_TRUE(m_daemon->ready());
    }
    ProcResult Run(const std::vector<std::string>& args) { return Verorize(m_sandbox, m_daemon->port(), args); }
    // Uses EXPECT rather than ASSERT, so a failed command is reported with its standard error
    // while the test goes on.
    ProcResult MustRun(const std::vector<std::string>& args) {
        ProcResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    Sandbox m_sandbox;
    std::unique_ptr<Daemon> m_daemon;
};

// Sets each schedule setting, reads it back in text and JSON, then clears the settings and checks
// the empty forms.
TEST_F(CcEventE2E, ScheduleSettingsRoundTrip) {
    Start({"--sync-rate", "1000000"});
    EXPECT_EQ(MustRun({"set", "cc", "schedule_mode", "daily", "2022/05/01", "13"}).err,
              "Set consistency check successfully.\n");
    // The long name consistency_check is accepted as well as cc.
    MustRun({"set", "consistency_check", "policy", "auto_fix"});
    // The arguments "3", "0-1", "1" are expected to read [3 0 1]: the range expands in place and
    // the repeated 1 appears once.
    MustRun({"set", "cc", "excluded_dgs", "3", "0-1", "1"});
    // a refused date changes nothing
    EXPECT_EQ(Run({"set", "cc", "schedule_mode", "weekly", "1969/12/31", "10"}).status, 3);

    ProcResult text = MustRun({"describe", "cc"});
    EXPECT_EQ(text.err, "Describe consistency check successfully.\n");
    // Next Schedule is matched only by its hour, since its date depends on the day the test runs;
    // the mode still reading daily shows the refused weekly setting was not applied.
    EXPECT_TRUE(std::regex_match(text.out, std::regex("Schedule Mode:      daily\n"
                                                      "Schedule Base:      2022-05-01 13:00:00 \\+0800 CST\n"
                                                      "Excluded DGs:       \\[3 0 1\\]\n"
                                                      "Policy:             auto_fix\n"
                                                      "Next Schedule:      20[0-9]{2}-[0-9]{2}-[0-9]{2} 13:00:00 "
                                                      "\\+0800 CST\n")))
        << text.out;

    nlohmann::ordered_json doc = MustRun({"describe", "cc", "--format", "json"}).json();
    EXPECT_EQ(doc["ErrorCode"], 0);
    EXPECT_EQ(doc["Result"]["ScheduleMode"], "daily");
    // Hour 13 at +0800 is 05:00 UTC, so the base is that instant's epoch seconds, 1651381200.
    EXPECT_EQ(doc["Result"]["ScheduleBaseTime"], 1651381200);  // 2022-05-01 05:00:00 UTC
    EXPECT_EQ(doc["Result"]["ExcludedDgs"].dump(), "[3,0,1]");
    // No check has been started, so the task field is JSON null rather than an object.
    EXPECT_TRUE(doc["Result"]["CurrentTask"].is_null());

    MustRun({"set", "cc", "excluded_dgs", "none"});
    MustRun({"set", "cc", "schedule_mode", "off"});
    // With the mode off both time fields render empty, while the policy set earlier survives.
    EXPECT_EQ(MustRun({"describe", "cc"}).out,
              "Schedule Mode:      off\n"
              "Schedule Base:      \n"
              "Excluded DGs:       []\n"
              "Policy:             auto_fix\n"
              "Next Schedule:      \n");
    // An empty excluded list reads [] in text but null in JSON.
    EXPECT_TRUE(MustRun({"describe", "cc", "--format", "json"}).json()["Result"]["ExcludedDgs"].is_null());
}

TEST_F(CcEventE2E, ManualTaskRunsAndStops) {
    // Slow enough that the check of a 1.92 TB mirror is still at its start when described.
    Start({"--sync-rate", "1"});
    // Two drives become physical drives, then a RAID1 group over 0-1, which becomes DG0, the only
    // group the check can run on.
    MustRun({"create", "pd", "/dev/nvme0", "/dev/nvme1", "-q"});
    MustRun({"create", "dg", "RAID1", "0-1", "-f", "-q"});
    // stop_on_error is expected to appear as Policy 1 in the JSON below.
    EXPECT_EQ(MustRun({"start", "cc", "manual_task", "-p", "stop_on_error", "0"}).err,
              "Start consistency check successfully.\n");
    // A second start is refused while one task runs, even with no group list given.
    EXPECT_EQ(Run({"start", "cc", "manual_task"}).first_err_line(),
              "Start consistency check failed: A consistency check task is already running");

    ProcResult running = MustRun({"describe", "cc"});
    // The Current Task block follows the five setting lines; each sub-task line starts with k_pad,
    // and its times are tab-indented below it. The policy line is matched loosely; only the task
    // lines are pinned.
    EXPECT_TRUE(std::regex_match(
        running.out,
        std::regex("Schedule Mode:      off\n"
                   "Schedule Base:      \n"
                   "Excluded DGs:       \\[\\]\n"
                   "Policy:             [a-z_]*\n"
                   "Next Schedule:      \n"
                   "Current Task:       1 DG\\(s\\)\n" +
                   k_pad + "-DG0: Checking \\(progress: 0\\.00%\\)\n" + k_pad +
                   "\tStart Time: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} \\+0800 CST\n" + k_pad + "\tEnd Time: \n")))
        << running.out;
    nlohmann::ordered_json task = MustRun({"describe", "cc", "--format", "json"}).json()["Result"]["CurrentTask"];
    EXPECT_EQ(task["Running"], true);
    EXPECT_EQ(task["Policy"], 1);
    EXPECT_EQ(task["SubTasks"][0]["DgId"], 0);

    EXPECT_EQ(MustRun({"stop", "cc", "current_task"}).err, "Stop consistency check successfully.\n");
    ProcResult stopped = MustRun({"describe", "cc"});
    // After a stop the text drops the Current Task block, leaving five lines, while the JSON below
    // still carries the task as not running with its sub-task aborted.
    EXPECT_EQ(Lines(stopped.out).size(), 5u) << stopped.out;
    task = MustRun({"describe", "cc", "--format", "json"}).json()["Result"]["CurrentTask"];
    EXPECT_EQ(task["Running"], false);
    EXPECT_EQ(task["SubTasks"][0]["Aborted"], true);

    // the daemon's record of it, in the catalogue's words, oldest first
    std::vector<std::string> lines = Lines(MustRun({"list", "event", "-s", "warn"}).out);
    // Only the stop event has warn severity; the start event is looked for in the full listing
    // instead.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\[[0-9-]{10} [0-9:]{8} \\+0800 CST\\]\\[WARNING\\] "
                                                      "Consistency check task stopped")))
        << lines[0];
    // The positions in the full listing show that the start event was written before the stop
    // event.
    std::string all = MustRun({"list", "event"}).out;
    EXPECT_LT(all.find("Consistency check started on DGs [0] (manual)"), all.find("Consistency check task stopped"))
        << all;
}

// The fresh daemon records its own start event, and each setting adds one, so three events are
// expected, oldest first.
TEST_F(CcEventE2E, ListEventLinesJsonAndWindow) {
    Start({"--sync-rate", "1000000"});
    MustRun({"set", "cc", "policy", "auto_fix"});
    MustRun({"set", "cc", "excluded_dgs", "2"});

    // ev is accepted as a short form of event.
    ProcResult text = MustRun({"list", "ev"});
    EXPECT_EQ(text.err, "List event successfully.\n");
    std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 3u) << text.out;
    const std::string stamp = "\\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\+0800 CST\\]";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "\\[INFO\\] Storage service started, version .+")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + "\\[INFO\\] Consistency check policy set to auto_fix")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(stamp + "\\[INFO\\] Consistency check excludes DGs \\[2\\]")))
        << lines[2];

    nlohmann::ordered_json doc = MustRun({"list", "event", "--format", "json"}).json();
    ASSERT_EQ(doc["Result"].size(), 3u);
    // The JSON Message equals the whole text line, stamp and severity tag included.
    EXPECT_EQ(doc["Result"][1]["Message"], lines[1]);
    EXPECT_EQ(doc["Result"][1]["Severity"], "INFO");
    EXPECT_EQ(doc["Result"][1]["MessageVersion"], 1);
    // ordered_json keeps the daemon's key order, so the order of fields is checked as well as
    // their names.
    std::vector<std::string> keys;
    for (const auto& [key, value] : doc["Result"][0].items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Id", "Epoch", "Severity", "MessageVersion", "EventType", "Message"}));
    // Ids increase from older to newer events.
    EXPECT_LT(doc["Result"][0]["Id"].get<uint64_t>(), doc["Result"][1]["Id"].get<uint64_t>());

    // outside the window, and a window given in UTC
    ProcResult future =
        MustRun({"list", "event", "--start-time", "2099-01-01 00:00:00", "--end-time", "2099-12-31 23:59:59"});
    // An empty window still succeeds, adding a note on standard error and printing nothing on
    // standard output.
    EXPECT_EQ(future.err, "List event successfully.\nNo events can be listed\n");
    EXPECT_EQ(future.out, "");
    // A start at the epoch covers every event, so the output matches the default listing exactly.
    EXPECT_EQ(MustRun({"list", "event", "--start-time", "1970-01-01 00:00:00"}).out, text.out);
    // None of the three events is critical, and the mixed-case severity name is accepted.
    EXPECT_EQ(MustRun({"list", "event", "-s", "Critical", "--format", "json"}).json()["Result"].dump(), "[]");
}

// With -o the listing goes to the file only: standard output stays empty and the file gets mode
// 0600, read and write for the owner.
TEST_F(CcEventE2E, ListEventIntoAFile) {
    Start({"--sync-rate", "1000000"});
    const std::filesystem::path out = m_sandbox.root() / "events.txt";
    ProcResult plain = MustRun({"list", "event", "-o", out.string()});
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "List event successfully.\n");
    EXPECT_NE(ReadFile(out).find("Storage service started"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // the file is emptied first and then holds the JSON document, errors included
    ProcResult bad = Run({"list", "event", "--output", out.string(), "-s", "loud", "--format", "json"});
    // The status and error line match a plain failure, while the JSON error document is written to
    // the file.
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.first_err_line(), "List event failed: Unknown severity: loud");
    EXPECT_EQ(ReadFile(out),
              "{\n    \"ErrorCode\": 3,\n    \"ErrorMessage\": \"Unknown severity: loud\",\n    \"Result\": null\n}\n");

    MustRun({"list", "event", "-o", out.string(), "--format", "json"});
    // Parsing with exceptions turned off returns a discarded value on bad text, which the next
    // assertion catches.
    auto doc = nlohmann::ordered_json::parse(ReadFile(out), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_EQ(doc["ErrorCode"], 0);
    EXPECT_GE(doc["Result"].size(), 1u);

    const std::string nowhere = (m_sandbox.root() / "missing" / "events.txt").string();
    ProcResult failed = Run({"list", "event", "-o", nowhere});
    // A path whose directory does not exist fails with status 2 and the system's open error text.
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.first_err_line(), "List event failed: open " + nowhere + ": No such file or directory");
}

// The catalogue is removed after the daemon starts, so it is read when events are listed; the
// error appears twice, first from the inner request and then from the command, with status 2.
TEST_F(CcEventE2E, MissingCatalogueStopsTheListing) {
    Start({"--sync-rate", "1000000"});
    const std::filesystem::path catalog = m_sandbox.product() / "OrvexRAID/l10n/en-us.json";
    std::filesystem::remove(catalog);
    ProcResult r = Run({"list", "event"});
    const std::string open_error = "open " + catalog.string() + ": No such file or directory";
    EXPECT_EQ(r.err, "Get Event List failed: " + open_error + "\nList event failed: " + open_error + "\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

TEST_F(CcEventE2E, DeleteEventLimits) {
    Start({"--sync-rate", "1000000"});
    // Three policy changes, the last repeating the first, each add an event, so together with the
    // start event four are listed.
    for (const char* policy : {"auto_fix", "stop_on_error", "auto_fix"}) {
        MustRun({"set", "cc", "policy", policy});
    }
    ASSERT_EQ(Lines(MustRun({"list", "event"}).out).size(), 4u);

    // -e 2 keeps the two newest: of four events, the start event and the first auto_fix go,
    // leaving stop_on_error then auto_fix.
    EXPECT_EQ(MustRun({"delete", "event", "-e", "2"}).err, "Delete event successfully.\n");
    std::vector<std::string> kept = Lines(MustRun({"list", "event"}).out);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_NE(kept[0].find("set to stop_on_error"), std::string::npos) << kept[0];
    EXPECT_NE(kept[1].find("set to auto_fix"), std::string::npos) << kept[1];

    // a date long past deletes nothing; one far ahead deletes everything
    MustRun({"delete", "ev", "-d", "2000/01/01"});
    // No event is dated before 2000, so both remain.
    EXPECT_EQ(Lines(MustRun({"list", "event"}).out).size(), 2u);
    // A date far ahead removes every event, and an empty listing still succeeds with the note.
    MustRun({"delete", "ev", "-d", "2099/13/01"});
    EXPECT_EQ(MustRun({"list", "event"}).err, "List event successfully.\nNo events can be listed\n");

    MustRun({"set", "cc", "policy", "auto_fix"});
    // One new event, then -e 0 keeps none, so the JSON result is an empty array.
    MustRun({"delete", "event", "-e", "0"});
    EXPECT_EQ(MustRun({"list", "event", "--format", "json"}).json()["Result"].dump(), "[]");
}

}  // namespace
}  // namespace e2e
