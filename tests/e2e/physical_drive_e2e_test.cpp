// The physical-drive commands end to end: verorize against zorqa_server.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"
#include "zorqaapi_private.pb.h"

namespace e2e {
namespace {

// Exit statuses reach the shell modulo 256, so the per-ID partial-failure code 1001 arrives as
// 1001 - 3*256 = 233, while the JSON body still carries 1001 in ErrorCode.
constexpr int k_partial = 1001 % 256;  // what the shell sees of 1001

// Zero-pads the index to four digits, so Nqn(7) ends in "E2E0007"; the same four-digit suffix
// appears in the listed serial, "E2E0000" for drive 0.
std::string Nqn(int i) { return fmt::format("nqn.2023-06.com.orvexsim:nvme:E2E{:04d}", i); }

// Splits on '\n' without adding an empty element for a trailing newline: "a\nb\n" gives {"a","b"},
// "a\n\nb" gives {"a","","b"}, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // When no newline remains, end is npos and npos - start is clamped by substr, so the rest
        // of the text is taken.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// Keeps the rows in the order the command printed them, so comparing against a vector also checks
// the listing order.
std::vector<int> PdIds(const nlohmann::ordered_json& rows) {
    std::vector<int> ids;
    for (const auto& row : rows) {
        ids.push_back(row["PdId"]);
    }
    return ids;
}

// ---------------------------------------------------------------------------
// Every failure that happens before the daemon is asked (or without its state
// mattering): one daemon for the whole table.

class PdFailureTable : public ::testing::TestWithParam<ErrCase> {
protected:
    // One sandbox and one daemon serve every row of the table, so no row may rely on daemon state
    // changed by an earlier row.
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        // Empty files at these two paths exist before the daemon starts; nothing in this fixture
        // creates a PD or drive group, which is why the edit and delete rows fail per ID.
        s_sandbox->WriteHostFile("/dev/sda", "");
        s_sandbox->WriteHostFile("/dev/sdb", "");
        s_daemon = new Daemon(*s_sandbox);
    }
    // The daemon is deleted before the sandbox it was constructed from, the reverse of creation
    // order.
    static void TearDownTestSuite() {
        delete s_daemon;
        delete s_sandbox;
    }
    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
};
// Null until SetUpTestSuite runs before the first row.
Sandbox* PdFailureTable::s_sandbox = nullptr;
Daemon* PdFailureTable::s_daemon = nullptr;

// Each row runs twice: as given, checking the first stderr line, the exit status and an empty
// stdout, then with --format=json appended, checking the same status and the JSON envelope.
TEST_P(PdFailureTable, ResultLineAndExitStatus) {
    ASSERT_TRUE(s_daemon->ready());
    const ErrCase& c = GetParam();
    ProcResult r = Verorize(*s_sandbox, s_daemon->port(), c.args);
    EXPECT_EQ(r.first_err_line(), c.line);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");

    // A copy, because GetParam() yields a const reference.
    std::vector<std::string> json_args = c.args;
    json_args.push_back("--format=json");
    ProcResult j = Verorize(*s_sandbox, s_daemon->port(), json_args);
    EXPECT_EQ(j.status, c.status);
    if (c.status == 2) {
        // describe pd of an MD drive without the bookkeeping file: the line alone.
        EXPECT_EQ(j.out, "");
    } else {
        auto doc = j.json();
        ASSERT_FALSE(doc.is_discarded()) << j.out;
        // Partial failures carry their per-ID record; every other failure none.
        EXPECT_EQ(doc["Result"].is_null(), c.status != k_partial);
        // Takes the text after " failed: " (9 characters), so "Describe physical drive failed: PD0
        // does not exist" must give ErrorMessage "PD0 does not exist"; the part naming the command
        // is not in ErrorMessage.
        EXPECT_EQ(c.line.substr(c.line.find(" failed: ") + 9), doc["ErrorMessage"]);
    }
}

// Expected prefix lists spliced into the "Invalid prefix" rows; each doubled escape in the literal
// becomes one backslash in the message the tool prints.
const std::string k_create_prefixes = "[/dev/nvme /dev/sd nqn. uuid. \\\\?\\scsi#disk&ven_nvme]";
const std::string k_replace_prefixes = "[/dev/nvme /dev/sd zorqa.blk: t10. naa. nqn. uuid. eui.]";

// Each ErrCase gives the arguments, the exact first stderr line and the exit status. The edit
// "locating start" and delete "0" rows pass validation but find no such PD on this daemon, so they
// expect k_partial and, in the JSON pass, a non-null Result. The describe "32" row is the only one
// expecting status 2. Range messages show each command's own bounds: edit accepts IDs up to 31,
// delete up to 33.
INSTANTIATE_TEST_SUITE_P(
    Rows, PdFailureTable,
    ::testing::Values(
        // create physical_drive
        ErrCase{{"create", "pd"}, "Create physical drive failed: Requires at least 1 argument(s)", 3},
        ErrCase{{"create", "pd", "foo"},
                "Create physical drive failed: Invalid prefix: foo (Expects: " + k_create_prefixes + ")",
                3},
        ErrCase{
            {"create", "pd", "/dev/nvme0n1", "--size", "100MB"}, "Create physical drive failed: Size is not valid", 3},
        ErrCase{
            {"create", "pd", "/dev/nvme0n1", "--size", "big"}, "Create physical drive failed: Size is not valid", 3},
        ErrCase{{"create", "pd", "/dev/nvme0-200"},
                "Create physical drive failed: Invalid ID range: Min=0, Max=127, Input=0-200",
                3},
        // Not a complete ID list, so not expanded: a file name that does not exist.
        ErrCase{
            {"create", "pd", "/dev/nvme1,x"}, "Create physical drive failed: Device does not exist: /dev/nvme1,x", 9},
        ErrCase{{"create", "pd", "/dev/nvme7-9"}, "Create physical drive failed: Device does not exist: /dev/nvme8", 9},
        ErrCase{
            {"create", "pd", "/dev/nvme99n1"}, "Create physical drive failed: Device does not exist: /dev/nvme99n1", 9},
        ErrCase{{"create", "pd", "/dev/sd?"}, "Create physical drive failed: Device does not exist: /dev/sd?", 9},
        // list physical_drive / nvme_drive
        ErrCase{{"list", "pd", "x"}, "List physical drive failed: Requires no argument", 3},
        ErrCase{{"list", "pd", "--free", "--dg-id", "0"},
                "List physical drive failed: Cannot specify DG when listing free PDs",
                3},
        ErrCase{{"list", "pd", "--dg-id", "6"}, "List physical drive failed: DG6 not found", 5},
        ErrCase{{"list", "nd", "x"}, "List nvme drive failed: Requires no argument", 3},
        // describe physical_drive
        ErrCase{{"describe", "pd"}, "Describe physical drive failed: Requires exactly 1 argument(s)", 3},
        ErrCase{{"describe", "pd", "4294967296"},
                "Describe physical drive failed: Specified PD ID incorrect format: strconv.ParseInt: parsing "
                "\"4294967296\": value out of range",
                3},
        ErrCase{{"describe", "pd", "0x1"},
                "Describe physical drive failed: Specified PD ID incorrect format: strconv.ParseInt: parsing \"0x1\": "
                "invalid syntax",
                3},
        ErrCase{{"describe", "pd", "32"}, "Describe physical drive PD32 failed: PD32 does not exist", 2},
        ErrCase{{"describe", "pd", "0"}, "Describe physical drive failed: PD0 does not exist", 5},
        // edit physical_drive (no drive group exists here)
        ErrCase{{"edit", "pd", "0", "marker"}, "Edit physical drive failed: Requires at least 3 argument(s)", 3},
        ErrCase{{"edit", "pd", "32", "marker", "bad"},
                "Edit physical drive failed: Specified PD ID incorrect format: Out of range: Min=0, Max=31, Input=32",
                3},
        ErrCase{{"edit", "pd", "0", "colour", "red"},
                "Edit physical drive failed: Unknown attribute: colour (Expects: [marker hotspare locating])",
                3},
        ErrCase{{"edit", "pd", "0", "marker", "Offline"},
                "Edit physical drive failed: Invalid marker value: Offline (Expects: [offline online bad good])",
                3},
        ErrCase{{"edit", "pd", "0", "hotspare", "5"},
                "Edit physical drive failed: Invalid hotspare value: 5 (Expects: [none global])",
                3},
        ErrCase{{"edit", "pd", "0", "hotspare", "0"},
                "Edit physical drive failed: Invalid hotspare value: 0 (Expects: [none global])",
                3},
        ErrCase{{"edit", "pd", "0", "locating", "start"},
                "Edit physical drive failed: Failed to edit some PDs.",
                k_partial},
        // delete physical_drive
        ErrCase{{"delete", "pd"}, "Delete physical drive failed: Requires at least 1 argument(s)", 3},
        ErrCase{{"delete", "pd", "34"},
                "Delete physical drive failed: Specified PD ID in incorrect format: Out of range: Min=0, Max=33, "
                "Input=34",
                3},
        ErrCase{{"delete", "pd", "31-33"},
                "Delete physical drive failed: Cannot delete imported bootable PD: 32,33, please delete the DG "
                "directly.",
                9},
        ErrCase{{"delete", "pd", "0"}, "Delete physical drive failed: Failed to delete some PDs.", k_partial},
        // replace physical_drive
        ErrCase{{"replace", "pd", "0"}, "Replace physical drive failed: Requires exactly 2 argument(s)", 3},
        ErrCase{{"replace", "pd", "zero", "/dev/nvme1"},
                "Replace physical drive failed: Specified incorrect PD ID format: strconv.ParseInt: parsing \"zero\": "
                "invalid syntax",
                3},
        ErrCase{{"replace", "pd", "0", "sdb"},
                "Replace physical drive failed: Invalid prefix: sdb (Expects: " + k_replace_prefixes + ")",
                3},
        ErrCase{{"replace", "pd", "0", "/dev/nvme1n1"}, "Replace physical drive failed: PD0 does not exist", 5}));

// ---------------------------------------------------------------------------
// Commands that change or read the daemon's state: a fresh daemon per test.

class PdE2E : public ::testing::Test {
protected:
    // Must run first in every test, since Run, MustRun and Client all read m_daemon. The inventory
    // file, with the given drive count (four by default), is passed ahead of any extra daemon
    // options.
    void Start(const std::vector<std::string>& options = {}, int drives = 4) {
        std::vector<std::string> all = {"--inventory",
                                        m_sandbox.WriteFile("inventory.json", ControllerInventory(drives))};
        all.insert(all.end(), options.begin(), options.end());
        m_daemon = std::make_unique<Daemon>(m_sandbox, all);
        ASSERT_TRUE(m_daemon->ready());
    }

