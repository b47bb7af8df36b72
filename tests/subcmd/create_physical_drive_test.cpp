/*
 * Drives the physical-drive create subcommand through CmdHarness and covers argument and device
 * checks, the single PhysicalDriveCreate request, per-device reporting in text and JSON, daemon
 * failure passthrough, help text and path completion. Device paths are checked against files the
 * test makes with Touch or writes under a host root given by ZORQA_HOST_ROOT. In these tests a
 * /dev path the test did not create is reported missing. Argument errors exit 3 and missing
 * devices exit 9. A reply mixing successes and refusals exits 1001.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Success record: the code is left unset, so it reads 0 and prints as successful.
zqapi::PhysicalDriveCreateResult Created(const std::string& req, int32_t pd_id, const std::string& guid) {
    zqapi::PhysicalDriveCreateResult r;
    r.set_reqname(req);
    r.set_pd_id(pd_id);
    r.set_guid(guid);
    return r;
}

// Refusal record with pd_id -1, which the JSON output shows as PdId -1.
zqapi::PhysicalDriveCreateResult Refused(const std::string& req, int32_t code, const std::string& message) {
    zqapi::PhysicalDriveCreateResult r;
    r.set_reqname(req);
    r.set_code(code);
    r.set_error_message(message);
    r.set_pd_id(-1);
    return r;
}

// One table row: arguments after create physical_drive, the message expected after the failure
// prefix, and the exit code.
struct ArgErrorCase {
    std::vector<std::string> args;
    std::string message;
    int code;
};

// Names the case by its arguments in test listings.
void PrintTo(const ArgErrorCase& c, std::ostream* os) {
    // Each argument is followed by a space, so the empty-argument row prints nothing.
    for (const auto& a : c.args) {
        *os << a << ' ';
    }
}

class CreateArgErrors : public ::testing::TestWithParam<ArgErrorCase> {};

// Touching /dev/nvme0, /dev/sda and /dev/sdb means only the other paths can fail the existence
// check. Every row must leave stdout empty and record no request.
TEST_P(CreateArgErrors, FailBeforeAnyDaemonCall) {
    CmdHarness h;
    h.Touch("/dev/nvme0");
    h.Touch("/dev/sda");
    h.Touch("/dev/sdb");
    std::vector<std::string> args{"create", "physical_drive"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    CmdRun r = h.Run(args);
    EXPECT_EQ(r.err, "Create physical drive failed: " + GetParam().message + "\n");
    EXPECT_EQ(r.code, GetParam().code);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(h.fake.rpc.PhysicalDriveCreate.requests().empty());
}

// Prefixes are matched case-sensitively, so NQN. fails. The size rejects 100MB, 1 and free text;
// 100MiB is accepted elsewhere. NVMe numbers run 0..127, and reversed ranges like 3-1 fail.
// /dev/nvme0-1 expands and reports the first missing path, /dev/nvme1. /dev/sd* is reported
// missing even though sda and sdb were touched, while a later test accepts /dev/sd? with only
// /dev/sdb present.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateArgErrors,
    ::testing::Values(ArgErrorCase{{}, "Requires at least 1 argument(s)", 3},
                      ArgErrorCase{
                          {"/dev/nvme0", "foo"},
                          "Invalid prefix: foo (Expects: [/dev/nvme /dev/sd nqn. uuid. \\\\?\\scsi#disk&ven_nvme])",
                          3},
                      ArgErrorCase{{"NQN.2014-08.x"},
                                   "Invalid prefix: NQN.2014-08.x (Expects: [/dev/nvme /dev/sd nqn. uuid. "
                                   "\\\\?\\scsi#disk&ven_nvme])",
                                   3},
                      ArgErrorCase{{"/dev/nvme0", "--size", "100MB"}, "Size is not valid", 3},
                      ArgErrorCase{{"/dev/nvme0", "--size", "lots"}, "Size is not valid", 3},
                      ArgErrorCase{{"/dev/nvme0", "-s", "1 parsec"}, "Size is not valid", 3},
                      ArgErrorCase{{"/dev/nvme0-200"}, "Invalid ID range: Min=0, Max=127, Input=0-200", 3},
                      ArgErrorCase{{"/dev/nvme3-1"}, "Invalid ID range: Min=0, Max=127, Input=3-1", 3},
                      ArgErrorCase{{"/dev/nvme0,128"}, "Out of range: Min=0, Max=127, Input=128", 3},
                      // The prefix check runs before the size check, the size check before expansion.
                      ArgErrorCase{{"bad", "--size", "1"},
                                   "Invalid prefix: bad (Expects: [/dev/nvme /dev/sd nqn. uuid. "
                                   "\\\\?\\scsi#disk&ven_nvme])",
                                   3},
                      ArgErrorCase{{"/dev/nvme0-200", "--size", "1"}, "Size is not valid", 3},
                      ArgErrorCase{{"/dev/nvme0-1"}, "Device does not exist: /dev/nvme1", 9},
                      ArgErrorCase{{"/dev/nvme0n1"}, "Device does not exist: /dev/nvme0n1", 9},
                      ArgErrorCase{{"/dev/sd*"}, "Device does not exist: /dev/sd*", 9},
                      ArgErrorCase{{"/dev/sdz"}, "Device does not exist: /dev/sdz", 9}));

// The range 0-2 becomes three paths, and nqn.d and /dev/sd? go through as typed. Only one request
// may be sent.
TEST(CreatePhysicalDrive, SendsExpandedDevicesAsTypedAndReportsEach) {
    CmdHarness h;
    for (const char* dev : {"/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "/dev/sdb"}) {
        h.Touch(dev);
    }
    zqapi::PhysicalDriveCreateReply reply;
    *reply.add_pds() = Created("/dev/nvme0", 0, "nqn.a");
    *reply.add_pds() = Created("/dev/nvme1", 1, "nqn.b");
    *reply.add_pds() = Created("/dev/nvme2", 2, "nqn.c");
    *reply.add_pds() = Created("nqn.d", 3, "nqn.d");
    *reply.add_pds() = Created("/dev/sd?", 4, "naa.5");
    // The reply holds one record per sent device; each record becomes one stderr line.
    h.fake.rpc.PhysicalDriveCreate.Return(reply);

    CmdRun r = h.Run({"create", "pd", "/dev/nvme0-2", "nqn.d", "/dev/sd?", "-q", "-f", "--size", "100MiB"});

    ASSERT_EQ(h.fake.rpc.PhysicalDriveCreate.requests().size(), 1u);
    const auto& req = h.fake.rpc.PhysicalDriveCreate.requests()[0];
    EXPECT_EQ(std::vector<std::string>(req.nvme_devs().begin(), req.nvme_devs().end()),
              (std::vector<std::string>{"/dev/nvme0", "/dev/nvme1", "/dev/nvme2", "nqn.d", "/dev/sd?"}));
    // The -f flag sets door_bell_forward.
    EXPECT_TRUE(req.door_bell_forward());
    // 100MiB is 100 × 1048576 = 104857600 bytes.
    EXPECT_EQ(req.restricted_size(), 104857600u);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");  // quiet: no dots, and the per-device lines go to standard error
    // PD3 shows only nqn.d, whose request name equals its GUID; the others print request name, a
    // colon, then GUID.
    EXPECT_EQ(r.err,
              "Create physical drive successfully.\n"
              "Create physical drive PD0 (/dev/nvme0: nqn.a) successfully.\n"
              "Create physical drive PD1 (/dev/nvme1: nqn.b) successfully.\n"
              "Create physical drive PD2 (/dev/nvme2: nqn.c) successfully.\n"
              "Create physical drive PD3 (nqn.d) successfully.\n"
              "Create physical drive PD4 (/dev/sd?: naa.5) successfully.\n");
}

// /dev/nvme1,1 expands to /dev/nvme1 twice, and with uuid.x that makes three devices. Unlike
// drive-group IDs, the repeat is kept. Without --size the size is 0, and without -f forwarding is
// off. An empty reply still exits 0.
TEST(CreatePhysicalDrive, WithoutSizeSendsWholeDrivesAndKeepsDuplicates) {
    CmdHarness h;
    h.Touch("/dev/nvme1");
    h.fake.rpc.PhysicalDriveCreate.Return({});
    CmdRun r = h.Run({"create", "pd", "/dev/nvme1,1", "uuid.x"});
    ASSERT_EQ(h.fake.rpc.PhysicalDriveCreate.requests().size(), 1u);
    const auto& req = h.fake.rpc.PhysicalDriveCreate.requests()[0];
    EXPECT_EQ(req.nvme_devs_size(), 3);
    EXPECT_EQ(req.restricted_size(), 0u);
    EXPECT_FALSE(req.door_bell_forward());
    EXPECT_EQ(r.code, 0);
}

// One refusal among successes gives exit 1001. stderr has a summary line, then one line per record
// in reply order. A refused record is named by its request name and shows the daemon's message.
TEST(CreatePhysicalDrive, PartialFailureIsReportedAndExitsWithPartialCode) {
    CmdHarness h;
    zqapi::PhysicalDriveCreateReply reply;
    *reply.add_pds() = Created("nqn.a", 0, "nqn.a");
    *reply.add_pds() = Refused("nqn.b", 6, "device nqn.b is already a PD");
    h.fake.rpc.PhysicalDriveCreate.Return(reply);
    CmdRun r = h.Run({"create", "pd", "nqn.a", "nqn.b"});
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err,
              "Create physical drive failed: Failed to create some PD(s)\n"
              "Create physical drive PD0 (nqn.a) successfully.\n"
              "Create physical drive nqn.b failed: device nqn.b is already a PD\n");
}

// The JSON Result lists every record with RequestedDevice, ErrorCode, ErrorMessage and PdId, but
// no GUID; stderr keeps only the summary line.
TEST(CreatePhysicalDrive, JsonCarriesEveryRecordWithoutGuidAndNothingElse) {
    CmdHarness h;
    zqapi::PhysicalDriveCreateReply reply;
    *reply.add_pds() = Created("nqn.a", 0, "nqn.a");
    *reply.add_pds() = Refused("nqn.b", 13, "injected <failure> & more");
    h.fake.rpc.PhysicalDriveCreate.Return(reply);
    CmdRun r = h.Run({"create", "pd", "nqn.a", "nqn.b", "--format", "json"});
    EXPECT_EQ(r.code, 1001);
    EXPECT_EQ(r.err, "Create physical drive failed: Failed to create some PD(s)\n");
    EXPECT_NE(r.out.find("\\u003cfailure\\u003e \\u0026 more"), std::string::npos) << r.out;
    auto doc = r.json();
    EXPECT_EQ(doc["ErrorCode"], 1001);
    EXPECT_EQ(doc["ErrorMessage"], "Failed to create some PD(s)");
    // Both sides are dumped from ordered JSON, so key order is part of the comparison.
    EXPECT_EQ(doc["Result"].dump(), nlohmann::ordered_json::parse(R"([
        {"RequestedDevice": "nqn.a", "ErrorCode": 0, "ErrorMessage": "", "PdId": 0},
        {"RequestedDevice": "nqn.b", "ErrorCode": 13, "ErrorMessage": "injected <failure> & more", "PdId": -1}
    ])")
                                        .dump());
}

// Status 4 from the daemon becomes exit 4, and Result is null because no records came back.
TEST(CreatePhysicalDrive, DaemonFailureIsPassedOnWithoutResult) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveCreate.Fail(4, "Deadline Exceeded");
    CmdRun r = h.Run({"create", "pd", "nqn.a", "--format", "json"});
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "Create physical drive failed: Deadline Exceeded\n");
    EXPECT_TRUE(r.json()["Result"].is_null());
}

TEST(CreatePhysicalDrive, HostRootIsNotAPatternButTheDeviceIs) {
    CmdHarness h;
    // A host root with pattern characters still names only itself.
    std::string root = h.host_root().string() + "/[x]";
    // The root path contains [x] and is used for this run only.
    h.env["ZORQA_HOST_ROOT"] = root;
    std::filesystem::create_directories(root + "/dev");
    // An empty file is enough for the device to count as present.
    std::ofstream(root + "/dev/nvme5n1") << "";
    h.fake.rpc.PhysicalDriveCreate.Return({});
    CmdRun r = h.Run({"create", "pd", "/dev/nvme5n[1]"});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_EQ(h.fake.rpc.PhysicalDriveCreate.requests().size(), 1u);
    // The request carries the pattern as typed, not the resolved file path.
    EXPECT_EQ(h.fake.rpc.PhysicalDriveCreate.requests()[0].nvme_devs(0), "/dev/nvme5n[1]");
}

// --size works (see above) but must not be listed; --dblfwd and --quiet must be. Help needs no
// dial.
TEST(CreatePhysicalDrive, HelpHidesTheSizeFlag) {
    CmdHarness h;
    CmdRun r = h.Run({"create", "pd", "--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("--dblfwd"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--quiet"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("--size"), std::string::npos) << r.out;
    EXPECT_EQ(h.dials, 0);
}

TEST(CreatePhysicalDrive, CompletesAvailablePathsNotYetTyped) {
    CmdHarness h;
    zqapi::NVMeDriveListPathReply paths;
    for (const char* p : {"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/nvme10n1"}) {
        paths.add_nvme_paths(p);
    }
    // Two identical replies, one per completion run.
    h.fake.rpc.NVMeDriveListPath.Return(paths);
    h.fake.rpc.NVMeDriveListPath.Return(paths);
    // The typed /dev/nvme1n1 is excluded, so of the paths starting /dev/nvme1 only /dev/nvme10n1
    // remains.
    CmdRun many = h.Run({"__complete", "create", "pd", "/dev/nvme1n1", "/dev/nvme1"});
    // Removing /dev/nvme1n1 moved the last path into its slot.
    EXPECT_EQ(many.out, "/dev/nvme10n1\n:4\n");
    // After three typed paths are dropped, /dev/nvme2n1 is the only candidate; this run ends with
    // :2 rather than :4.
    CmdRun last = h.Run({"__complete", "create", "pd", "/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme10n1", ""});
    EXPECT_EQ(last.out, "/dev/nvme2n1\n:2\n");
}

}  // namespace
}  // namespace subcmd_test
