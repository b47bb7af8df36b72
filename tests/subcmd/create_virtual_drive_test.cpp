/*
 * Drives the virtual-drive create subcommand and covers DG ID and size parsing, the
 * ExtendedVirtualDriveCreate request they produce, text and JSON output, daemon failure
 * passthrough and completion. Argument errors exit 3 without a dial. A size that comes to zero
 * bytes exits 14, and a daemon failure status becomes the exit code. Omitting the size sends
 * all_size instead of a byte count.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// Builds a reply with only the new VD ID; tests queue one per expected call.
zqapi::ExtendedVirtualDriveCreateReply Created(int32_t vd_id) {
    zqapi::ExtendedVirtualDriveCreateReply reply;
    reply.set_vd_id(vd_id);
    return reply;
}

// The DG ID must fit a signed 32-bit value, so 2147483648 (2^31) fails. 10xb names an unknown
// unit, and GB alone leaves an empty number. 0.0001 bytes comes to zero, so it fails like 0 and
// 0GB.
TEST(CreateVirtualDrive, ArgumentErrorsComeBeforeAnyDaemonCall) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        int code;
    };
    const std::string k_size = "Specified VD size in incorrect format: ";
    for (const Case& c : {
             Case{{}, "Requires at least 1 argument(s)", 3},
             Case{{"x"}, "Specified DG ID incorrect format: strconv.ParseInt: parsing \"x\": invalid syntax", 3},
             Case{{"2147483648", "1G"},
                  "Specified DG ID incorrect format: strconv.ParseInt: parsing \"2147483648\": value out of range",
                  3},
             Case{{"0", "10xb"}, k_size + "unhandled size name: xb", 3},
             Case{{"0", "GB"}, k_size + "strconv.ParseFloat: parsing \"\": invalid syntax", 3},
             // A unit typed apart from its number would make a VD of a few bytes.
             Case{{"0", "10", "GB"}, k_size + "10 GB", 3},
             Case{{"0", "10", "gib"}, k_size + "10 gib", 3},
             Case{{"0", "1.5", "T"}, k_size + "1.5 T", 3},
             Case{{"0", "10", "b"}, k_size + "10 b", 3},
             Case{{"0", "0"}, "Can not create zero size VD", 14},
             Case{{"0", "0.0001"}, "Can not create zero size VD", 14},
             Case{{"0", "0GB"}, "Can not create zero size VD", 14},
         }) {
        CmdHarness h;
        std::vector<std::string> args{"create", "vd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        // Only the first stderr line is compared for every row.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "Create virtual drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(h.dials, 0);
        // A zero-size failure must print the message line and nothing after it.
        if (c.code == 14) {
            EXPECT_EQ(r.err, "Create virtual drive failed: Can not create zero size VD\n") << "no usage for code 14";
        }
    }
}

// The size accepts decimal units (500GB = 500 × 10^9), binary units (10GiB = 10 × 2^30 =
// 10737418240), lowercase and a space inside one argument. 1,5T gives 15 × 10^12, so the comma is
// not a decimal point. When the size already has a unit, a third argument is ignored. -- lets -1
// through as the DG ID. A missing size sets all_size with size 0.
TEST(CreateVirtualDrive, RequestCarriesIDAndSize) {
    struct Case {
        std::vector<std::string> args;
        int32_t dg_id;
        uint64_t size;
        bool all_size;
        bool force_clean;
    };
    for (const Case& c : {
             Case{{"0"}, 0, 0, true, false},
             Case{{"0", "500GB"}, 0, 500000000000ULL, false, false},
             Case{{"1", "500 gb"}, 1, 500000000000ULL, false, false},
             Case{{"0", "0.5k"}, 0, 500, false, false},
             Case{{"3", "10GiB", "-f"}, 3, 10737418240ULL, false, true},
             Case{{"0", "1,5T"}, 0, 15000000000000ULL, false, false},
             Case{{"0", "100G", "extra"}, 0, 100000000000ULL, false, false},
             Case{{"0", "100G", "10"}, 0, 100000000000ULL, false, false},
             Case{{"--", "-1", "1G"}, -1, 1000000000ULL, false, false},
             Case{{"7", "--force-clean"}, 7, 0, true, true},
         }) {
        CmdHarness h;
        h.fake.rpc.ExtendedVirtualDriveCreate.Return(Created(1));
        std::vector<std::string> args{"create", "virtual_drive"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        ASSERT_EQ(h.fake.rpc.ExtendedVirtualDriveCreate.requests().size(), 1u);
        const auto& req = h.fake.rpc.ExtendedVirtualDriveCreate.requests()[0];
        EXPECT_EQ(req.dg_id(), c.dg_id) << c.args[0];
        EXPECT_EQ(req.size(), c.size) << c.args[0];
        EXPECT_EQ(req.all_size(), c.all_size) << c.args[0];
        EXPECT_EQ(req.force_clean(), c.force_clean) << c.args[0];
        // Name and description are always left empty by this command.
        EXPECT_EQ(req.name(), "");
        EXPECT_EQ(req.description(), "");
    }
}

TEST(CreateVirtualDrive, SuccessNamesGroupAndDrive) {
    CmdHarness h;
    h.fake.rpc.ExtendedVirtualDriveCreate.Return(Created(1));
    h.fake.rpc.ExtendedVirtualDriveCreate.Return(Created(4));
    CmdRun table = h.Run({"create", "vd", "0"});
    EXPECT_EQ(table.out, "");
    // stderr names the group from the argument and the drive from the reply, as DG0/VD1.
    EXPECT_EQ(table.err, "Create virtual drive successfully.\nCreate virtual drive DG0/VD1 successfully.\n");

    CmdRun json = h.Run({"create", "vd", "2", "1G", "--format", "json"});
    EXPECT_EQ(json.err, "Create virtual drive successfully.\n");
    // The compact dump fixes both key order and content; DgId 2 comes from the argument and VdId 4
    // from the second queued reply.
    EXPECT_EQ(json.json().dump(), R"({"ErrorCode":0,"ErrorMessage":"","Result":{"DgId":2,"VdId":4}})");
}

TEST(CreateVirtualDrive, DaemonStatusIsPassedOn) {
    CmdHarness h;
    // The daemon's status 5 becomes exit 5 and leaves Result null.
    h.fake.rpc.ExtendedVirtualDriveCreate.Fail(5, "DG3 does not exist");
    CmdRun r = h.Run({"create", "vd", "3", "--format", "json"});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "Create virtual drive failed: DG3 does not exist\n");
    EXPECT_TRUE(r.json()["Result"].is_null());
}

TEST(CreateVirtualDrive, CompletionOffersGroupsThenFreeText) {
    CmdHarness h;
    zqapi::DriveGroupListIDReply dgs;
    for (uint32_t id : {0u, 1u, 3u}) {
        dgs.add_dg_ids(id);
    }
    h.fake.rpc.DriveGroupListID.Return(dgs);
    // Two replies, one for each of the first two completion runs.
    h.fake.rpc.DriveGroupListID.Return(dgs);
    EXPECT_EQ(h.Run({"__complete", "create", "vd", ""}).out, "0\n1\n3\n:4\n");
    // Typing 3 narrows the offered IDs by prefix.
    EXPECT_EQ(h.Run({"__complete", "create", "vd", "3"}).out, "3\n:4\n");
    // In the size position no candidates are offered, so the output is an empty line and the
    // trailing :4.
    EXPECT_EQ(h.Run({"__complete", "create", "vd", "0", ""}).out, "\n:4\n");
}

}  // namespace
}  // namespace subcmd_test