    // Runs the tool inside this test's sandbox against this test's daemon port.
    ProcResult Run(const std::vector<std::string>& args) { return Verorize(m_sandbox, m_daemon->port(), args); }

    // Runs a command that must succeed; returns what it printed.
    ProcResult MustRun(const std::vector<std::string>& args) {
        // EXPECT rather than ASSERT, so a failing command is reported with its stderr and the test
        // goes on with whatever was printed.
        ProcResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    // Opens a new API client on each call; when none can be made, the failure is recorded and a
    // null pointer is returned.
    std::unique_ptr<zqapi::ZorqaAPIClient> Client() {
        auto client = zqapi::GetAPIClient(m_daemon->port());
        EXPECT_TRUE(client.has_value());
        return client ? std::move(*client) : nullptr;
    }

    // A drive group set up behind the tool's back (its own commands are tested elsewhere).
    void CreateDG(zqapi::DriveGroupMode mode, std::initializer_list<uint32_t> pds) {
        // Drive groups get IDs in creation order in these tests: the first CreateDG yields DG0,
        // the next DG1, as the hot-spare and delete messages show. PD IDs are added in the order
        // given.
        zqapi::DriveGroupCreateRequest request;
        request.set_mode(mode);
        request.set_init_type(zqapi::DGIT_FORCE_CLEAN);
        for (uint32_t id : pds) {
            request.add_pd_ids(id);
        }
        // Goes straight to the daemon's API, bypassing the command-line tool, and stops the helper
        // if the reply holds an error.
        auto reply = Client()->DriveGroupCreate(request);
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
    }

    // Declared before m_daemon, so it is destroyed after it and outlives the daemon that was
    // constructed from it.
    Sandbox m_sandbox;
    std::unique_ptr<Daemon> m_daemon;
};

// With --quiet, stdout is empty and stderr holds the summary line first, then one line per created
// drive in range order.
TEST_F(PdE2E, CreateExpandsARangeAndTheListsShowTheResult) {
    Start();
    // "/dev/nvme0-2" expands to /dev/nvme0, /dev/nvme1 and /dev/nvme2, which become PD0, PD1 and
    // PD2.
    ProcResult created = MustRun({"create", "physical_drive", "/dev/nvme0-2", "--quiet"});
    EXPECT_EQ(created.out, "");
    EXPECT_EQ(created.err, "Create physical drive successfully.\n" +
                               fmt::format("Create physical drive PD0 (/dev/nvme0: {}) successfully.\n", Nqn(0)) +
                               fmt::format("Create physical drive PD1 (/dev/nvme1: {}) successfully.\n", Nqn(1)) +
                               fmt::format("Create physical drive PD2 (/dev/nvme2: {}) successfully.\n", Nqn(2)));

    // The success line goes to stderr even when the JSON document is on stdout.
    ProcResult listed = MustRun({"list", "pd", "--format", "json"});
    EXPECT_EQ(listed.err, "List physical drive successfully.\n");
    auto rows = listed.json()["Result"];
    ASSERT_EQ(rows.size(), 3u) << listed.out;
    // Doubled braces are literal braces for fmt; only the single {} takes Nqn(0). Both sides are
    // compared through dump() of ordered_json, so key order is part of the expectation along with
    // the values.
    auto expected0 = nlohmann::ordered_json::parse(fmt::format(
        R"({{"PdId": 0, "DgId": "N/A", "Devpath": "/dev/nvme0", "Guid": "{}", "Model": "OrvexSim DC1920 NVMe SSD",
            "Serial": "E2E0000", "Capacity": 1920383410176, "SlotId": "0", "State": "UNCONFIGURED_GOOD",
            "Progress": "", "Status": "", "Numa": "0"}})",
        Nqn(0)));
    EXPECT_EQ(rows[0].dump(), expected0.dump());
    EXPECT_EQ(PdIds(rows), (std::vector<int>{0, 1, 2}));

    // The inventory has four drives and three became PDs, so /dev/nvme3 is the only free NVMe
    // drive left.
    ProcResult nvme = MustRun({"list", "nd", "--format", "json"});
    auto free_drives = nvme.json()["Result"];
    ASSERT_EQ(free_drives.size(), 1u);
    EXPECT_EQ(free_drives[0]["DevPath"], "/dev/nvme3");

    ProcResult table = MustRun({"list", "pd"});
    // The table view of the same data: the capacity 1920383410176 bytes is printed as "1.9 TB",
    // and the DG column shows "N/A" as in JSON.
    EXPECT_NE(table.out.find("│ PD ID │ DG ID │ DEVICE PATH │ NQN/WWID"), std::string::npos) << table.out;
    EXPECT_NE(
        table.out.find("│ 1     │ N/A   │ /dev/nvme1  │ " + Nqn(1) + " │ OrvexSim DC1920 NVMe SSD │ 1.9 TB   │ 1 "),
        std::string::npos)
        << table.out;
}

