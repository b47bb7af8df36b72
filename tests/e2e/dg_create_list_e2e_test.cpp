// Creating and listing drive groups and virtual drives end to end: verorize against
// zorqa_server, with MD drive groups on a fake host where the lists need them.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "tests/e2e/harness.h"
#include "tests/mdutil/fake_host.h"
#include "zorqaapi_private.pb.h"

namespace e2e {
namespace {

// `verorize <verb> <noun> --daemon-port <port> <rest>`: the port goes before the rest
// so that arguments after "--" stay arguments.
ProcResult Tool(const Sandbox& sandbox, int port, std::vector<std::string> args,
                std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = {BinDir() + "/verorize"};
    // Only the first two arguments, the verb and the noun, go before the port flag. For {"create",
    // "vd", "--", "-1", "1G"} the command becomes `verorize create vd --daemon-port N -- -1 1G`,
    // so the flag is still parsed as an option. With fewer than two arguments, head is
    // args.size(), and every argument comes before the flag.
    size_t head = std::min<size_t>(args.size(), 2);
    argv.insert(argv.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(head));
    argv.push_back("--daemon-port");
    argv.push_back(std::to_string(port));
    argv.insert(argv.end(), args.begin() + static_cast<std::ptrdiff_t>(head), args.end());
    // Entries in `env` override same-named sandbox entries. MDEnv relies on this to swap
    // ZORQA_HOST_ROOT and PATH for the tool alone, while the daemon keeps the sandbox's.
    auto all = sandbox.env();
    for (auto& [name, value] : env) {
        all[name] = value;
    }
    return RunProcess(argv, all);
}

// Reads one integer field from each row in row order, so a comparison checks both which IDs were
// listed and their order.
std::vector<int> Column(const nlohmann::ordered_json& rows, const char* key) {
    std::vector<int> values;
    for (const auto& row : rows) {
        values.push_back(row[key]);
    }
    return values;
}

// ---------------------------------------------------------------------------
// Every failure row: one daemon without PDs or groups for the whole table.

class DgFailureTable : public ::testing::TestWithParam<ErrCase> {
protected:
    // All rows of the table share one sandbox and one daemon, built once before the first row and
    // deleted after the last. Every row must therefore fail without changing the daemon's state,
    // which stays with no PDs or groups.
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        s_daemon = new Daemon(*s_sandbox);
    }
    static void TearDownTestSuite() {
        // The daemon is deleted before the sandbox it was started in.
        delete s_daemon;
        delete s_sandbox;
    }
    static Sandbox* s_sandbox;
    static Daemon* s_daemon;
};
Sandbox* DgFailureTable::s_sandbox = nullptr;
Daemon* DgFailureTable::s_daemon = nullptr;

TEST_P(DgFailureTable, ResultLineExitStatusAndJson) {
    // Setup cannot assert, so each row checks that the shared daemon came up.
    ASSERT_TRUE(s_daemon->ready());
    const ErrCase& c = GetParam();
    ProcResult r = Tool(*s_sandbox, s_daemon->port(), c.args);
    EXPECT_EQ(r.first_err_line(), c.line);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    // Usage follows an argument error and nothing else.
    EXPECT_EQ(r.err.find("\nUsage:") != std::string::npos, c.status == 3) << r.err;

    std::vector<std::string> json_args = c.args;
    // Index 2 puts the flag right after the verb and noun. For {"create", "vd", "--", "-1", "1G"}
    // that is before "--", so it is still read as an option. For a two-argument row it lands at
    // the end.
    json_args.insert(json_args.begin() + 2, "--format=json");
    ProcResult j = Tool(*s_sandbox, s_daemon->port(), json_args);
    EXPECT_EQ(j.status, c.status);
    auto doc = j.json();
    ASSERT_FALSE(doc.is_discarded()) << j.out;
    EXPECT_TRUE(doc["Result"].is_null());
    EXPECT_EQ(doc["ErrorCode"], c.status);
    // The JSON message is the text line minus everything through " failed: ", which is 9
    // characters. For example, "Create drive group failed: PD0 does not exist" gives "PD0 does not
    // exist".
    EXPECT_EQ(c.line.substr(c.line.find(" failed: ") + 9), doc["ErrorMessage"]);
}

// Shared prefix of the size-format rows; each row appends the text the tool rejected.
const std::string k_size_format = "Create virtual drive failed: Specified VD size in incorrect format: ";

// Each row gives the arguments, the expected first stderr line and the exit status. Rows with
// status 3 are the ones the test above expects to print Usage. Rows with 5 name an ID the daemon
// does not hold, and rows with 14 ask for a zero-size VD.
INSTANTIATE_TEST_SUITE_P(
    Rows, DgFailureTable,
    ::testing::Values(
        // create drive_group
        ErrCase{{"create", "dg", "RAID5"}, "Create drive group failed: Requires at least 2 argument(s)", 3},
        ErrCase{{"create", "dg", "Raid5", "0", "1"}, "Create drive group failed: Unsupported DG mode Raid5", 3},
        ErrCase{{"create", "dg", "RAID0", "0", "1", "-b", "-z"},
                "Create drive group failed: Invalid init flag: -b -z -f are mutually exclusive",
                3},
        ErrCase{{"create", "dg", "RAID1", "0", "32"},
                "Create drive group failed: Specified PD ID incorrect: Out of range: Min=0, Max=31, Input=32",
                3},
        ErrCase{{"create", "dg", "RAID1", "1-0"},
                "Create drive group failed: Specified PD ID incorrect: Invalid ID range: Min=0, Max=31, Input=1-0",
                3},
        ErrCase{{"create", "dg", "RAID1", "0", "1"}, "Create drive group failed: PD0 does not exist", 5},
        ErrCase{
            {"create", "dg", "raid1", "0-2"}, "Create drive group failed: RAID1 needs exactly 2 drives; 3 given", 3},
        // create virtual_drive
        ErrCase{{"create", "vd"}, "Create virtual drive failed: Requires at least 1 argument(s)", 3},
        ErrCase{{"create", "vd", "zero"},
                "Create virtual drive failed: Specified DG ID incorrect format: strconv.ParseInt: parsing \"zero\": "
                "invalid syntax",
                3},
        ErrCase{{"create", "vd", "0", "10xb"}, k_size_format + "unhandled size name: xb", 3},
        ErrCase{{"create", "vd", "0", "10", "GB"}, k_size_format + "10 GB", 3},
        ErrCase{{"create", "vd", "0", "1", "TiB", "extra"}, k_size_format + "1 TiB", 3},
        ErrCase{{"create", "vd", "0", "0"}, "Create virtual drive failed: Can not create zero size VD", 14},
        ErrCase{{"create", "vd", "0", "0.0001"}, "Create virtual drive failed: Can not create zero size VD", 14},
        ErrCase{{"create", "vd", "0", "1G"}, "Create virtual drive failed: DG0 does not exist", 5},
        // Not refused by the tool: the daemon judges the ID.
        ErrCase{{"create", "vd", "--", "-1", "1G"}, "Create virtual drive failed: DG-1 does not exist", 5},
        // list drive_group / virtual_drive
        ErrCase{{"list", "dg", "extra"}, "List drive group failed: Requires no argument", 3},
        ErrCase{{"list", "dg", "--dg-id", "0,x"}, "List drive group failed: Specified DG ID in incorrect format: x", 3},
        ErrCase{{"list", "vd", "extra"}, "List virtual drive failed: Requires no argument", 3},
        ErrCase{
            {"list", "vd", "--dg-id", "1-x"}, "List virtual drive failed: Specified DG ID in incorrect format: 1-x", 3},
        ErrCase{{"list", "vd", "--vd-id", "0-1", "--vd-id", "v"},
                "List virtual drive failed: Specified VD ID in incorrect format: v",
                3}));

// ---------------------------------------------------------------------------
// Commands that change or read the daemon's state: a fresh daemon per test.

class DgE2E : public ::testing::Test {
protected:
    // The inventory option comes first, with any caller options after it. Each call replaces
    // m_daemon with a daemon started on the same sandbox.
    void Start(std::vector<std::string> options = {}, int drives = 4) {
        std::vector<std::string> all = {"--inventory",
                                        m_sandbox.WriteFile("inventory.json", ControllerInventory(drives))};
        all.insert(all.end(), options.begin(), options.end());
        m_daemon = std::make_unique<Daemon>(m_sandbox, all);
        ASSERT_TRUE(m_daemon->ready());
    }

