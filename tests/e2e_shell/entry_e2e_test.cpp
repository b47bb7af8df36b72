// The process entry from the outside: the first-argument check, verb help, global
// flags, flag errors and the completion command's refusals. None of these reach a
// daemon, so no daemon runs and no dial is waited for.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e_shell/shell_util.h"

namespace e2e {
namespace {

constexpr const char* k_welcome =
    "Welcome to OrvexRAID Management Tool\n"
    "Example of creating a RAID5 virtual drive from 3 NVMe drive:\n"
    "\n"
    "  # Create physical drives from each NVMe drive:\n"
    "    zorqactl icreate pd\n"
    "\n"
    "  # Create a RAID5 drive group:\n"
    "    zorqactl create dg RAID5 0-2\n"
    "\n"
    "  # Create virtual drive on drive group:\n"
    "    zorqactl create vd 0\n"
    "\n"
    "  # List virtual drive information to find the corresponding device path:\n"
    "    zorqactl list vd\n";

// Texts the binary prints about itself, read once: the expectations below name
// them by placeholder so a row states which text it wants, not a copy of it.
struct HelpTexts {
    std::string root_help;  // `verorize`
    std::string list_help;  // `verorize list --help`
    std::string list_pd_help;
    std::string completion_help;

    std::string Expand(const std::string& want) const {
        if (want == "<root help>") {
            return root_help;
        }
        if (want == "<root usage>") {
            return UsageSection(root_help);
        }
        if (want == "<list help>") {
            return list_help;
        }
        return want;
    }
    // A syntax error: the result line, then the usage of the command that ran.
    std::string ExpandErr(const std::string& want) const {
        if (want.size() > 15 && want.compare(want.size() - 15, 15, "<list pd usage>") == 0) {
            return want.substr(0, want.size() - 15) + UsageSection(list_pd_help);
        }
        if (want.size() > 18 && want.compare(want.size() - 18, 18, "<completion usage>") == 0) {
            return want.substr(0, want.size() - 18) + UsageSection(completion_help);
        }
        if (want.size() > 12 && want.compare(want.size() - 12, 12, "<list usage>") == 0) {
            return want.substr(0, want.size() - 12) + UsageSection(list_help);
        }
        return Expand(want);
    }
};

class EntryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_sandbox = new Sandbox();
        s_texts = new HelpTexts();
        s_texts->root_help = RunVerorize(*s_sandbox, {}).out;
        s_texts->list_help = RunVerorize(*s_sandbox, {"list", "--help"}).out;
        s_texts->list_pd_help = RunVerorize(*s_sandbox, {"list", "pd", "--help"}).out;
        s_texts->completion_help = RunVerorize(*s_sandbox, {"completion", "--help"}).out;
    }
    static void TearDownTestSuite() {
        delete s_texts;
        delete s_sandbox;
    }
    static Sandbox* s_sandbox;
    static HelpTexts* s_texts;
};
Sandbox* EntryTest::s_sandbox = nullptr;
HelpTexts* EntryTest::s_texts = nullptr;

// The texts used as placeholders are themselves right: the root help is the welcome
// text, a blank line and the usage, and names the global flags.
TEST_F(EntryTest, HelpTextsHaveTheirFixedParts) {
    const std::string& root = s_texts->root_help;
    EXPECT_EQ(root.substr(0, std::string(k_welcome).size() + 1), std::string(k_welcome) + "\n");
    EXPECT_EQ(UsageSection(root).rfind("Usage:\n  verorize [flags]\n  verorize [command]\n", 0), 0u) << root;
    for (const char* flag : {"--daemon-port int32", "ZORQA Daemon Port (default 39214)", "--format string",
                             "output format <default|json> (default \"default\")", "--verbosity", "output verbosity"}) {
        EXPECT_NE(root.find(flag), std::string::npos) << flag;
    }

    const std::string& list = s_texts->list_help;
    EXPECT_EQ(list.rfind("List RAID components.\n", 0), 0u) << list;
    EXPECT_NE(list.find("\n  physical_drive "), std::string::npos) << list;
    EXPECT_NE(list.find("    zorqactl list physical_drive\n"), std::string::npos) << list;
    EXPECT_NE(s_texts->list_pd_help.find("Usage:\n  verorize list physical_drive"), std::string::npos)
        << s_texts->list_pd_help;
}