// 100MiB is 100 × 1024 × 1024 = 104857600 bytes, the capacity listed afterwards; "100MB" is
// refused with status 3 and nothing is created.
TEST_F(PdE2E, RestrictedSizeHasA100MiBFloor) {
    Start();
    ProcResult small = Run({"create", "pd", "/dev/nvme0", "-s", "100MB"});
    EXPECT_EQ(small.first_err_line(), "Create physical drive failed: Size is not valid");
    EXPECT_EQ(small.status, 3);
    MustRun({"create", "pd", "/dev/nvme0", "-s", "100MiB", "-q"});
    auto rows = MustRun({"list", "pd", "--format", "json"}).json()["Result"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["Capacity"], 104857600);
}

TEST_F(PdE2E, PartialCreateExitsWithThePartialCode) {
    // This daemon option makes /dev/nvme1 fail with code 13 and the given message, while other
    // devices are created normally.
    Start({"--fail-device", "/dev/nvme1=13:drive firmware did not answer"});
    // PD0 is created and /dev/nvme1 fails, so the exit status is 233 and stderr lists the success
    // before the failure.
    ProcResult r = Run({"create", "pd", "/dev/nvme0-1", "-q"});
    EXPECT_EQ(r.status, k_partial);
    EXPECT_EQ(r.err, "Create physical drive failed: Failed to create some PD(s)\n" +
                         fmt::format("Create physical drive PD0 (/dev/nvme0: {}) successfully.\n", Nqn(0)) +
                         "Create physical drive /dev/nvme1 failed: drive firmware did not answer\n");

    // A comma list keeps the requested order: /dev/nvme2 is created and takes PD1, the next free
    // ID, while /dev/nvme1 fails again and is reported with PdId -1 and its device error code 13.
    ProcResult j = Run({"create", "pd", "/dev/nvme2,1", "--format", "json"});
    EXPECT_EQ(j.status, k_partial);
    EXPECT_EQ(j.err, "Create physical drive failed: Failed to create some PD(s)\n");
    auto doc = j.json();
    ASSERT_FALSE(doc.is_discarded()) << j.out;
    // 1001 in the document, against 233 as the exit status.
    EXPECT_EQ(doc["ErrorCode"], 1001);
    EXPECT_EQ(
        doc["Result"].dump(),
        R"([{"RequestedDevice":"/dev/nvme2","ErrorCode":0,"ErrorMessage":"","PdId":1},)"
        R"({"RequestedDevice":"/dev/nvme1","ErrorCode":13,"ErrorMessage":"drive firmware did not answer","PdId":-1}])");
}

