// Describing, editing and deleting drive groups and virtual drives end to end:
// verorize against zorqa_server, with MD drive groups on a fake host.

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "internal/zqapi/api_utils.h"
#include "tests/e2e/harness.h"
#include "tests/mdutil/fake_host.h"
#include "zorqaapi_private.pb.h"

namespace e2e {
namespace {

// A process exit status is reduced modulo 256, so the code 1001 that the tool reports for a
// partial failure reaches the test as 1001 - 3*256 = 233. The JSON envelope still carries the full
// 1001.
constexpr int k_partial = 1001 % 256;  // what the shell sees of 1001

// `verorize <verb> <noun> --daemon-port <port> <rest>`: the port goes before the rest
// so that arguments after "--" stay arguments.
ProcResult Tool(const Sandbox& sandbox, int port, std::vector<std::string> args,
                const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv = {BinDir() + "/verorize"};
    // head is how many leading words (verb and noun) go before the port flag. It is 2 normally and
    // fewer when args is shorter, so the iterator arithmetic never passes args.end(). E.g.
    // {"describe","dg","--","-9"} becomes verorize describe dg --daemon-port P -- -9.
    size_t head = std::min<size_t>(args.size(), 2);
    argv.insert(argv.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(head));
    argv.push_back("--daemon-port");
    argv.push_back(std::to_string(port));
    argv.insert(argv.end(), args.begin() + static_cast<std::ptrdiff_t>(head), args.end());
    // The caller's entries are laid over a copy of the sandbox environment and replace names
    // already there. So MDEnv's PATH replaces the sandbox's PATH instead of adding to it.
    auto all = sandbox.env();
    for (const auto& [name, value] : env) {
        all[name] = value;
    }
    return RunProcess(argv, all);
}

// Drive groups and virtual drives set up behind the tool's back, so that these tests
// stand on the daemon alone (the create commands have tests of their own).
class Api {
public:
    // A failed connection is only a nonfatal expectation failure here and leaves m_client empty;
    // the test goes on.
    explicit Api(int port) {
        auto client = zqapi::GetAPIClient(port);
        EXPECT_TRUE(client.has_value());
        if (client) {
            m_client = std::move(*client);
        }
    }

    // One request carries every device path from /dev/nvme0 to /dev/nvme<count-1>. The tests then
    // call the new drives PD IDs 0 to count-1, so count must fit the daemon's inventory (e.g. 6
    // drives for three 2-drive groups).
    void CreatePDs(int count) {
        zqapi::PhysicalDriveCreateRequest request;
        for (int i = 0; i < count; ++i) {
            request.add_nvme_devs(fmt::format("/dev/nvme{}", i));
        }
        auto reply = m_client->PhysicalDriveCreate(request);
        // ASSERT_* in a helper returns only from the helper, so the calling test keeps running
        // after a failed create and its later checks report what follows.
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
    }

    // Defaults to DGIT_FORCE_CLEAN. Tests that want to watch initialisation pass DGIT_BACKGROUND
    // together with a slow --sync-rate.
    void CreateDG(zqapi::DriveGroupMode mode, std::initializer_list<uint32_t> pds,
                  zqapi::DriveGroupInitType init = zqapi::DGIT_FORCE_CLEAN) {
        zqapi::DriveGroupCreateRequest request;
        request.set_mode(mode);
        request.set_init_type(init);
        for (uint32_t id : pds) {
            request.add_pd_ids(id);
        }
        auto reply = m_client->DriveGroupCreate(request);
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
    }

    // dg is the DG ID and bytes the requested size. Describe may show a little more: 10000000000
    // requested is described as 10000003072.
    void CreateVD(int32_t dg, uint64_t bytes) {
        zqapi::ExtendedVirtualDriveCreateRequest request;
        request.set_dg_id(dg);
        request.set_size(bytes);
        request.set_force_clean(true);
        auto reply = m_client->ExtendedVirtualDriveCreate(request);
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
    }

