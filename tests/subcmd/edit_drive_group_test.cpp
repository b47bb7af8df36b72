/*
 * Tests edit dg through CmdHarness. Bad argument counts, IDs, attributes and values fail with code
 * 3 before any dial. Accepted commands send the DG ID, attribute and value exactly as typed, and
 * JSON output is the envelope with a null Result. Help text and shell completion are covered too,
 * with completion fed by queued DriveGroupListID replies.
 */
#include <gtest/gtest.h>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

TEST(EditDriveGroup, ArgumentErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // This is the attribute order that every unknown-attribute message lists.
    const std::string attrs = "[rebuild_speed locating rescue_mode marker]";
    // Values are matched case-sensitively, so HIGH is refused. 4294967296 is 2^32 and overflows
    // the ID parser.
    for (const Case& c :
         {Case{{"0", "rebuild_speed"}, "Requires exactly 3 argument(s)"},
          Case{{"0", "rebuild_speed", "high", "extra"}, "Requires exactly 3 argument(s)"},
          Case{{"zero", "rebuild_speed", "high"},
               "Specified DG ID incorrect format: strconv.ParseInt: parsing \"zero\": invalid syntax"},
          Case{{"4294967296", "locating", "start"},
               "Specified DG ID incorrect format: strconv.ParseInt: parsing \"4294967296\": value out of range"},
          Case{{"0", "colour", "red"}, "Unknown attribute: colour (Expects: " + attrs + ")"},
          Case{{"0", "rebuild_speed", "HIGH"}, "Invalid rebuild_speed value: HIGH (Expects: [low normal high])"},
          Case{{"0", "locating", "on"}, "Invalid locating value: on (Expects: [start stop])"},
          Case{{"0", "rescue_mode", "off"}, "Invalid rescue_mode value: off (Expects: [on])"},
          Case{{"0", "marker", "online"}, "Invalid marker value: online (Expects: [forced_online])"}}) {
        CmdHarness h;
        std::vector<std::string> args{"edit", "dg", "--format", "json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.err, "Edit drive group failed: " + c.message + "\n");
        EXPECT_EQ(r.code, 3);
        EXPECT_EQ(r.json()["ErrorCode"], 3);
        EXPECT_EQ(h.dials, 0);
    }
}

TEST(EditDriveGroup, SendsTheDGAsGivenAndTheAttributeAsTyped) {
    struct Case {
        std::vector<std::string> args;
        int32_t dg;
    };
    // No range check and no MD special case: 7 and -1 go to the daemon unchanged.
    for (const Case& c : {Case{{"0", "rebuild_speed", "high"}, 0}, Case{{"7", "locating", "start"}, 7},
                          Case{{"--", "-1", "rescue_mode", "on"}, -1}, Case{{"3", "marker", "forced_online"}, 3}}) {
        CmdHarness h;
        h.fake.rpc.DriveGroupEdit.Return({});
        std::vector<std::string> args{"edit", "drive_group"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CmdRun r = h.Run(args);
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.err, "Edit drive group successfully.\n");
        EXPECT_EQ(r.out, "");
        ASSERT_EQ(h.fake.rpc.DriveGroupEdit.requests().size(), 1u);
        const auto& req = h.fake.rpc.DriveGroupEdit.requests()[0];
        EXPECT_EQ(req.dg_id(), c.dg);
        // The attribute is the second-to-last argument and the value is the last, whatever comes
        // before them.
        EXPECT_EQ(req.attr(), c.args[c.args.size() - 2]);
        EXPECT_EQ(req.val(), c.args.back());
    }
}

TEST(EditDriveGroup, ResultIsTheEnvelopeAlone) {
    CmdHarness h;
    h.fake.rpc.DriveGroupEdit.Return({});
    // The queued success and failure are consumed by the two runs below, in that order.
    h.fake.rpc.DriveGroupEdit.Fail(5, "DG2 does not exist");
    CmdRun ok = h.Run({"edit", "dg", "0", "locating", "stop", "--format", "json"});
    // A successful JSON run prints only the envelope, with four-space indentation and Result null.
    EXPECT_EQ(ok.out, "{\n    \"ErrorCode\": 0,\n    \"ErrorMessage\": \"\",\n    \"Result\": null\n}\n");
    CmdRun failed = h.Run({"edit", "dg", "2", "locating", "stop"});
    EXPECT_EQ(failed.code, 5);
    EXPECT_EQ(failed.err, "Edit drive group failed: DG2 does not exist\n");
    EXPECT_EQ(failed.out, "");
}

TEST(EditDriveGroup, HelpListsTheAttributes) {
    CmdHarness h;
    CmdRun r = h.Run({"edit", "dg", "--help"});
    EXPECT_NE(r.out.find("  # Adjust DG0 rebuild speed to high\n    zorqactl edit dg 0 rebuild_speed high\n"),
              std::string::npos)
        << r.out;
    for (const std::string word : {"rebuild_speed", "forced_online", "rescue_mode", "normal"}) {
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    }
}

TEST(EditDriveGroup, Completion) {
    CmdHarness h;
    zqapi::DriveGroupListIDReply dgs;
    for (uint32_t id : {0u, 1u, 3u}) {
        dgs.add_dg_ids(id);
    }
    h.fake.rpc.DriveGroupListID.Return(dgs);
    h.fake.rpc.DriveGroupListID.Return(dgs);
    // Each completion list ends with the :4 directive line. The two DG-ID completions consume one
    // queued reply each, and a typed prefix filters the IDs.
    EXPECT_EQ(h.Run({"__complete", "edit", "dg", ""}).out, "0\n1\n3\n:4\n");
    EXPECT_EQ(h.Run({"__complete", "edit", "dg", "3"}).out, "3\n:4\n");
    // Attribute names and their values complete from fixed lists without any reply being queued.
    EXPECT_EQ(h.Run({"__complete", "edit", "dg", "0", ""}).out, "rebuild_speed\nlocating\nrescue_mode\nmarker\n:4\n");
    EXPECT_EQ(h.Run({"__complete", "edit", "dg", "0", "rebuild_speed", ""}).out, "low\nnormal\nhigh\n:4\n");
}

}  // namespace
}  // namespace subcmd_test