// The delay option slows PhysicalDriveCreate, so the plain run prints progress dots; stdout must
// consist only of dots, at least one.
TEST_F(PdE2E, ProgressDotsWhileTheDaemonWorksButNeverInJson) {
    Start({"--delay", "PhysicalDriveCreate=2500"});
    ProcResult dots = MustRun({"create", "pd", "/dev/nvme0"});
    EXPECT_TRUE(std::regex_match(dots.out, std::regex("\\.+"))) << "'" << dots.out << "'";
    EXPECT_EQ(dots.err, fmt::format("Create physical drive successfully.\n"
                                    "Create physical drive PD0 (/dev/nvme0: {}) successfully.\n",
                                    Nqn(0)));

    ProcResult json = MustRun({"create", "pd", "/dev/nvme1", "--format", "json"});
    // In JSON mode stdout starts with the opening brace, so no dot precedes the document; with -q
    // nothing is printed.
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_FALSE(json.json().is_discarded()) << json.out;

    ProcResult quiet = MustRun({"create", "pd", "/dev/nvme2", "-q"});
    EXPECT_EQ(quiet.out, "");
}

TEST_F(PdE2E, DeleteCleanlyAndPartly) {
    Start();
    MustRun({"create", "pd", "/dev/nvme0-3", "-q"});
    // PD2 and PD3 become members of DG0, which is why deleting them fails later while deleting PD0
    // succeeds.
    CreateDG(zqapi::DGM_RAID0, {2, 3});

    // Both IDs of the range succeed, so FailedPdIds is an empty array, not null.
    ProcResult clean = MustRun({"delete", "pd", "0-1", "--format", "json"});
    EXPECT_EQ(clean.err, "Delete physical drive successfully.\n");
    EXPECT_EQ(clean.json()["Result"].dump(), R"({"SuccessfulPdIds":[0,1],"FailedPdIds":[]})");

    // Recreating /dev/nvme0 takes PD0 again, the lowest free ID after the delete; the delete of
    // PD0 below depends on it.
    MustRun({"create", "pd", "/dev/nvme0", "-q"});
    // The request order is 3, 0, 2, but stderr shows the PD0 success first and then each failure
    // in request order, PD3 before PD2.
    ProcResult partial = Run({"delete", "pd", "3", "0", "2"});
    EXPECT_EQ(partial.status, k_partial);
    EXPECT_EQ(partial.err,
              "Delete physical drive failed: Failed to delete some PDs.\n"
              "Delete physical drive PD0 successfully.\n"
              "Delete physical drive PD3 failed: PD3 belongs to DG0; delete the DG or replace the PD first\n"
              "Delete physical drive PD2 failed: PD2 belongs to DG0; delete the DG or replace the PD first\n");
    // Only the DG0 members remain.
    EXPECT_EQ(PdIds(MustRun({"list", "pd", "--format", "json"}).json()["Result"]), (std::vector<int>{2, 3}));
}