    // Starts a manual consistency check on one DG. With --sync-rate 1 it is still running when the
    // test deletes, which keeps that DG's VDs busy.
    void StartCC(uint32_t dg) {
        zqapi::CCStartManualTaskRequest request;
        request.add_dg_ids(dg);
        auto reply = m_client->CCStartManualTask(request);
        ASSERT_TRUE(reply.has_value()) << reply.error().message();
    }

private:
    // Owned here; every helper above dereferences it.
    std::unique_ptr<zqapi::ZorqaAPIClient> m_client;
};

// ---------------------------------------------------------------------------
// Every failure row against one daemon holding PDs 0-1 in DG 0 (RAID1, no VDs),
// and a bookkeeping file with MD DG 6 holding VD 0 only.

struct ErrCase {
    // The command words as typed after the binary, without --daemon-port, which Tool inserts after
    // the first two words.
    std::vector<std::string> args;
    std::string line;  // the result line
    // Expected exit status: 3 for argument errors (the rows whose stderr carries a usage text), 5
    // for a missing DG or VD, 9 for a refused operation, 2 for the rows naming the DG before
    // "failed", k_partial for a partial delete.
    int status;
    // When false, --format json writes nothing to stdout and the envelope checks are skipped. In
    // this table that holds for the two status-2 rows.
    bool document = true;  // whether --format json prints an envelope
};

// The tool's integer-parse messages embed this prefix followed by the quoted input and a reason,
// e.g. "\"x\": invalid syntax".
const std::string k_parse = "strconv.ParseInt: parsing ";

// Built once on first call as a function-local static and returned by reference. Ranges differ by
// command: describe rejects "8" as out of range, while delete dg rejects 5 with Max=4.
const std::vector<ErrCase>& FailureRows() {
    static const std::vector<ErrCase> rows = {
        // describe drive_group
        ErrCase{{"describe", "dg"}, "Describe drive group failed: Requires exactly 1 argument(s)", 3},
        ErrCase{{"describe", "dg", "0", "1"}, "Describe drive group failed: Requires exactly 1 argument(s)", 3},
        ErrCase{{"describe", "dg", "x"},
                "Describe drive group failed: Specified DG ID incorrect format: " + k_parse + "\"x\": invalid syntax",
                3},
        ErrCase{
            {"describe", "dg", "8"},
            "Describe drive group failed: Specified DG ID incorrect format: " + k_parse + "\"8\": value out of range",
            3},
        ErrCase{
            {"describe", "dg", "--", "-9"},
            "Describe drive group failed: Specified DG ID incorrect format: " + k_parse + "\"-9\": value out of range",
            3},
        ErrCase{{"describe", "dg", "5"}, "Describe drive group DG5 failed: DG5 does not exist", 2, false},
        ErrCase{{"describe", "dg", "7"}, "Describe drive group DG7 failed: DG7 does not exist", 2, false},
        ErrCase{{"describe", "dg", "1"}, "Describe drive group failed: DG1 does not exist", 5},
        ErrCase{{"describe", "dg", "--", "-1"}, "Describe drive group failed: DG-1 does not exist", 5},
        // describe virtual_drive
        ErrCase{{"describe", "vd", "0"}, "Describe virtual drive failed: Requires exactly 2 argument(s)", 3},
        ErrCase{{"describe", "vd", "0", "0", "0"}, "Describe virtual drive failed: Requires exactly 2 argument(s)", 3},
        ErrCase{
            {"describe", "vd", "zero", "0"},
            "Describe virtual drive failed: Specified DG ID incorrect format: " + k_parse + "\"zero\": invalid syntax",
            3},
        ErrCase{{"describe", "vd", "0", "2147483648"},
                "Describe virtual drive failed: Specified VD ID incorrect format: " + k_parse +
                    "\"2147483648\": value out of range",
                3},
        ErrCase{{"describe", "vd", "5", "0"}, "Describe virtual drive failed: DG5 does not exist", 5},
        ErrCase{{"describe", "vd", "6", "3"}, "Describe virtual drive failed: VD3 does not exist", 5},
        ErrCase{{"describe", "vd", "0", "0"}, "Describe virtual drive failed: VD0 does not exist in DG0", 5},
        ErrCase{{"describe", "vd", "2", "0"}, "Describe virtual drive failed: DG2 does not exist", 5},
        // edit drive_group
        ErrCase{{"edit", "dg", "0", "locating"}, "Edit drive group failed: Requires exactly 3 argument(s)", 3},
        ErrCase{{"edit", "dg", "0", "rebuild_speed", "high", "extra"},
                "Edit drive group failed: Requires exactly 3 argument(s)",
                3},
        ErrCase{{"edit", "dg", "0x0", "locating", "start"},
                "Edit drive group failed: Specified DG ID incorrect format: " + k_parse + "\"0x0\": invalid syntax",
                3},
        ErrCase{{"edit", "dg", "0", "speed", "high"},
                "Edit drive group failed: Unknown attribute: speed (Expects: [rebuild_speed locating rescue_mode "
                "marker])",
                3},
        ErrCase{{"edit", "dg", "0", "rebuild_speed", "HIGH"},
                "Edit drive group failed: Invalid rebuild_speed value: HIGH (Expects: [low normal high])",
                3},
        ErrCase{{"edit", "dg", "7", "locating", "start"}, "Edit drive group failed: DG7 does not exist", 5},
        ErrCase{{"edit", "dg", "0", "marker", "forced_online"},
                "Edit drive group failed: DG0 has no FAILED or OFFLINE member",
                9},
        // delete drive_group
        ErrCase{{"delete", "dg"}, "Delete drive group failed: Requires at least 1 argument(s)", 3},
        ErrCase{{"delete", "dg", "5"},
                "Delete drive group failed: Specified DG ID incorrect: Out of range: Min=0, Max=4, Input=5",
                3},
        ErrCase{{"delete", "dg", "0,x"},
                "Delete drive group failed: Specified DG ID incorrect: strconv.Atoi: parsing \"x\": invalid syntax",
                3},
        ErrCase{{"delete", "dg", "2"}, "Delete drive group failed: Failed to delete some DGs.", k_partial},
        // MD DG 4 is not in the bookkeeping file.
        ErrCase{{"delete", "dg", "4"}, "Delete drive group failed: Failed to delete some DGs.", k_partial},
        // delete virtual_drive
        ErrCase{{"delete", "vd", "0"}, "Delete virtual drive failed: Requires at least 2 argument(s)", 3},
        ErrCase{
            {"delete", "vd", "8", "0"},
            "Delete virtual drive failed: Specified DG ID incorrect format: " + k_parse + "\"8\": value out of range",
            3},
        ErrCase{{"delete", "vd", "4", "0"},
                "Delete virtual drive failed: Cannot delete imported VD(s). Please delete the DG directly.",
                9},
        ErrCase{{"delete", "vd", "0", "0-2,5"},
                "Delete virtual drive failed: Specified VD ID in incorrect format: 0-2,5",
                3},
        ErrCase{{"delete", "vd", "0", "0", "5-2"},
                "Delete virtual drive failed: Specified VD ID in incorrect format: 5-2",
                3},
        ErrCase{{"delete", "vd", "0", "7"}, "Delete virtual drive failed: Failed to delete some VDs.", k_partial},
        ErrCase{{"delete", "vd", "1", "0"}, "Delete virtual drive failed: DG1 does not exist", 5},
        ErrCase{{"delete", "vd", "--", "-1", "0"}, "Delete virtual drive failed: DG4294967295 does not exist", 5}};
    return rows;
}

// The rows share one daemon (none changes its state), so they run in one test.
TEST(DgDescribeDeleteFailureTable, ResultLineExitStatusAndJson) {
    Sandbox sandbox;
    // Two drives in the inventory, matching the CreatePDs(2) below.
    Daemon daemon(sandbox, {"--inventory", sandbox.WriteFile("inventory.json", ControllerInventory(2))});
    ASSERT_TRUE(daemon.ready());
    Api api(daemon.port());
    api.CreatePDs(2);
    api.CreateDG(zqapi::DGM_RAID1, {0, 1});
    // The bookkeeping file holds MD DG 6 with VD 0 and no PDs. It is what the describe vd 6 rows
    // run against.
    zqapi::MDConfig config;
    auto& dg = (*config.mutable_dg_map())[6];
    dg.set_id(6);
    dg.set_mode("raid1");
    (*dg.mutable_vds())[0].set_id(0);
    // Written under the sandbox's host root, which the tool reads on each run. The daemon does not
    // see this file.
    sandbox.WriteHostFile(mdutil::k_md_config_path, config.SerializeAsString());

    // Each row runs twice against the same daemon, once as text and once with --format=json. No
    // row changes state, so the order of rows does not matter.
    for (const ErrCase& c : FailureRows()) {
        // Label for SCOPED_TRACE: the words joined, each followed by a space.
        std::string label;
        for (const auto& a : c.args) {
            label += a + ' ';
        }
        SCOPED_TRACE(label);
        ProcResult r = Tool(sandbox, daemon.port(), c.args);
        EXPECT_EQ(r.first_err_line(), c.line);
        EXPECT_EQ(r.status, c.status);
        // A failure writes nothing to stdout in text mode; the result line goes to stderr.
        EXPECT_EQ(r.out, "");
        // Usage follows an argument error and nothing else.
        EXPECT_EQ(r.err.find("\nUsage:") != std::string::npos, c.status == 3) << r.err;

        std::vector<std::string> json_args = c.args;
        // Index 2 puts the flag right after verb and noun and before any "--". E.g.
        // {"delete","vd","--","-1","0"} becomes {"delete","vd","--format=json","--","-1","0"}.
        // Every row has at least two words, so begin()+2 is in range.
        json_args.insert(json_args.begin() + 2, "--format=json");
        ProcResult j = Tool(sandbox, daemon.port(), json_args);
        EXPECT_EQ(j.status, c.status);
        EXPECT_EQ(j.first_err_line(), c.line);
        if (!c.document) {
            EXPECT_EQ(j.out, "");
            continue;
        }
        auto doc = j.json();
        ASSERT_FALSE(doc.is_discarded()) << j.out;
        // Partial failures carry their per-ID record; every other failure none.
        EXPECT_EQ(doc["Result"].is_null(), c.status != k_partial);
        // ErrorCode keeps the untruncated 1001 while the exit status is 233. In every other row
        // the code equals the exit status.
        EXPECT_EQ(doc["ErrorCode"], c.status == k_partial ? 1001 : c.status);
        // The envelope's message is the result line without its command prefix, cut after "
        // failed: " (9 characters). E.g. "Describe drive group failed: DG1 does not exist" gives
        // "DG1 does not exist". Rows naming the DG before "failed" have document false and never
        // get here.
        EXPECT_EQ(c.line.substr(c.line.find(" failed: ") + 9), doc["ErrorMessage"]);
    }
}

// ---------------------------------------------------------------------------
// Commands that change or read the daemon's state: a fresh daemon per test.

class DgDescribeDeleteE2E : public ::testing::Test {
protected:
    // Writes an inventory of `drives` drives and passes the extra daemon options after it. It
    // starts a fresh daemon and only then connects an Api to its port. Tests call it before using
    // m_api or Run, and an ASSERT failure here returns only from Start.
    void Start(std::vector<std::string> options = {}, int drives = 4) {
        std::vector<std::string> all = {"--inventory",
                                        m_sandbox.WriteFile("inventory.json", ControllerInventory(drives))};
        all.insert(all.end(), options.begin(), options.end());
        m_daemon = std::make_unique<Daemon>(m_sandbox, all);
        ASSERT_TRUE(m_daemon->ready());
        m_api = std::make_unique<Api>(m_daemon->port());
    }