    // Returns the result whatever the exit status. MustRun adds a non-fatal check for status 0, so
    // a failing command still lets the test go on and report later mismatches.
    ProcResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        return Tool(m_sandbox, m_daemon->port(), args, std::move(env));
    }

    ProcResult MustRun(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
        ProcResult r = Run(args, std::move(env));
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    // Declared before m_daemon, so members are destroyed in reverse order and the daemon stops
    // before its sandbox goes away.
    Sandbox m_sandbox;
    std::unique_ptr<Daemon> m_daemon;
};

TEST_F(DgE2E, CreateGroupAndDrivesThenListThem) {
    Start({"--sync-rate", "1000000"});
    MustRun({"create", "pd", "/dev/nvme0-3", "-q"});
    ProcResult no_dgs = MustRun({"list", "dg"});
    EXPECT_EQ(no_dgs.err, "List drive group successfully.\nNo DGs can be listed\n");
    EXPECT_EQ(no_dgs.out, "");
    ProcResult no_vds = MustRun({"list", "vd"});
    EXPECT_EQ(no_vds.err, "List virtual drive successfully.\nNo VDs can be listed\n");
    // An empty JSON list is [], while text mode reports "No VDs can be listed" on stderr and
    // prints nothing on stdout.
    EXPECT_EQ(MustRun({"list", "vd", "--format", "json"}).json()["Result"].dump(), "[]");

    // Force-clean: OPTIMAL at once, no initialisation to wait for.
    ProcResult dg = MustRun({"create", "drive_group", "raid5", "0-1", "2", "-q", "-f"});
    // With -q, success messages go to stderr only and stdout stays empty.
    EXPECT_EQ(dg.out, "");
    EXPECT_EQ(dg.err, "Create drive group successfully.\nCreate drive group DG0 successfully.\n");

    ProcResult vd0 = MustRun({"create", "virtual_drive", "0", "1GB"});
    EXPECT_EQ(vd0.err, "Create virtual drive successfully.\nCreate virtual drive DG0/VD0 successfully.\n");
    // Given no size, the VD takes the group's remaining free space, as Free == 0 below shows.
    ProcResult vd1 = MustRun({"create", "vd", "0", "--format", "json"});
    EXPECT_EQ(vd1.json().dump(), R"({"ErrorCode":0,"ErrorMessage":"","Result":{"DgId":0,"VdId":1}})");

    auto groups = MustRun({"list", "dg", "--format", "json"}).json()["Result"];
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]["DgId"], 0);
    EXPECT_EQ(groups[0]["Mode"], "RAID5");
    EXPECT_EQ(groups[0]["VdNum"], 2);
    EXPECT_EQ(groups[0]["Free"], 0);  // the second VD took all that was left
    EXPECT_EQ(groups[0]["Used"], groups[0]["Capacity"]);

    auto drives = MustRun({"list", "vd", "--format", "json"}).json()["Result"];
    ASSERT_EQ(drives.size(), 2u);
    // 1 GB rounded up to whole 4096-byte blocks.
    auto expected0 = nlohmann::ordered_json::parse(
        R"({"VdId": 0, "DgId": 0, "Size": 1000001536, "DevPath": "/dev/zvd0n1", "State": "OPTIMAL",
            "Exported": false})");
    // ordered_json keeps key order, so comparing dumps also checks the field order of the row.
    EXPECT_EQ(drives[0].dump(), expected0.dump());
    EXPECT_EQ(drives[1]["VdId"], 1);
    // 1 GB is 1e9 bytes, which is 244140.625 blocks of 4096 bytes. That rounds up to 244141
    // blocks, or 1000001536 bytes. The two VDs together fill the group, so VD1's size plus that
    // equals Capacity.
    EXPECT_EQ(drives[1]["Size"].get<uint64_t>() + 1000001536, groups[0]["Capacity"].get<uint64_t>());

    ProcResult table = MustRun({"list", "vd"});
    // The table goes to stdout, with box-drawing separators and sizes in human units.
    EXPECT_NE(table.out.find("│ VD ID │ DG ID │ SIZE "), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("│     0 │     0 │ 1.0 GB │ /dev/zvd0n1 │ OPTIMAL │ No       │"), std::string::npos)
        << table.out;

    // Filters: VD 1 alone, and DG filters naming no daemon group.
    EXPECT_EQ(Column(MustRun({"list", "vd", "--vd-id=1", "--format", "json"}).json()["Result"], "VdId"),
              (std::vector<int>{1}));
    // A VD filter naming a group that does not exist just yields an empty list, unlike the DG
    // filter just below.
    EXPECT_EQ(MustRun({"list", "vd", "-d", "2", "--format", "json"}).json()["Result"].dump(), "[]");
    // The daemon refuses a filter naming a group it does not hold; nothing is listed.
    ProcResult missing = Run({"list", "dg", "--dg-id=0-3"});
    EXPECT_EQ(missing.status, 5);
    // The filter 0-3 expands to 0, 1, 2 and 3. DG0 exists, so the first missing ID, DG1, is the
    // one named.
    EXPECT_EQ(missing.err, "List drive group failed: DG1 does not exist\n");
    EXPECT_EQ(missing.out, "");
}