TEST_F(PdE2E, HotSpareDriveGroupListsAreRewritten) {
    // Eight drives, seven of them made PDs; the three RAID0 groups on PDs 0-1, 2-3 and 4-5 become
    // DG0, DG1 and DG2, leaving PD6 for the hot-spare edits.
    Start({}, 8);
    MustRun({"create", "pd", "/dev/nvme0-6", "-q"});
    CreateDG(zqapi::DGM_RAID0, {0, 1});
    CreateDG(zqapi::DGM_RAID0, {2, 3});
    CreateDG(zqapi::DGM_RAID0, {4, 5});

    // A DG ID that does not exist is refused, and the expected-values list then includes the
    // existing DG IDs after none and global.
    ProcResult missing = Run({"edit", "pd", "6", "hotspare", "3"});
    EXPECT_EQ(missing.first_err_line(),
              "Edit physical drive failed: Invalid hotspare value: 3 (Expects: [none global 0 1 2])");
    EXPECT_EQ(missing.status, 3);

    // Several values, including a range, combine: "0-1" and "2" name all three groups, shown
    // together in the State column.
    ProcResult set = MustRun({"edit", "pd", "6", "hotspare", "0-1", "2"});
    EXPECT_EQ(set.err, "Edit physical drive successfully.\nEdit physical drive PD6 successfully.\n");
    auto rows = MustRun({"list", "pd", "--format", "json"}).json()["Result"];
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[6]["State"], "UNCONFIGURED_GOOD (HOTSPARE: DG0,DG1,DG2)");

    // global replaces the per-DG list; describe shows it as the hotspare attribute next to
    // locating.
    MustRun({"edit", "pd", "6", "hotspare", "global"});
    auto described = MustRun({"describe", "pd", "6", "--format", "json"}).json()["Result"];
    EXPECT_EQ(described["Attributes"].dump(), R"({"hotspare":"global","locating":"false"})");
}

TEST_F(PdE2E, EditGoesOnAfterAFailedPD) {
    Start();
    MustRun({"create", "pd", "/dev/nvme0-1", "-q"});
    // PD5 sits between the two existing IDs, yet both successes print before its failure and the
    // edit of PD1 still happens; list --locating then holds exactly PD0 and PD1.
    ProcResult r = Run({"edit", "pd", "0,5,1", "locating", "start"});
    EXPECT_EQ(r.status, k_partial);
    EXPECT_EQ(r.err,
              "Edit physical drive failed: Failed to edit some PDs.\n"
              "Edit physical drive PD0 successfully.\n"
              "Edit physical drive PD1 successfully.\n"
              "Edit physical drive PD5 failed: PD5 does not exist\n");
    auto rows = MustRun({"list", "pd", "--locating", "--format", "json"}).json()["Result"];
    EXPECT_EQ(PdIds(rows), (std::vector<int>{0, 1}));
}