    // Runs the tool against this fixture's daemon, so Start must already have set m_daemon.
    ProcResult Run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        return Tool(m_sandbox, m_daemon->port(), args, env);
    }

    // Like Run, but a nonzero status is a nonfatal failure with stderr attached. The result is
    // returned either way.
    ProcResult MustRun(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        ProcResult r = Run(args, env);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }

    // Declared first, so it is destroyed after the daemon and client that use it.
    Sandbox m_sandbox;
    std::unique_ptr<Daemon> m_daemon;
    // Created after the daemon because it connects to the daemon's port.
    std::unique_ptr<Api> m_api;
};

TEST_F(DgDescribeDeleteE2E, DescribeGroupAndVolume) {
    // A high sync rate lets initialisation finish at once, so the group is already OPTIMAL when
    // described.
    Start({"--sync-rate", "1000000"});
    m_api->CreatePDs(3);
    m_api->CreateDG(zqapi::DGM_RAID5, {0, 1, 2});
    m_api->CreateVD(0, 10000000000ULL);

    ProcResult dg = MustRun({"describe", "dg", "0"});
    EXPECT_EQ(dg.err, "Describe drive group successfully.\n");
    // Attribute lines are indented 20 spaces, the width of the label column. Searching with this
    // prefix checks single attributes without fixing their order.
    const std::string pad(20, ' ');
    // The regex fixes only the 3.8 TB of Capacity and Free Space; the JSON check below ties them
    // as Capacity = Free + Used. Used Space is 10000003072 B, the VD's described size, 3072 bytes
    // above the request.
    EXPECT_TRUE(std::regex_match(dg.out, std::regex("DG ID:              0\n"
                                                    "Mode:               RAID5\n"
                                                    "Capacity:           3\\.8 TB \\(([0-9]+) B\\)\n"
                                                    "Free Space:         3\\.8 TB \\(([0-9]+) B\\)\n"
                                                    "Used Space:         10 GB \\(10000003072 B\\)\n"
                                                    "State:              OPTIMAL\n"
                                                    "PD IDs:             \\[0 1 2\\]\n"
                                                    "Number of VDs:      1\n"
                                                    "Attributes:         \n"
                                                    "( {20}[a-z_]+ = [A-Za-z0-9_]*\n)+")))
        << dg.out;
    EXPECT_NE(dg.out.find(pad + "rebuild_speed = normal\n"), std::string::npos) << dg.out;
    EXPECT_NE(dg.out.find(pad + "rescue_mode = off\n"), std::string::npos) << dg.out;

    // The JSON keys differ from the text labels: Free, Used, PdIds, NumOfVds, Attrs.
    auto doc = MustRun({"describe", "dg", "0", "--format", "json"}).json()["Result"];
    EXPECT_EQ(doc["Capacity"].get<uint64_t>(), doc["Free"].get<uint64_t>() + doc["Used"].get<uint64_t>());
    EXPECT_EQ(doc["PdIds"].dump(), "[0,1,2]");
    EXPECT_EQ(doc["NumOfVds"], 1);
    EXPECT_EQ(doc["Attrs"]["rebuild_speed"], "normal");

    ProcResult vd = MustRun({"describe", "vd", "0", "0"});
    EXPECT_EQ(vd.err, "Describe virtual drive successfully.\n");
    // DevicePath /dev/zvd0n1 belongs to VD 0 of DG 0; the Walk test finds VD 1 at /dev/zvd0n2.
    // Exported is an empty list because nothing was exported.
    EXPECT_TRUE(std::regex_match(vd.out, std::regex("DG ID:              0\n"
                                                    "VD ID:              0\n"
                                                    "Model:              [^\n]+\n"
                                                    "NQN:                nqn\\.[^\n]+\n"
                                                    "DevicePath:         /dev/zvd0n1\n"
                                                    "Size:               10 GB \\(10000003072 B\\)\n"
                                                    "State:              OPTIMAL\n"
                                                    "Description:        \n"
                                                    "Exported:           \\[\\]\n")))
        << vd.out;
    auto vd_doc = MustRun({"describe", "vd", "0", "0", "--format", "json"}).json()["Result"];
    // JSON gives the same 10000003072 bytes as the text.
    EXPECT_EQ(vd_doc["Size"], 10000003072ULL);
    EXPECT_EQ(vd_doc["Exported"].dump(), "[]");
}

TEST_F(DgDescribeDeleteE2E, EditChangesWhatDescribeShows) {
    Start({"--sync-rate", "1000000"});
    m_api->CreatePDs(4);
    m_api->CreateDG(zqapi::DGM_RAID6, {0, 1, 2, 3});

    // A successful edit prints only the result line on stderr and nothing on stdout.
    ProcResult speed = MustRun({"edit", "dg", "0", "rebuild_speed", "high"});
    EXPECT_EQ(speed.err, "Edit drive group successfully.\n");
    EXPECT_EQ(speed.out, "");
    // "locating start" shows in describe's Attrs as the string "true", not "start".
    MustRun({"edit", "dg", "0", "locating", "start"});
    auto attrs = MustRun({"describe", "dg", "0", "--format", "json"}).json()["Result"]["Attrs"];
    EXPECT_EQ(attrs["rebuild_speed"], "high");
    EXPECT_EQ(attrs["locating"], "true");

    // In JSON mode a successful edit still prints the envelope: ErrorCode 0, an empty message and
    // a null Result, indented four spaces.
    ProcResult rescue = MustRun({"edit", "dg", "0", "rescue_mode", "on", "--format", "json"});
    EXPECT_EQ(rescue.out, "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": null\n}\n");
    ProcResult described = MustRun({"describe", "dg", "0"});
    // Rescue mode appears as a suffix on the Mode line.
    EXPECT_NE(described.out.find("\nMode:               RAID6 (Rescue)\n"), std::string::npos) << described.out;
}

TEST_F(DgDescribeDeleteE2E, InitialisationProgressOnTheStateLine) {
    // Slow enough that both initialisations are still running when describe looks.
    Start({"--sync-rate", "1"});
    m_api->CreatePDs(4);
    // Both groups initialise in the background. The first shows a running percentage with two
    // decimals while the second waits at 0.00% pending, so one initialisation runs at a time here.
    m_api->CreateDG(zqapi::DGM_RAID1, {0, 1}, zqapi::DGIT_BACKGROUND);
    m_api->CreateDG(zqapi::DGM_RAID1, {2, 3}, zqapi::DGIT_BACKGROUND);
    ProcResult first = MustRun({"describe", "dg", "0"});
    EXPECT_TRUE(std::regex_search(first.out, std::regex("\nState: +INIT \\([0-9]+\\.[0-9]{2}% in-progress\\)\n")))
        << first.out;
    ProcResult second = MustRun({"describe", "dg", "1"});
    EXPECT_NE(second.out.find("\nState:              INIT (0.00% pending)\n"), std::string::npos) << second.out;
    // JSON splits the state line into State, Progress and Status.
    auto doc = MustRun({"describe", "dg", "1", "--format", "json"}).json()["Result"];
    EXPECT_EQ(doc["State"], "INIT");
    EXPECT_EQ(doc["Progress"], "0.00%");
    EXPECT_EQ(doc["Status"], "pending");
}

TEST_F(DgDescribeDeleteE2E, DeleteVolumesLargestFirstThenTheGroup) {
    Start({"--sync-rate", "1000000"});
    m_api->CreatePDs(2);
    m_api->CreateDG(zqapi::DGM_RAID0, {0, 1});
    // Four 1 GB VDs get IDs 0-3.
    for (int i = 0; i < 4; ++i) {
        m_api->CreateVD(0, 1000000000ULL);
    }

    // A DG still holding VDs is refused per ID, so the command ends as a partial failure. It
    // prints a summary line and then a per-ID line giving the VD count.
    ProcResult held = Run({"delete", "dg", "0"});
    EXPECT_EQ(held.status, k_partial);
    EXPECT_EQ(held.err,
              "Delete drive group failed: Failed to delete some DGs.\n"
              "Delete drive group DG0 failed: DG0 still holds 4 VD(s); delete them first\n");

    // VDs 0 and 1 are deleted and 5 fails. In JSON mode stderr has only the summary line, and the
    // per-ID results are in Result with successes from the highest ID down ([1,0]).
    ProcResult some = Run({"delete", "vd", "0", "0-1", "5", "--format", "json"});
    EXPECT_EQ(some.status, k_partial);
    EXPECT_EQ(some.err, "Delete virtual drive failed: Failed to delete some VDs.\n");
    auto doc = some.json();
    EXPECT_EQ(doc["ErrorCode"], 1001);
    EXPECT_EQ(doc["Result"].dump(), R"({"DgId":0,"SuccessfulVdIds":[1,0],"FailedVdIds":[)"
                                    R"({"Id":5,"ErrorCode":5,"ErrorMessage":"VD5 does not exist in DG0"}]})");

    // The long noun virtual_drive works like vd. Deletions go from the highest ID down: VD3, then
    // VD2.
    ProcResult rest = MustRun({"delete", "virtual_drive", "0", "2-3"});
    EXPECT_EQ(rest.err,
              "Delete virtual drive successfully.\n"
              "Delete virtual drive DG0/VD3 successfully.\n"
              "Delete virtual drive DG0/VD2 successfully.\n");
    // With its VDs gone, the DG deletes.
    ProcResult gone = MustRun({"delete", "drive_group", "0", "--format", "json"});
    EXPECT_EQ(gone.json()["Result"].dump(), R"({"SuccessfulDgIds":[0],"FailedDgIds":[]})");
    EXPECT_EQ(Run({"describe", "dg", "0"}).first_err_line(), "Describe drive group failed: DG0 does not exist");
}

TEST_F(DgDescribeDeleteE2E, InjectedPerIdFailuresArePartialAndACodelessFailureIsNoSuccess) {
    // proto3 drops a zero code: such an entry still reports a failure, with code 2.
    Start({"--sync-rate", "1000000", "--fail-id", "VirtualDriveDelete:1=0:no code given", "--fail-id",
           "DriveGroupDelete:1=UNAVAILABLE:group busy"},
          6);
    // Six drives for three 2-drive RAID0 groups (DGs 0-2), with two VDs in DG 0.
    m_api->CreatePDs(6);
    m_api->CreateDG(zqapi::DGM_RAID0, {0, 1});
    m_api->CreateDG(zqapi::DGM_RAID0, {2, 3});
    m_api->CreateDG(zqapi::DGM_RAID0, {4, 5});
    m_api->CreateVD(0, 1000000000ULL);
    m_api->CreateVD(0, 1000000000ULL);

    // Per-ID lines list successes before failures: VD0, then the injected failure on VD1.
    ProcResult vds = Run({"delete", "vd", "0", "0-1"});
    EXPECT_EQ(vds.status, k_partial);
    EXPECT_EQ(vds.err,
              "Delete virtual drive failed: Failed to delete some VDs.\n"
              "Delete virtual drive DG0/VD0 successfully.\n"
              "Delete virtual drive DG0/VD1 failed: no code given\n");
    ProcResult vds_json = Run({"delete", "vd", "0", "1", "--format", "json"});
    EXPECT_EQ(vds_json.status, k_partial);
    // The injected record keeps ErrorCode 0 in JSON, yet it counts as failed: SuccessfulVdIds is
    // empty and the exit status is partial.
    EXPECT_EQ(vds_json.json()["Result"].dump(), R"({"DgId":0,"SuccessfulVdIds":[],"FailedVdIds":[)"
                                                R"({"Id":1,"ErrorCode":0,"ErrorMessage":"no code given"}]})");

    // DG1 carries the injected UNAVAILABLE and DG2 is deleted. The success line comes first
    // although DG1 was named first.
    ProcResult dgs = Run({"delete", "dg", "1", "2"});
    EXPECT_EQ(dgs.status, k_partial);
    EXPECT_EQ(dgs.err,
              "Delete drive group failed: Failed to delete some DGs.\n"
              "Delete drive group DG2 successfully.\n"
              "Delete drive group DG1 failed: group busy\n");
}

TEST_F(DgDescribeDeleteE2E, BusyVolumesNeedForce) {
    // A consistency check that is still running keeps the volumes busy.
    Start({"--sync-rate", "1"});
    m_api->CreatePDs(2);
    m_api->CreateDG(zqapi::DGM_RAID1, {0, 1});
    m_api->CreateVD(0, 1000000000ULL);
    m_api->CreateVD(0, 1000000000ULL);
    // At sync rate 1 the check is still running when the deletes below arrive.
    m_api->StartCC(0);

    // Both VDs fail as busy, listed from the highest ID down.
    ProcResult busy = Run({"delete", "vd", "0", "0-1"});
    EXPECT_EQ(busy.status, k_partial);
    EXPECT_EQ(busy.err,
              "Delete virtual drive failed: Failed to delete some VDs.\n"
              "Delete virtual drive DG0/VD1 failed: VD1 of DG0 is busy (consistency check running); delete it with "
              "force\n"
              "Delete virtual drive DG0/VD0 failed: VD0 of DG0 is busy (consistency check running); delete it with "
              "force\n");
    // --force deletes both despite the running check, and the per-ID lines come VD1 then VD0.
    ProcResult forced = MustRun({"delete", "vd", "0", "1", "0", "--force"});
    EXPECT_EQ(forced.err,
              "Delete virtual drive successfully.\n"
              "Delete virtual drive DG0/VD1 successfully.\n"
              "Delete virtual drive DG0/VD0 successfully.\n");
}

TEST_F(DgDescribeDeleteE2E, DaemonFailuresArePassedOnAndLeaveTheMDGroup) {
    // Each --fail names a daemon method and the gRPC status and message it answers with. No PDs or
    // DGs are created, and each command below fails at its daemon call.
    Start({"--fail", "DriveGroupDescribe=UNAVAILABLE:maintenance window", "--fail",
           "VirtualDriveDescribe=DEADLINE_EXCEEDED:too slow", "--fail", "DriveGroupEdit=ABORTED:edit aborted", "--fail",
           "DriveGroupDelete=FAILED_PRECONDITION:groups are locked", "--fail",
           "VirtualDriveDelete=INTERNAL:delete exploded"});
    // MD DG 4 exists only in the bookkeeping file, so the test can check that it is still there
    // after the refused delete.
    zqapi::MDConfig config;
    (*config.mutable_dg_map())[4].set_id(4);
    m_sandbox.WriteHostFile(mdutil::k_md_config_path, config.SerializeAsString());
    struct Case {
        std::vector<std::string> args;
        std::string err;
        int status;
    };
    // The exit status is the gRPC code number: UNAVAILABLE 14, DEADLINE_EXCEEDED 4, ABORTED 10,
    // FAILED_PRECONDITION 9, INTERNAL 13. The daemon's message is passed on unchanged, with no
    // per-ID lines.
    for (const Case& c : {Case{{"describe", "dg", "0"}, "Describe drive group failed: maintenance window\n", 14},
                          Case{{"describe", "vd", "0", "0"}, "Describe virtual drive failed: too slow\n", 4},
                          Case{{"edit", "dg", "0", "locating", "stop"}, "Edit drive group failed: edit aborted\n", 10},
                          Case{{"delete", "dg", "0", "4"}, "Delete drive group failed: groups are locked\n", 9},
                          Case{{"delete", "vd", "0", "0"}, "Delete virtual drive failed: delete exploded\n", 13}}) {
        ProcResult r = Run(c.args);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
    }
    // The refused daemon call stopped the command before the MD group was touched.
    ProcResult md = MustRun({"describe", "dg", "4", "--format", "json"});
    // Describing MD DG 4 succeeds although DriveGroupDescribe is made to fail.
    EXPECT_EQ(md.json()["Result"]["DgId"], 4);
}

// ---------------------------------------------------------------------------
// MD drive groups: the tool reads and edits the bookkeeping file on a fake host.

class MdDescribeDeleteE2E : public DgDescribeDeleteE2E {
protected:
    // MD DG 4 (raid1, PDs 32-33) with VD 0 on md127, one member failed.
    void WriteMDHost() {
        zqapi::MDConfig config;
        // DG 4 maps each member PD ID to its NQN. pd_map holds the matching record for PDs 32 and
        // 33, each pointing back at DG 4 with the same NQN as guid.
        auto& dg = (*config.mutable_dg_map())[4];
        dg.set_id(4);
        dg.set_mode("raid1");
        dg.set_capacity(960000000000ULL);
        for (int32_t id : {32, 33}) {
            std::string nqn = fmt::format("nqn.md.{}", id);
            (*dg.mutable_pds())[id] = nqn;
            auto& pd = (*config.mutable_pd_map())[static_cast<uint32_t>(id)];
            pd.set_id(id);
            pd.set_dg_id(4);
            pd.set_guid(nqn);
        }
        // The only VD takes the DG's whole capacity, 960000000000 - 960000000000 = 0, so describe
        // shows Free Space 0 B and Used 960 GB.
        auto& vd = (*dg.mutable_vds())[0];
        vd.set_id(0);
        vd.set_dg_id(4);
        vd.set_md_uuid(m_uuid);
        vd.set_capacity(960000000000ULL);
        // Written under the fake host root, not the sandbox; only tool runs given MDEnv see it.
        m_md.write(mdutil::k_md_config_path, config.SerializeAsString());

        // Each namespace carries the NQN recorded for PD 32 or 33. The array's members nvme8n1p1
        // and nvme9n1p1 sit on these namespaces.
        m_md.add_nvme("nvme8n1", "nqn.md.32");
        m_md.add_nvme("nvme9n1", "nqn.md.33");
        mdutil_test::FakeArray array;
        array.uuid = m_uuid;
        array.level = "raid1";
        // With one member faulty and degraded set to "1", the describe test expects DEGRADED for
        // both the DG and its VD.
        array.degraded = "1";
        array.sync_completed = "none";
        array.members = {mdutil_test::FakeMember{0, "nvme8n1p1", std::string("in_sync"), std::string("none")},
                         mdutil_test::FakeMember{1, "nvme9n1p1", std::string("faulty"), std::string("none")}};
        m_md.add_array(array);
    }