// Every registered verb is offered (a verb shows only once it has a noun), the
// hidden `test` never; list offers all five nouns.
// A verb is listed once it has a noun to run; the hidden test command never is.
TEST_F(EntryTest, HelpListsTheRunnableTree) {
    const std::string& root = s_texts->root_help;
    for (const char* line :
         {"  completion ", "  create ", "  delete ", "  describe ", "  edit ", "  list ", "  replace ", "  version "}) {
        EXPECT_NE(root.find(std::string("\n") + line), std::string::npos) << "verb missing from help: " << line;
    }
    EXPECT_EQ(root.find("\n  test "), std::string::npos) << "the hidden test command is listed";
    for (const char* noun : {"nvme_drive", "physical_drive"}) {
        EXPECT_NE(s_texts->list_help.find(std::string("\n  ") + noun + " "), std::string::npos) << noun;
    }
}

struct EntryCase {
    std::vector<std::string> args;
    std::string out;  // exact, or a placeholder of HelpTexts
    std::string err;  // exact, or a placeholder, or a line followed by a usage placeholder
    int status;
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << "verorize";
    for (const auto& a : c.args) {
        *os << ' ' << a;
    }
}

class EntryTable : public EntryTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTable, OutputAndExitStatus) {
    const EntryCase& c = GetParam();
    ProcResult r = RunVerorize(*s_sandbox, c.args);
    EXPECT_EQ(r.out, s_texts->Expand(c.out));
    EXPECT_EQ(r.err, s_texts->ExpandErr(c.err));
    EXPECT_EQ(r.status, c.status);
}

const std::string k_pd_failed = "List physical drive failed: ";
const std::string k_bad_port = "Invalid ZORQA daemon port\n";

INSTANTIATE_TEST_SUITE_P(
    FirstArgument, EntryTable,
    ::testing::Values(
        // An unknown first word is an invalid argument: exit 3, not a silent success.
        EntryCase{{"foo"}, "Unknown command foo\n", "<root usage>", 3},
        EntryCase{{"foo", "list", "pd"}, "Unknown command foo\n", "<root usage>", 3},
        EntryCase{{"LIST", "pd"}, "Unknown command LIST\n", "<root usage>", 3},
        EntryCase{{"help"}, "Unknown command help\n", "<root usage>", 3},
        EntryCase{{"help", "list"}, "Unknown command help\n", "<root usage>", 3},
        // A global flag before the verb is the first argument.
        EntryCase{{"--format", "json", "list", "pd"}, "Unknown command --format\n", "<root usage>", 3},
        EntryCase{{"--help"}, "Unknown command --help\n", "<root usage>", 3},
        EntryCase{{""}, "Unknown command \n", "<root usage>", 3}, EntryCase{{}, "<root help>", "", 0}));

INSTANTIATE_TEST_SUITE_P(VerbHelp, EntryTable,
                         ::testing::Values(EntryCase{{"list"}, "<list help>", "", 0},
                                           EntryCase{{"ls"}, "<list help>", "", 0},
                                           EntryCase{{"l"}, "<list help>", "", 0},
                                           EntryCase{{"list", "-h"}, "<list help>", "", 0},
                                           EntryCase{{"list", "--format", "json"}, "<list help>", "", 0}));

// A word after the verb that is no noun of it is an invalid argument, never a
// success a script could mistake for the command having run.
INSTANTIATE_TEST_SUITE_P(
    UnknownNoun, EntryTable,
    ::testing::Values(EntryCase{{"list", "foo"}, "", "Unknown command foo\n<list usage>", 3},
                      // Nouns are matched case-sensitively.
                      EntryCase{{"list", "PD"}, "", "Unknown command PD\n<list usage>", 3},
                      EntryCase{{"ls", "--format", "json", "pdx", "3"}, "", "Unknown command pdx\n<list usage>", 3},
                      EntryCase{{"l", "pdx", "--help"}, "", "Unknown command pdx\n<list usage>", 3}));

INSTANTIATE_TEST_SUITE_P(
    DaemonPort, EntryTable,
    ::testing::Values(EntryCase{{"version", "--daemon-port", "0"}, "", "Verorize version failed: " + k_bad_port, 1},
                      EntryCase{{"version", "--daemon-port=65536"}, "", "Verorize version failed: " + k_bad_port, 1},
                      EntryCase{{"list", "pd", "--daemon-port", "0"}, "", k_pd_failed + k_bad_port, 1},
                      EntryCase{{"list", "pd", "--daemon-port", "-1"}, "", k_pd_failed + k_bad_port, 1},
                      EntryCase{{"list", "pd", "--daemon-port", "65536"}, "", k_pd_failed + k_bad_port, 1},
                      EntryCase{{"test", "--daemon-port", "-2147483648"}, "", "Verorize test failed: " + k_bad_port, 1},
                      // The port failure is a bare result line: no JSON document even in JSON format.
                      EntryCase{
                          {"list", "pd", "--format", "json", "--daemon-port", "0"}, "", k_pd_failed + k_bad_port, 1},
                      // The port is checked before the daemon and before the format.
                      EntryCase{{"describe", "pd", "--format", "xml", "--daemon-port", "70000"},
                                "",
                                "Describe physical drive failed: " + k_bad_port,
                                1}));