TEST_F(DgE2E, InitialisationShowsInTheGroupState) {
    // Slow enough that the initialisation is still running when the list looks.
    Start({"--sync-rate", "1"});
    MustRun({"create", "pd", "/dev/nvme0-3", "-q"});
    MustRun({"create", "dg", "RAID1", "0", "1", "-q"});
    MustRun({"create", "dg", "RAID1", "2", "3", "-q", "--foreground-init"});
    auto rows = MustRun({"list", "dg", "--format", "json"}).json()["Result"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["State"], "INIT");
    // Progress is a percentage with exactly two decimals.
    EXPECT_TRUE(std::regex_match(rows[0]["Progress"].get<std::string>(), std::regex("[0-9]+\\.[0-9]{2}%")))
        << rows[0]["Progress"];
    EXPECT_EQ(rows[0]["Status"], "in-progress");
    ProcResult table = MustRun({"list", "dg"});
    EXPECT_TRUE(std::regex_search(table.out, std::regex("│ INIT \\([0-9]+\\.[0-9]{2}% in-progress\\) +│")))
        << table.out;
    // The second group waits for the first one's task.
    EXPECT_TRUE(std::regex_search(table.out, std::regex("│ INIT \\([0-9]+\\.[0-9]{2}% pending\\) +│"))) << table.out;
}