TEST_F(PdE2E, RebuildShowsProgressAndStatus) {
    // Slow enough that the rebuild is still running when the lists look.
    Start({"--sync-rate", "1"});
    MustRun({"create", "pd", "/dev/nvme0-2", "-q"});
    CreateDG(zqapi::DGM_RAID1, {0, 1});
    MustRun({"edit", "pd", "2", "hotspare", "global"});
    // Marking PD0 bad in the RAID1 group of PD0 and PD1, with PD2 as a global hot spare, makes PD2
    // the rebuild target.
    MustRun({"edit", "pd", "0", "marker", "bad"});

    auto rows = MustRun({"list", "pd", "--format", "json"}).json()["Result"];
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2]["State"], "REBUILD");
    // Progress must be a percentage with exactly two decimals, such as "12.34%"; the plain table
    // folds Progress and Status into the State cell.
    EXPECT_TRUE(std::regex_match(rows[2]["Progress"].get<std::string>(), std::regex("[0-9]+\\.[0-9]{2}%")))
        << rows[2]["Progress"];
    EXPECT_EQ(rows[2]["Status"], "in-progress");

    ProcResult table = MustRun({"list", "pd"});
    EXPECT_TRUE(std::regex_search(table.out, std::regex("│ REBUILD \\([0-9]+\\.[0-9]{2}% in-progress\\) │")))
        << table.out;
    // describe shows the same combined State text.
    ProcResult described = MustRun({"describe", "pd", "2"});
    EXPECT_TRUE(std::regex_search(described.out, std::regex("\nState: +REBUILD \\([0-9.]+% in-progress\\)\n")))
        << described.out;
}

TEST_F(PdE2E, DescribeShowsTheSmartLog) {
    Start();
    MustRun({"create", "pd", "/dev/nvme0", "-q"});
    ProcResult r = MustRun({"describe", "pd", "0"});
    std::vector<std::string> lines = Lines(r.out);
    // Ten label lines, the Attributes line, two attribute lines, the SMART Log heading and 22
    // SMART entries: 36 lines, the last at index 35.
    ASSERT_EQ(lines.size(), 10u + 1 + 2 + 1 + 22) << r.out;
    const std::vector<std::string> labels = {
        "PD ID:",    "DG ID:", "Slot ID:",     "GUID:",      "Model:",     "Serial:",
        "Capacity:", "State:", "Device Path:", "Numa Node:", "Attributes:"};
    for (size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(lines[i].substr(0, labels[i].size()), labels[i]);
    }
    // Values start at column 20: "PD ID:" is six characters, followed by fourteen spaces.
    EXPECT_EQ(lines[0], "PD ID:              0");
    // describe shows DG ID -1 for a drive outside any group, where list shows "N/A".
    EXPECT_EQ(lines[1], "DG ID:              -1");
    EXPECT_EQ(lines[3], "GUID:               " + Nqn(0));
    EXPECT_EQ(lines[7], "State:              UNCONFIGURED_GOOD");
    EXPECT_EQ(lines[11], std::string(20, ' ') + "hotspare = ");
    EXPECT_EQ(lines[12], std::string(20, ' ') + "locating = false");
    EXPECT_EQ(lines[13], "SMART Log:          ");
    // Each SMART entry is indented 20 spaces, with its key left-aligned in 40 columns and then " :
    // ", so the first 63 characters are fixed.
    EXPECT_EQ(lines[14].substr(0, 20 + 40 + 3), std::string(20, ' ') + fmt::format("{:<40} : ", "Critical Warning"));
    EXPECT_TRUE(
        std::regex_match(lines[15], std::regex(" {20}Composite Temperature {19} : [0-9]+°C \\([0-9]+ Kelvin\\) *")))
        << lines[15];
    // The last line holds this 32-character key right after the indent.
    EXPECT_EQ(lines[35].substr(20, 32), "Thermal Management T2 Total Time");

    auto doc = MustRun({"describe", "pd", "0", "--format", "json"}).json();
    // The JSON form carries the same 22 entries in the same order; index 6 is Data Units Read,
    // whose value is a decimal string with no leading zeros.
    ASSERT_EQ(doc["Result"]["SMARTLog"].size(), 22u);
    EXPECT_EQ(doc["Result"]["SMARTLog"][6]["Key"], "Data Units Read");
    EXPECT_TRUE(
        std::regex_match(doc["Result"]["SMARTLog"][6]["Value"].get<std::string>(), std::regex("0|[1-9][0-9]*")));
}