INSTANTIATE_TEST_SUITE_P(
    FlagErrors, EntryTable,
    ::testing::Values(
        // An inherited integer flag keeps the parser's whole explanation ...
        EntryCase{{"list", "pd", "--daemon-port", "abc"},
                  "",
                  k_pd_failed +
                      "invalid argument \"abc\" for \"--daemon-port\" flag: strconv.ParseInt: parsing \"abc\": "
                      "invalid syntax\n<list pd usage>",
                  3},
        EntryCase{{"list", "pd", "--daemon-port", "99999999999"},
                  "",
                  k_pd_failed +
                      "invalid argument \"99999999999\" for \"--daemon-port\" flag: strconv.ParseInt: parsing "
                      "\"99999999999\": value out of range\n<list pd usage>",
                  3},
        // ... the command's own integer flag only its first clause.
        EntryCase{{"list", "pd", "--dg-id", "x"},
                  "",
                  k_pd_failed + "invalid argument \"x\" for \"-d, --dg-id\" flag\n<list pd usage>",
                  3},
        EntryCase{{"list", "pd", "-n", "1.5"},
                  "",
                  k_pd_failed + "invalid argument \"1.5\" for \"-n, --numa-node\" flag\n<list pd usage>",
                  3},
        EntryCase{{"list", "pd", "--nope"}, "", k_pd_failed + "unknown flag: --nope\n<list pd usage>", 3},
        EntryCase{{"list", "pd", "--format"}, "", k_pd_failed + "flag needs an argument: --format\n<list pd usage>", 3},
        // The flag error is printed in the format already parsed: JSON with code 2.
        EntryCase{{"list", "pd", "--format", "json", "--dg-id", "x"},
                  FailureJson(2, "invalid argument \"x\" for \"-d, --dg-id\" flag"),
                  k_pd_failed + "invalid argument \"x\" for \"-d, --dg-id\" flag\n<list pd usage>",
                  3},
        EntryCase{{"list", "pd", "--format=json", "--nope"},
                  FailureJson(2, "unknown flag: --nope"),
                  k_pd_failed + "unknown flag: --nope\n<list pd usage>",
                  3}));

INSTANTIATE_TEST_SUITE_P(Completion, EntryTable,
                         ::testing::Values(EntryCase{{"completion"}, "", "", 2},
                                           EntryCase{{"completion", "tcsh"}, "", "", 2},
                                           EntryCase{{"completion", "Bash"}, "", "", 2},
                                           EntryCase{{"completion", "bash", "zsh"}, "", "", 2},
                                           EntryCase{{"completion", "--format", "json"}, "", "", 2}));

// The completion command prints its script and nothing else, in any format and
// with the highest valid port; the pre-run still rejects an invalid port.
TEST_F(EntryTest, CompletionPrintsOnlyTheScript) {
    for (const char* shell : {"bash", "zsh", "fish"}) {
        SCOPED_TRACE(shell);
        ProcResult plain = RunVerorize(*s_sandbox, {"completion", shell});
        EXPECT_EQ(plain.status, 0);
        EXPECT_EQ(plain.err, "");
        EXPECT_NE(plain.out.find("verorize"), std::string::npos);
        EXPECT_GT(plain.out.size(), 1000u);

        ProcResult json = RunVerorize(*s_sandbox, {"completion", shell, "--format", "json", "--daemon-port", "65535"});
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.out, plain.out);
    }
    ProcResult bad = RunVerorize(*s_sandbox, {"completion", "bash", "--daemon-port", "65536"});
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Verorize completion failed: " + k_bad_port);
    EXPECT_EQ(bad.status, 1);
}

// Help after a noun or verb is printed and nothing runs, in whatever place the flag stands.
TEST_F(EntryTest, HelpFlagPrintsHelpAndRunsNothing) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"list", "pd", "--help"}, {"list", "pd", "-h"}, {"ls", "physical_drive", "-h", "--daemon-port", "0"}}) {
        ProcResult r = RunVerorize(*s_sandbox, args);
        EXPECT_EQ(r.out, s_texts->list_pd_help) << args[2];
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

}  // namespace
}  // namespace e2e