TEST_F(DgE2E, ProgressDotsWhileTheDaemonWorksButNeverInJson) {
    // Six drives are enough for three RAID1 groups of two. The delay on DriveGroupCreate keeps the
    // daemon busy long enough for progress dots to appear.
    Start({"--delay", "DriveGroupCreate=2500", "--sync-rate", "1000000"}, 6);
    MustRun({"create", "pd", "/dev/nvme0-5", "-q"});
    ProcResult dots = MustRun({"create", "dg", "RAID1", "0", "1", "-f"});
    // Two or three dots, depending on how long the call takes.
    EXPECT_TRUE(std::regex_match(dots.out, std::regex("\\.{2,3}"))) << "'" << dots.out << "'";
    EXPECT_EQ(dots.err, "Create drive group successfully.\nCreate drive group DG0 successfully.\n");

    ProcResult json = MustRun({"create", "dg", "RAID1", "2", "3", "--format", "json"});
    EXPECT_EQ(json.json().dump(), R"({"ErrorCode":0,"ErrorMessage":"","Result":{"DgId":1}})");
    // stdout starts with the JSON document, so no dots were written before it.
    EXPECT_EQ(json.out.front(), '{');

    ProcResult quiet = MustRun({"create", "dg", "RAID1", "4", "5", "-q"});
    EXPECT_EQ(quiet.out, "");
}

// ---------------------------------------------------------------------------
// MD drive groups beside the daemon's.

constexpr const char* k_uuid_rebuild = "aaaaaaaa:aaaaaaaa:aaaaaaaa:aaaaaaaa";
// k_uuid_rebuild names the fake array md127, k_uuid_no_mdadm has only a by-id link, and
// k_uuid_unlinked appears in neither.
constexpr const char* k_uuid_unlinked = "bbbbbbbb:bbbbbbbb:bbbbbbbb:bbbbbbbb";
constexpr const char* k_uuid_no_mdadm = "cccccccc:cccccccc:cccccccc:cccccccc";