TEST_F(PdE2E, ReplaceStartsARebuildOrPassesTheRefusalOn) {
    Start({"--sync-rate", "1"});
    MustRun({"create", "pd", "/dev/nvme0-1", "-q"});
    CreateDG(zqapi::DGM_RAID1, {0, 1});
    // Taking PD1 offline in the RAID1 group lets it be replaced by /dev/nvme2; the sync rate is as
    // slow as in the rebuild test.
    MustRun({"edit", "pd", "1", "marker", "offline"});

    ProcResult ok = MustRun({"replace", "pd", "1", "/dev/nvme2", "--format", "json"});
    EXPECT_EQ(ok.err, "Replace physical drive successfully.\n");
    // A successful replace has a null Result; the envelope is printed with four-space indentation
    // and a trailing newline.
    EXPECT_EQ(ok.out, "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": null\n}\n");

    // Replacing PD0 with Nqn(1), the GUID of the drive that was PD1, is refused; the message is
    // passed on with status 9, and the rfind from position 0 is a starts-with check.
    ProcResult again = Run({"replace", "pd", "0", Nqn(1)});
    EXPECT_EQ(again.status, 9);
    EXPECT_EQ(again.err.rfind("Replace physical drive failed: ", 0), 0u) << again.err;
}

TEST_F(PdE2E, DaemonFailuresArePassedOn) {
    // Each --fail makes one daemon method return the named gRPC status with a message. For
    // whole-call failures the exit status is that status's standard number: UNAVAILABLE 14,
    // RESOURCE_EXHAUSTED 8, INTERNAL 13, FAILED_PRECONDITION 9, DEADLINE_EXCEEDED 4.
    Start({"--fail", "PhysicalDriveList=UNAVAILABLE:maintenance window", "--fail",
           "NVMeDriveList=RESOURCE_EXHAUSTED:busy", "--fail", "PhysicalDriveCreate=INTERNAL:create exploded", "--fail",
           "PhysicalDriveDelete=FAILED_PRECONDITION:drives are locked", "--fail",
           "PhysicalDriveDescribe=DEADLINE_EXCEEDED:too slow", "--fail", "PhysicalDriveEdit=ABORTED:edit aborted"});
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // The edit failure is reported per PD instead, so it exits with the partial status 233 and
    // shows the ABORTED message on the PD0 line; every case leaves stdout empty.
    for (const Case& c :
         {Case{{"list", "pd"}, "List physical drive failed: maintenance window\n", 14},
          Case{{"list", "nd"}, "List nvme drive failed: busy\n", 8},
          Case{{"create", "pd", "nqn.x", "-q"}, "Create physical drive failed: create exploded\n", 13},
          Case{{"delete", "pd", "0-1"}, "Delete physical drive failed: drives are locked\n", 9},
          Case{{"describe", "pd", "3"}, "Describe physical drive failed: too slow\n", 4},
          Case{{"edit", "pd", "0", "marker", "good"},
               "Edit physical drive failed: Failed to edit some PDs.\nEdit physical drive PD0 failed: edit aborted\n",
               k_partial}}) {
        ProcResult r = Run(c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(PdE2E, NothingToListAndAnUnreadableBookkeepingFile) {
    // One drive, so the PD list is empty before the create and the NVMe list is empty after it.
    Start({}, 1);
    ProcResult no_pds = MustRun({"list", "pd"});
    // An empty result is still a success: the note goes to stderr after the success line, and
    // stdout stays empty.
    EXPECT_EQ(no_pds.err, "List physical drive successfully.\nNo PDs can be listed\n");
    EXPECT_EQ(no_pds.out, "");
    MustRun({"create", "pd", "/dev/nvme0", "-q"});
    ProcResult no_nvme = MustRun({"list", "nd"});
    EXPECT_EQ(no_nvme.err, "List nvme drive successfully.\nNo NVMe drives can be listed\n");
    EXPECT_EQ(no_nvme.out, "");
    // In JSON, an empty list is an empty array, not null.
    EXPECT_EQ(MustRun({"list", "nd", "--format", "json"}).out,
              "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": []\n}\n");

    // Overwrites the bookkeeping file with bytes that do not parse as a record.
    m_sandbox.WriteHostFile("/etc/zorqa/zorqa_md.conf", "\xff\xff\xff not a bookkeeping record");
    ProcResult broken = Run({"list", "pd", "--format", "json"});
    EXPECT_EQ(broken.err, "List physical drive failed: Failed to load MD config\n");
    EXPECT_EQ(broken.status, 2);
    // This failure exits with 2 while the JSON ErrorCode is 9, so the exit status and ErrorCode
    // are checked separately.
    EXPECT_EQ(broken.json()["ErrorCode"], 9);
    // --free never reads the file.
    EXPECT_EQ(PdIds(MustRun({"list", "pd", "--free", "--format", "json"}).json()["Result"]), (std::vector<int>{0}));
    // With the file unreadable, describe of PD33 fails with status 2 and the per-PD message, like
    // the status-2 row of the failure table.
    ProcResult md = Run({"describe", "pd", "33"});
    EXPECT_EQ(md.err, "Describe physical drive PD33 failed: PD33 does not exist\n");
    EXPECT_EQ(md.status, 2);
}

// An MD bookkeeping file with drive group 4 (PDs 32 and 33) under the host root.
void WriteBookkeeping(const Sandbox& sandbox) {
    // Builds a config with PDs 32 and 33 in DG 4: pd_map is keyed by PD ID, and dg_map[4] maps
    // each member's ID to its GUID, "nqn.md.32" or "nqn.md.33".
    zqapi::MDConfig config;
    // 33 is added first; the listing test still expects 32 before 33.
    for (uint32_t id : {33u, 32u}) {
        zqapi::MDPhysicalDrive pd;
        // The record's ID field takes a signed 32-bit value, hence the cast from the unsigned loop
        // variable.
        pd.set_id(static_cast<int32_t>(id));
        pd.set_dg_id(4);
        pd.set_guid(fmt::format("nqn.md.{}", id));
        pd.set_model("MD Model");
        pd.set_slot_id("N/A");
        // 960197124096 bytes is what describe prints as "960 GB".
        pd.set_capacity(960197124096ULL);
        (*config.mutable_pd_map())[id] = pd;
        (*(*config.mutable_dg_map())[4].mutable_pds())[static_cast<int32_t>(id)] = pd.guid();
    }
    (*config.mutable_dg_map())[4].set_id(4);
    (*config.mutable_dg_map())[4].set_mode("RAID1");
    // Written in protobuf binary form, the same file the unreadable-file test overwrites.
    sandbox.WriteHostFile("/etc/zorqa/zorqa_md.conf", config.SerializeAsString());
    // Only PD32's GUID gets a block device, nvme12n1; PD33 has none, and the listing shows it as
    // MISSING while PD32 is ONLINE with Devpath /dev/nvme12n1.
    sandbox.WriteHostFile("/sys/block/nvme12n1/device/subsysnqn", "nqn.md.32\n");
}

TEST_F(PdE2E, MDMembersJoinTheListSortedByID) {
    Start();
    // The file is written after the daemon starts, and the next list already reads it.
    WriteBookkeeping(m_sandbox);
    MustRun({"create", "pd", "/dev/nvme0-1", "-q"});
    auto rows = MustRun({"list", "pd", "--format", "json"}).json()["Result"];
    EXPECT_EQ(PdIds(rows), (std::vector<int>{0, 1, 32, 33}));
    // MD members take their fields from the bookkeeping record: DgId "4", SlotId "N/A", and empty
    // Serial and Numa.
    EXPECT_EQ(rows[2].dump(), nlohmann::ordered_json::parse(R"({"PdId": 32, "DgId": "4", "Devpath": "/dev/nvme12n1",
        "Guid": "nqn.md.32", "Model": "MD Model", "Serial": "", "Capacity": 960197124096, "SlotId": "N/A",
        "State": "ONLINE", "Progress": "", "Status": "", "Numa": ""})")
                                  .dump());
    EXPECT_EQ(rows[3]["State"], "MISSING");

    EXPECT_EQ(PdIds(MustRun({"list", "pd", "--dg-id", "4", "--format", "json"}).json()["Result"]),
              (std::vector<int>{32, 33}));
    // --dg-id 4 selects only the MD members, and --free selects only the created PDs.
    EXPECT_EQ(PdIds(MustRun({"list", "pd", "--free", "--format", "json"}).json()["Result"]), (std::vector<int>{0, 1}));

    // describe of an MD member: Slot ID -1 although list shows "N/A", capacity rounded to "960
    // GB", and a SMART Log heading with no entries.
    ProcResult md = MustRun({"describe", "pd", "32"});
    EXPECT_EQ(md.out,
              "PD ID:              32\n"
              "DG ID:              4\n"
              "Slot ID:            -1\n"
              "GUID:               nqn.md.32\n"
              "Model:              MD Model\n"
              "Serial:             \n"
              "Capacity:           960 GB\n"
              "State:              ONLINE\n"
              "Device Path:        /dev/nvme12n1\n"
              "Numa Node:          \n"
              "Attributes:         \n"
              "SMART Log:          \n");
    // An ID found in neither the daemon nor the bookkeeping file fails with status 2 and, in JSON
    // mode, prints nothing to stdout.
    ProcResult absent = Run({"describe", "pd", "34", "--format", "json"});
    EXPECT_EQ(absent.err, "Describe physical drive PD34 failed: PD34 does not exist\n");
    EXPECT_EQ(absent.status, 2);
    EXPECT_EQ(absent.out, "");
}

// No daemon is started; FreePort() supplies the port to connect to.
TEST(PdDaemonDown, CommandsReportTheStoppedService) {
    Sandbox sandbox;
    // The extra argument alone would be refused with status 3, yet the stopped service is the
    // reported error, so list checks the service before its arguments.
    ProcResult r = Verorize(sandbox, FreePort(), {"list", "pd", "extra-argument"});
    EXPECT_EQ(r.first_err_line(), "List physical drive failed: ZORQA service is not running");
    EXPECT_EQ(r.status, 9);
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace e2e
