// describe / edit / delete config in-process against the scripted fake daemon.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/subcmd/cmd_harness.h"

namespace subcmd_test {
namespace {

struct ErrCase {
    std::vector<std::string> args;
    std::string line;  // the result line
    int code;
};

// Every local failure: the result line, the code, the JSON envelope, no daemon contact.
TEST(ConfigCommands, LocalFailures) {
    // Each case fails before any daemon call. Argument errors give code 3. An unknown config name
    // gives 5 in describe and edit. A malformed GUID gives 9 in edit but 3 in delete. Names are
    // case-sensitive, so "LED" is rejected, and "conf" is accepted in place of "config".
    for (const ErrCase& c : {
             ErrCase{{"describe", "config"}, "Describe config failed: Requires at least 1 argument(s)", 3},
             ErrCase{{"describe", "conf", "foo"}, "Describe config failed: Unknown config: foo", 5},
             ErrCase{{"describe", "config", "LED"}, "Describe config failed: Unknown config: LED", 5},
             ErrCase{{"edit", "config"}, "Edit config failed: Requires at least 1 argument(s)", 3},
             ErrCase{{"edit", "config", "led", "x.yaml"}, "Edit config failed: Unknown config:  led", 5},
             ErrCase{{"edit", "config", "sed"}, "Edit config failed: Requires at least 2 argument(s)", 3},
             ErrCase{{"edit", "config", "sed", "file"}, "Edit config failed: Requires exactly 3 argument(s)", 3},
             ErrCase{
                 {"edit", "config", "sed", "file", "a", "b"}, "Edit config failed: Requires exactly 3 argument(s)", 3},
             ErrCase{
                 {"edit", "config", "sed", "nqn.x", "KEY"}, "Edit config failed: Requires exactly 2 argument(s)", 3},
             ErrCase{{"edit", "config", "sed", "NQN.x"}, "Edit config failed: Invalid GUID: NQN.x", 9},
             // Standard input is no terminal here: the key is never read from it.
             ErrCase{{"edit", "config", "sed", "nqn.x"}, "Edit config failed: Failed to read key", 3},
             ErrCase{{"edit", "config", "sed", "file", "/nonexistent/k.txt"},
                     "Edit config failed: open /nonexistent/k.txt: no such file or directory: /nonexistent/k.txt",
                     3},
             ErrCase{{"delete", "config"}, "Delete config failed: Requires at least 1 argument(s)", 3},
             ErrCase{{"delete", "config", "led", "extra"}, "Delete config failed: Requires exactly 1 argument(s)", 3},
             ErrCase{{"delete", "config", "sed"}, "Delete config failed: Requires exactly 2 argument(s)", 3},
             ErrCase{{"delete", "config", "sed", "a", "b"}, "Delete config failed: Requires exactly 2 argument(s)", 3},
             ErrCase{{"delete", "config", "sed", "wwn.1"}, "Delete config failed: Invalid GUID: wwn.1", 3},
             ErrCase{{"delete", "config", "foo"}, "Delete config failed: Config not found: foo", 3},
             // Standard input ends at once: no confirmation.
             ErrCase{{"delete", "config", "sed", "all"},
                     "Delete config failed: Input text does not match VZJRFPMIIYXNCMDS",
                     3},
         }) {
        // A fresh harness for each case, so the dial counter starts at zero and no reply is left
        // queued from an earlier case.
        CmdHarness h;
        std::vector<std::string> args = c.args;
        // Every case runs in JSON mode, so one run checks both the error line and the envelope's
        // ErrorCode.
        args.insert(args.end(), {"--format", "json"});
        CmdRun r = h.Run(args);
        // The delete-all question comes first on the error stream with json.
        const std::string question = "Do you really want to delete all SED key?\nRepeat VZJRFPMIIYXNCMDS to continue: ";
        // rfind at position 0 is a starts-with test. Only the delete-all case prints the question
        // first, and cutting it off puts that case's error line at the start like the others.
        std::string err = r.err.rfind(question, 0) == 0 ? r.err.substr(question.size()) : r.err;
        // Only the text up to the first newline is compared with the expected line.
        EXPECT_EQ(err.substr(0, err.find('\n')), c.line) << args[0] << " " << args.back();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.json()["ErrorCode"], c.code);
        // Zero dials shows the command rejected its input without opening a connection.
        EXPECT_EQ(h.dials, 0);
    }
}

// In JSON mode the question goes to standard error, so standard output keeps only the envelope. In
// plain mode it goes to standard output. Both runs share one harness, and neither queues a reply.
TEST(ConfigCommands, PromptsGoToStandardErrorWithJson) {
    CmdHarness h;
    CmdRun r = h.Run({"delete", "config", "sed", "all", "--format", "json"});
    EXPECT_EQ(r.err.find("Do you really want to delete all SED key?\nRepeat VZJRFPMIIYXNCMDS to continue: "), 0u)
        << r.err;
    // Standard input gives no answer, so the run still ends with code 3.
    EXPECT_EQ(r.json()["ErrorCode"], 3);
    CmdRun plain = h.Run({"delete", "config", "sed", "all"});
    EXPECT_EQ(plain.out, "Do you really want to delete all SED key?\nRepeat VZJRFPMIIYXNCMDS to continue: ");
}

TEST(ConfigCommands, DescribeSed) {
    struct Case {
        std::vector<std::string> guids;
        std::string out;
        std::string json;
    };
    // With no GUIDs the text reports 0 keys and the JSON result is an empty object with no guids
    // field. With two, the text lists them in the reply's order, indented by four spaces.
    for (const Case& c :
         {Case{{}, "Totally 0 SED keys.\n", "{}"}, Case{{"nqn.b", "naa.a"},
                                                        "Totally 2 SED keys.\nDevice GUIDs:\n    nqn.b\n    naa.a\n",
                                                        R"({"guids":["nqn.b","naa.a"]})"}}) {
        CmdHarness h;
        zqapi::ConfigDescribeReply reply;
        for (const auto& g : c.guids) {
            reply.mutable_sed_reply()->add_guids(g);
        }
        // Two replies are queued because each case runs the command twice, once as text and once
        // as JSON.
        h.fake.rpc.ConfigDescribe.Return(reply);
        h.fake.rpc.ConfigDescribe.Return(reply);
        CmdRun r = h.Run({"describe", "config", "sed"});
        EXPECT_EQ(r.err, "Describe config successfully.\n");
        EXPECT_EQ(r.out, c.out);
        // The extra "ignored" word after sed is accepted, and the JSON run still sends a request.
        CmdRun j = h.Run({"describe", "config", "sed", "ignored", "--format", "json"});
        EXPECT_EQ(j.json()["Result"].dump(), c.json);
        // The second request, from the JSON run, still names the SED type.
        ASSERT_EQ(h.fake.rpc.ConfigDescribe.requests().size(), 2u);
        EXPECT_EQ(h.fake.rpc.ConfigDescribe.requests()[1].type(), zqapi::CT_SED);
    }
}

TEST(ConfigCommands, DescribeLedWritesYamlAfterTheResultLine) {
    CmdHarness h;
    zqapi::ConfigDescribeReply reply;
    // The domain ends up in the top byte of the rendered address: (1 << 24) | 0x100 = 0x01000100,
    // as the YAML check below expects.
    reply.mutable_led_conf()->add_led_bdf(0x100);
    reply.mutable_led_conf()->add_led_domain(1);
    h.fake.rpc.ConfigDescribe.Return(reply);
    // The JSON run gets a reply with no led_conf. It converts like an empty configuration, so
    // LedBdf comes out null.
    h.fake.rpc.ConfigDescribe.Return(zqapi::ConfigDescribeReply());  // no led_conf at all
    CmdRun r = h.Run({"describe", "config", "led"});
    // In text mode the YAML goes to standard error after the result line, so standard output stays
    // empty.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("Describe config successfully.\nauto_import: false\n"), 0u) << r.err;
    // The address is quoted in YAML because unquoted it would read as a number.
    EXPECT_NE(r.err.find("led_bdf:\n  - \"0x01000100\"\n"), std::string::npos) << r.err;
    // The 21 characters are newline, "special_pattern:", a blank, "{}" and a newline: 1 + 16 + 1 +
    // 2 + 1 = 21. An empty special-pattern map still prints as {}.
    EXPECT_EQ(r.err.substr(r.err.size() - 21), "\nspecial_pattern: {}\n");
    CmdRun j = h.Run({"describe", "config", "led", "--format", "json"});
    EXPECT_EQ(j.err, "Describe config successfully.\n");
    EXPECT_TRUE(j.json()["Result"]["LedBdf"].is_null());
    EXPECT_EQ(h.fake.rpc.ConfigDescribe.requests()[0].type(), zqapi::CT_LED);
}

TEST(ConfigCommands, EditSedFileSendsEveryKeyAndShowsNone) {
    CmdHarness h;
    // The file mixes a CRLF ending, a blank line and a blank after the comma. The reader must skip
    // the blank line and trim the blank and CR, so exactly two keys arrive.
    h.Write("/keys.txt", "nqn.2023-06.a:1, SECRET-ONE\r\n\nnaa.5000c500a1b2c3d4,SECRET-TWO\n");
    h.fake.rpc.ConfigEdit.Return({});
    // The file lives under the harness's host root, so the command is given the full path there.
    const std::string path = h.host_root().string() + "/keys.txt";
    CmdRun r = h.Run({"edit", "config", "sed", "file", path});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "Edit config successfully.\n");
    // The key texts never reach standard output.
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(h.fake.rpc.ConfigEdit.requests().size(), 1u);
    const auto& req = h.fake.rpc.ConfigEdit.requests()[0];
    EXPECT_EQ(req.type(), zqapi::CT_SED);
    ASSERT_EQ(req.sed_conf().key_map_size(), 2);
    // Each GUID maps to a single range key at index 0 that holds the key text.
    EXPECT_EQ(req.sed_conf().key_map().at("nqn.2023-06.a:1").range_key().at(0), "SECRET-ONE");
    EXPECT_EQ(req.sed_conf().key_map().at("naa.5000c500a1b2c3d4").range_key().at(0), "SECRET-TWO");
}