    // The tool sees the fake host (and its mdadm); the daemon keeps the sandbox's.
    std::map<std::string, std::string> MDEnv() const {
        // PATH puts the fake root's bin ahead of the system directories so its commands are found
        // first. Tool lays this map over the sandbox environment, replacing its PATH.
        return {{"ZORQA_HOST_ROOT", m_md.root().string()}, {"PATH", (m_md.root() / "bin").string() + ":/usr/bin:/bin"}};
    }

    // The same value goes on the VD record and the fake array, and the expected NQN in describe vd
    // is built from it.
    std::string m_uuid = "0a1b2c3d:4e5f6071:8293a4b5:c6d7e8f9";
    mdutil_test::FakeHost m_md;
};

TEST_F(MdDescribeDeleteE2E, DescribeThenDeleteTheMDGroupBesideADaemonGroup) {
    // The daemon starts before the host file is written. Daemon DGs 0 and 1 come from PDs 0-3 and
    // stand beside MD DG 4.
    Start({"--sync-rate", "1000000"});
    WriteMDHost();
    m_api->CreatePDs(4);
    m_api->CreateDG(zqapi::DGM_RAID1, {0, 1});
    m_api->CreateDG(zqapi::DGM_RAID1, {2, 3});

    ProcResult dg = MustRun({"describe", "dg", "4"}, MDEnv());
    // PD IDs may come in either order, the MD group has no attribute lines, and a zero Free Space
    // is printed as plain 0 B with no byte count.
    EXPECT_TRUE(std::regex_match(dg.out, std::regex("DG ID:              4\n"
                                                    "Mode:               raid1\n"
                                                    "Capacity:           960 GB \\(960000000000 B\\)\n"
                                                    "Free Space:         0 B\n"
                                                    "Used Space:         960 GB \\(960000000000 B\\)\n"
                                                    "State:              DEGRADED\n"
                                                    "PD IDs:             \\[(32 33|33 32)\\]\n"
                                                    "Number of VDs:      1\n"
                                                    "Attributes:         \n")))
        << dg.out;
    ProcResult vd = MustRun({"describe", "vd", "4", "0"}, MDEnv());
    // The expected NQN is a fixed prefix followed by m_uuid, and DevicePath is the md device.
    EXPECT_EQ(vd.out,
              "DG ID:              4\n"
              "VD ID:              0\n"
              "Model:              ZORQA MD\n"
              "NQN:                nqn.2023-06.com.orvexraid:" +
                  m_uuid +
                  "\n"
                  "DevicePath:         /dev/md127\n"
                  "Size:               960 GB (960000000000 B)\n"
                  "State:              DEGRADED\n"
                  "Description:        \n"
                  "Exported:           []\n");

    // DG 2 does not exist: reported after the ones deleted; MD DG 4 goes last.
    ProcResult deleted = Run({"delete", "dg", "0-2", "0", "4", "--format", "json"}, MDEnv());
    // "0-2" and "0" overlap, yet DG 0 appears once in SuccessfulDgIds. The missing DG 2 fails with
    // code 5.
    EXPECT_EQ(deleted.status, k_partial);
    EXPECT_EQ(
        deleted.json()["Result"].dump(),
        R"({"SuccessfulDgIds":[0,1,4],"FailedDgIds":[{"Id":2,"ErrorCode":5,"ErrorMessage":"DG2 does not exist"}]})");
    // A second delete of DG 4 fails per ID with "not found", a different wording from the daemon's
    // "does not exist".
    ProcResult again = Run({"delete", "dg", "4"}, MDEnv());
    EXPECT_EQ(again.status, k_partial);
    EXPECT_EQ(again.err,
              "Delete drive group failed: Failed to delete some DGs.\n"
              "Delete drive group DG4 failed: DG4 not found\n");
    // A DG absent from both daemon and host file is reported in the form that names the DG before
    // "failed".
    ProcResult absent = Run({"describe", "dg", "4"}, MDEnv());
    EXPECT_EQ(absent.err, "Describe drive group DG4 failed: DG4 does not exist\n");
    // Four PDs remain, the daemon's 0-3; PDs 32 and 33 are no longer listed.
    auto pds = MustRun({"list", "pd", "--format", "json"}, MDEnv()).json()["Result"];
    EXPECT_EQ(pds.size(), 4u) << pds.dump();  // the MD members left with their group
}

// ---------------------------------------------------------------------------
// The whole life of a RAID5 group as a new user would go through it, with the
// tool's own commands only.

class Walk : public DgDescribeDeleteE2E {
protected:
    // Runs `args` (which must succeed) until `done` accepts its JSON result, at most
    // k_polls times; returns the last result. Each result seen also goes to `seen`.
    nlohmann::ordered_json PollUntil(const std::vector<std::string>& args,
                                     const std::function<bool(const nlohmann::ordered_json&)>& done,
                                     const std::function<void(const nlohmann::ordered_json&)>& seen = nullptr) {
        // 600 polls with 100 ms sleeps bound the wait to about a minute plus the run time of each
        // command.
        constexpr int k_polls = 600;
        nlohmann::ordered_json result;
        for (int i = 0; i < k_polls; ++i) {
            // Runs through MustRun, so a failing poll is recorded but polling goes on.
            result = MustRun(args).json()["Result"];
            if (seen) {
                seen(result);
            }
            if (done(result)) {
                return result;
            }
            // Sleeps only after a rejected result, so a state already reached returns at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Nonfatal: the caller gets the last result and its own checks still run.
        ADD_FAILURE() << "never reached the awaited state: " << result.dump();
        return result;
    }
};

TEST_F(Walk, RaidFiveGroupFromDrivesToRebuildAndBack) {
    // Initialisation and rebuild take seconds here, so both can be watched.
    Start({"--sync-rate", "300000"}, 5);

    // Five drives: RAID5 takes 0-3 and PD 4 later serves as the spare.
    MustRun({"create", "pd", "/dev/nvme0-4", "-q"});
    ProcResult group = MustRun({"create", "dg", "RAID5", "0-3", "-q"});
    // Only the first stderr line is checked.
    EXPECT_EQ(group.err.substr(0, group.err.find('\n')), "Create drive group successfully.");
    auto listed = MustRun({"list", "dg", "--format", "json"}).json()["Result"];
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["Mode"], "RAID5");
    auto initialised =
        PollUntil({"describe", "dg", "0", "--format", "json"}, [](const auto& dg) { return dg["State"] == "OPTIMAL"; });
    EXPECT_EQ(initialised["PdIds"].dump(), "[0,1,2,3]");