class MdE2E : public DgE2E {
protected:
    // MD DG 5 (raid1, PDs 40-41) with VD 0 on md127, rebuilding, and MD DG 4 (raid0,
    // PD 32 not on the host) with VD 3 without a by-id link and VD 1 on md126, which
    // mdadm does not know.
    void WriteMDHost() {
        // Serialized as an MDConfig into the fake host at mdutil::k_md_config_path; it is the only
        // MD bookkeeping the tool reads.
        zqapi::MDConfig config;
        auto& dg5 = (*config.mutable_dg_map())[5];
        dg5.set_id(5);
        dg5.set_mode("raid1");
        dg5.set_capacity(960000000000ULL);
        (*dg5.mutable_pds())[40] = "nqn.md.a";
        (*dg5.mutable_pds())[41] = "nqn.md.b";
        auto add_vd = [](zqapi::MDDriveGroup& dg, int32_t id, const std::string& uuid, uint64_t capacity) {
            auto& vd = (*dg.mutable_vds())[id];
            vd.set_id(id);
            vd.set_dg_id(dg.id());
            vd.set_md_uuid(uuid);
            vd.set_capacity(capacity);
        };
        add_vd(dg5, 0, k_uuid_rebuild, 960000000000ULL);
        auto& dg4 = (*config.mutable_dg_map())[4];
        dg4.set_id(4);
        dg4.set_mode("raid0");
        dg4.set_capacity(2000000000000ULL);
        (*dg4.mutable_pds())[32] = "nqn.md.gone";
        add_vd(dg4, 3, k_uuid_unlinked, 1000000000000ULL);
        add_vd(dg4, 1, k_uuid_no_mdadm, 1000000000000ULL);
        m_md.write(mdutil::k_md_config_path, config.SerializeAsString());

        // nvme8n1 and nvme9n1 carry the NQNs of DG5's PDs 40 and 41. PD 32's NQN is given to no
        // device here, and the lists report DG4 as OFFLINE.
        m_md.add_nvme("nvme8n1", "nqn.md.a");
        m_md.add_nvme("nvme9n1", "nqn.md.b");
        mdutil_test::FakeArray rebuild;
        rebuild.name = "md127";
        rebuild.uuid = k_uuid_rebuild;
        rebuild.level = "raid1";
        rebuild.degraded = "1";
        // A sync_completed of 3725 / 10000 shows up in the VD list as "REBUILD (37.25%)".
        rebuild.sync_completed = "3725 / 10000";
        rebuild.members = {mdutil_test::FakeMember{0, "nvme8n1p1", std::string("in_sync"), std::string("none")},
                           mdutil_test::FakeMember{1, "nvme9n1p1", std::string("spare"), std::string("4096")}};
        m_md.add_array(rebuild);
        // Gives VD 1 the DevPath /dev/md126 even though mdadm does not know the array, so the row
        // shows OFFLINE. VD 3 has no link, so its DevPath is empty.
        m_md.link("/dev/disk/by-id/md-uuid-" + std::string(k_uuid_no_mdadm), "../../md126");
    }

    // The tool sees the fake host (and its mdadm); the daemon keeps the sandbox's.
    std::map<std::string, std::string> MDEnv() const {
        // The fake host's bin directory comes first in PATH, so its mdadm is found before any
        // system one.
        return {{"ZORQA_HOST_ROOT", m_md.root().string()}, {"PATH", (m_md.root() / "bin").string() + ":/usr/bin:/bin"}};
    }

    mdutil_test::FakeHost m_md;
};

