/*
 * Runs `replace pd` through CmdHarness: a wrong argument count, a bad PD ID or an unknown device
 * prefix fails with exit status 3 before any client is dialled, an accepted device reaches
 * PhysicalDriveReplace exactly as typed, and the code of a daemon error becomes the exit status.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

// The accepted device prefixes, in the order the error message lists them.
const std::string k_prefix_list = "[/dev/nvme /dev/sd zorqa.blk: t10. naa. nqn. uuid. eui.]";

// 2147483648 is one past the largest 32-bit signed value, so it is reported as out of range rather
// than bad syntax.
TEST(ReplacePhysicalDrive, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    for (const Case& c :
         {Case{{"0"}, "Requires exactly 2 argument(s)"},
          Case{{"0", "/dev/nvme1", "x"}, "Requires exactly 2 argument(s)"},
          Case{{"x", "/dev/nvme1"},
               "Specified incorrect PD ID format: strconv.ParseInt: parsing \"x\": invalid syntax"},
          Case{{"2147483648", "/dev/nvme1"},
               "Specified incorrect PD ID format: strconv.ParseInt: parsing \"2147483648\": value out of range"},
          Case{{"0", "sdb"}, "Invalid prefix: sdb (Expects: " + k_prefix_list + ")"},
          Case{{"0", "\\\\?\\scsi#disk&ven_nvme"},
               "Invalid prefix: \\\\?\\scsi#disk&ven_nvme (Expects: " + k_prefix_list + ")"}}) {
        CmdHarness h;
        std::vector<std::string> args{"replace", "pd"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Replace physical drive failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(h.dials, 0);
    }
}

// "--" ends flag parsing so "-3" is taken as the PD ID and sent as a negative number instead of
// being read as a flag.
TEST(ReplacePhysicalDrive, SendsTheDeviceAsTyped) {
    for (const std::string dev :
         {"/dev/nvme1", "zorqa.blk:x", "t10.a", "naa.5", "nqn.b", "uuid.c", "eui.d", "/dev/sdq"}) {
        CmdHarness h;
        h.fake.rpc.PhysicalDriveReplace.Return({});
        CmdRun r = h.Run({"rep", "pd", "--format", "json", "--", "-3", dev});
        ASSERT_EQ(h.fake.rpc.PhysicalDriveReplace.requests().size(), 1u);
        EXPECT_EQ(h.fake.rpc.PhysicalDriveReplace.requests()[0].old_pd_id(), -3);
        EXPECT_EQ(h.fake.rpc.PhysicalDriveReplace.requests()[0].new_dev(), dev);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "Replace physical drive successfully.\n");
    }
}

TEST(ReplacePhysicalDrive, JsonHasNoResultAndFailuresPassThrough) {
    CmdHarness h;
    h.fake.rpc.PhysicalDriveReplace.Return({});
    CmdRun ok = h.Run({"replace", "pd", "0", "/dev/nvme1", "--format", "json"});
    // A successful replace prints the JSON envelope with a null Result.
    EXPECT_EQ(ok.out, "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": null\n}\n");
    // The failure's code 9 becomes the exit status, and its message follows the command's failure
    // prefix.
    h.fake.rpc.PhysicalDriveReplace.Fail(9, "PD0 is not in a drive group");
    CmdRun failed = h.Run({"replace", "pd", "0", "/dev/nvme1"});
    EXPECT_EQ(failed.code, 9);
    EXPECT_EQ(failed.err, "Replace physical drive failed: PD0 is not in a drive group\n");
    EXPECT_EQ(failed.out, "");
}

}  // namespace
}  // namespace subcmd_test