    // VD IDs follow creation order, 100GB as VD 0 and 200GB as VD 1. VD 1's size is later checked
    // as exactly 200000000000 bytes.
    MustRun({"create", "vd", "0", "100GB"});
    MustRun({"create", "vd", "0", "200GB"});
    auto vds = MustRun({"list", "vd", "--format", "json"}).json()["Result"];
    ASSERT_EQ(vds.size(), 2u) << vds.dump();
    EXPECT_EQ(vds[0]["VdId"], 0);
    EXPECT_EQ(vds[1]["VdId"], 1);
    ProcResult table = MustRun({"list", "vd"});
    // The second VD's device path.
    EXPECT_NE(table.out.find("/dev/zvd0n2"), std::string::npos) << table.out;
    for (const std::string vd : {"0", "1"}) {
        auto described = MustRun({"describe", "vd", "0", vd, "--format", "json"}).json()["Result"];
        EXPECT_EQ(described["VdId"], std::stoi(vd));
        EXPECT_EQ(described["State"], "OPTIMAL");
        EXPECT_EQ(described["Exported"].dump(), "[]");
    }
    EXPECT_EQ(MustRun({"describe", "vd", "0", "1", "--format", "json"}).json()["Result"]["Size"], 200000000000ULL);
    EXPECT_EQ(MustRun({"describe", "dg", "0", "--format", "json"}).json()["Result"]["NumOfVds"], 2);