TEST_F(MdE2E, ListsMergeDaemonAndMDGroupsByID) {
    Start({"--sync-rate", "1000000"});
    WriteMDHost();
    MustRun({"create", "pd", "/dev/nvme0-1", "-q"});
    MustRun({"create", "dg", "RAID1", "0", "1", "-f", "-q"});
    MustRun({"create", "vd", "0", "10G"});

    auto groups = MustRun({"list", "dg", "--format", "json"}, MDEnv()).json()["Result"];
    // Rows from both sources are merged in DG ID order: 0 comes from the daemon, while 4 and 5
    // come from the MD config.
    EXPECT_EQ(Column(groups, "DgId"), (std::vector<int>{0, 4, 5}));
    auto expected = nlohmann::ordered_json::parse(R"J([
        {"DgId": 4, "Mode": "raid0", "VdNum": 2, "Capacity": 2000000000000, "Free": 0, "Used": 2000000000000,
         "State": "OFFLINE", "Progress": "", "Status": ""},
        {"DgId": 5, "Mode": "raid1", "VdNum": 1, "Capacity": 960000000000, "Free": 0, "Used": 960000000000,
         "State": "REBUILD", "Progress": "", "Status": ""}])J");
    // Drops the daemon's row so only the MD rows are compared. MD groups report Free 0 and Used
    // equal to their capacity.
    groups.erase(groups.begin());
    EXPECT_EQ(groups.dump(), expected.dump());

    auto drives = MustRun({"list", "vd", "--format", "json"}, MDEnv()).json()["Result"];
    // Rows are ordered by DG ID, then VD ID. 10G is 1e10 bytes, which rounds up to 2441407 blocks
    // of 4096, or 10000003072.
    auto expected_vds = nlohmann::ordered_json::parse(R"J([
        {"VdId": 0, "DgId": 0, "Size": 10000003072, "DevPath": "/dev/zvd0n1", "State": "OPTIMAL", "Exported": false},
        {"VdId": 1, "DgId": 4, "Size": 1000000000000, "DevPath": "/dev/md126", "State": "OFFLINE", "Exported": false},
        {"VdId": 3, "DgId": 4, "Size": 1000000000000, "DevPath": "", "State": "OFFLINE", "Exported": false},
        {"VdId": 0, "DgId": 5, "Size": 960000000000, "DevPath": "/dev/md127", "State": "REBUILD (37.25%)",
         "Exported": false}])J");
    EXPECT_EQ(drives.dump(), expected_vds.dump());

    ProcResult table = MustRun({"list", "vd", "--dg-id=5"}, MDEnv());
    EXPECT_NE(table.out.find("│     0 │     5 │ 960 GB │ /dev/md127  │ REBUILD (37.25%) │ No       │"),
              std::string::npos)
        << table.out;
    ProcResult dg_table = MustRun({"list", "dg", "--dg-id=0,5"}, MDEnv());
    // In the text table the daemon's DG0 row comes before MD DG5.
    EXPECT_LT(dg_table.out.find("│     0 │ RAID1"), dg_table.out.find("│     5 │ raid1")) << dg_table.out;
}

TEST_F(MdE2E, DaemonFailureListsNothingButMDOnlyFiltersNeedNoDaemon) {
    // Both list calls fail in the daemon with UNAVAILABLE:maintenance. The tool shows this as exit
    // status 14 with the message "maintenance".
    Start({"--fail", "DriveGroupList=UNAVAILABLE:maintenance", "--fail", "VirtualDriveList=UNAVAILABLE:maintenance"});
    WriteMDHost();
    for (const std::string noun : {"dg", "vd"}) {
        ProcResult failed = Run({"list", noun, "--format", "json"}, MDEnv());
        EXPECT_EQ(failed.status, 14);
        EXPECT_EQ(failed.err,
                  fmt::format("List {} failed: maintenance\n", noun == "dg" ? "drive group" : "virtual drive"));
        EXPECT_TRUE(failed.json()["Result"].is_null());
    }
    // A DG filter naming only MD groups succeeds without the failing daemon.
    EXPECT_EQ(Column(MustRun({"list", "dg", "--dg-id=5", "--format", "json"}, MDEnv()).json()["Result"], "DgId"),
              (std::vector<int>{5}));
    // -d 4-5 with -v 0,3 keeps VD 3 of DG4 and VD 0 of DG5, in DG order. VD 1 is left out by the
    // VD filter.
    EXPECT_EQ(
        Column(MustRun({"list", "vd", "-d", "4-5", "-v", "0,3", "--format", "json"}, MDEnv()).json()["Result"], "VdId"),
        (std::vector<int>{3, 0}));
}

TEST_F(MdE2E, UnreadableMDConfigLeavesMDOutWithoutAMessage) {
    Start();
    WriteMDHost();
    // Overwrites the config with bytes that do not decode. The lists then still succeed, with no
    // MD rows and no warning, and the daemon holds no groups here.
    m_md.write(mdutil::k_md_config_path, "\xff\xff\xff not protobuf");
    for (const std::string noun : {"dg", "vd"}) {
        ProcResult r = MustRun({"list", noun, "--format", "json"}, MDEnv());
        EXPECT_EQ(r.err, fmt::format("List {} successfully.\n", noun == "dg" ? "drive group" : "virtual drive"));
        EXPECT_EQ(r.json()["Result"].dump(), "[]");
    }
    ProcResult table = MustRun({"list", "dg"}, MDEnv());
    EXPECT_EQ(table.err, "List drive group successfully.\nNo DGs can be listed\n");
    EXPECT_EQ(table.out, "");
}

}  // namespace
}  // namespace e2e