TEST(ConfigCommands, DaemonFailuresPassThrough) {
    CmdHarness h;
    h.Write("/keys.txt", "");  // only empty lines: an empty payload is still sent
    // The daemon's status code and message pass through unchanged as the exit code and the failure
    // text.
    h.fake.rpc.ConfigEdit.Fail(9, "SED is not supported");
    CmdRun e = h.Run({"edit", "config", "sed", "file", h.host_root().string() + "/keys.txt"});
    EXPECT_EQ(e.err, "Edit config failed: SED is not supported\n");
    EXPECT_EQ(e.code, 9);
    EXPECT_EQ(h.fake.rpc.ConfigEdit.requests()[0].sed_conf().key_map_size(), 0);

    // The failure is queued on ConfigDelete for the next run; in JSON mode the daemon's message
    // lands in ErrorMessage.
    h.fake.rpc.ConfigDelete.Fail(5, "no key stored for nqn.x");
    CmdRun d = h.Run({"delete", "config", "sed", "nqn.x", "--format", "json"});
    EXPECT_EQ(d.code, 5);
    EXPECT_EQ(d.json()["ErrorMessage"], "no key stored for nqn.x");

    // A transport-style failure on describe is reported the same way, and nothing is printed on
    // standard output.
    h.fake.rpc.ConfigDescribe.Fail(14, "connection refused");
    CmdRun s = h.Run({"describe", "config", "sed"});
    EXPECT_EQ(s.err, "Describe config failed: connection refused\n");
    EXPECT_EQ(s.out, "");
}

TEST(ConfigCommands, DeleteSendsTheRequestForEachForm) {
    CmdHarness h;
    h.fake.rpc.ConfigDelete.Return({});
    h.fake.rpc.ConfigDelete.Return({});
    // Deleting led takes no further word and sends no SED part at all.
    EXPECT_EQ(h.Run({"delete", "config", "led"}).err, "Delete config successfully.\n");
    EXPECT_EQ(h.Run({"delete", "conf", "sed", "t10.ATA_X"}).code, 0);
    const auto& reqs = h.fake.rpc.ConfigDelete.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].type(), zqapi::CT_LED);
    EXPECT_FALSE(reqs[0].has_sed_req());
    EXPECT_EQ(reqs[1].type(), zqapi::CT_SED);
    // For a single GUID, both flags and range are sent as zero.
    EXPECT_EQ(reqs[1].sed_req().flags(), 0u);
    EXPECT_EQ(reqs[1].sed_req().guid(), "t10.ATA_X");
    EXPECT_EQ(reqs[1].sed_req().range(), 0u);
}

}  // namespace
}  // namespace subcmd_test