    // PD 4 becomes hot spare for DG 0. Marking PD 1 offline then starts a rebuild onto it.
    MustRun({"edit", "pd", "4", "hotspare", "0"});
    MustRun({"edit", "pd", "1", "marker", "offline"});
    bool rebuilding_seen = false;
    // The seen callback records whether any poll saw RECOVERY before OPTIMAL came back.
    auto rebuilt = PollUntil(
        {"describe", "dg", "0", "--format", "json"}, [](const auto& dg) { return dg["State"] == "OPTIMAL"; },
        [&](const auto& dg) { rebuilding_seen |= dg["State"] == "RECOVERY"; });
    EXPECT_TRUE(rebuilding_seen);
    // The spare took the offline member's place.
    EXPECT_EQ(rebuilt["PdIds"].dump(), "[0,4,2,3]");
    // list dg agrees with describe after the rebuild.
    EXPECT_EQ(MustRun({"list", "dg", "--format", "json"}).json()["Result"][0]["State"], "OPTIMAL");

    // Refused while the group still holds VDs.
    ProcResult held = Run({"delete", "dg", "0"});
    EXPECT_EQ(held.status, k_partial);
    // Deleted from the highest ID down: VD1, then VD0.
    ProcResult volumes = MustRun({"delete", "vd", "0", "0-1"});
    EXPECT_EQ(volumes.err,
              "Delete virtual drive successfully.\n"
              "Delete virtual drive DG0/VD1 successfully.\n"
              "Delete virtual drive DG0/VD0 successfully.\n");
    ProcResult gone = MustRun({"delete", "dg", "0"});
    EXPECT_EQ(gone.err, "Delete drive group successfully.\nDelete drive group DG0 successfully.\n");
    // Once the last DG is gone, the list is an empty JSON array.
    EXPECT_EQ(MustRun({"list", "dg", "--format", "json"}).json()["Result"].dump(), "[]");
}

}  // namespace
}  // namespace e2e
