// Man-page rendering: the roff escapes every text passes through, and the pages
// built from a command tree and from the daemon's option help.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/cli/command.h"
#include "packaging/docgen/manpage.h"
#include "packaging/docgen/roff.h"

namespace {

// RoffLine escapes each '-' as \- and each backslash as \e. A '.' or '\'' gets \& only in the
// first column, where groff would take it as a request. Characters past ASCII become \[uXXXX] with
// at least four uppercase hex digits.
TEST(Roff, LineEscapes) {
    struct Case {
        std::string in;
        std::string want;
    };
    const Case cases[] = {
        {"plain text", "plain text"},
        {"--daemon-port", "\\-\\-daemon\\-port"},
        {"C:\\Program Files", "C:\\eProgram Files"},
        {".TH not a request", "\\&.TH not a request"},
        {"'quote first", "\\&'quote first"},
        {"mid.dot 'quote", "mid.dot 'quote"},
        {"OrvexRAID\u2122", "OrvexRAID\\[u2122]"},
        {"caf\u00e9", "caf\\[u00E9]"},
        {"\U0001F600", "\\[u1F600]"},
        // Bytes that are not UTF-8 never reach groff as they are.
        {"a\xff"
         "b",
         "a\\[uFFFD]b"},
        {"\xe2\x84"
         "x",
         "\\[uFFFD]\\[uFFFD]x"},
        {"\xe2\x84", "\\[uFFFD]\\[uFFFD]"},
    };
    // Each byte that does not decode as UTF-8 becomes its own U+FFFD. A truncated three-byte
    // sequence therefore gives two replacements, whether or not text follows it.
    for (const Case& c : cases) {
        EXPECT_EQ(docgen::RoffLine(c.in), c.want) << c.in;
    }
}

TEST(Roff, LiteralAndParagraphBlocks) {
    // Empty or blank-only input gives no block at all. Otherwise the text is wrapped in .nf/.fi
    // with its indentation kept, an inner blank line becomes .sp and trailing blank lines are
    // dropped.
    EXPECT_EQ(docgen::RoffLiteral(""), "");
    EXPECT_EQ(docgen::RoffLiteral("\n  \n"), "");
    // Only a control character in the first column starts a request.
    EXPECT_EQ(docgen::RoffLiteral("a\n\n  .b -c\n.d\n\n"), ".nf\na\n.sp\n  .b \\-c\n\\&.d\n.fi\n");
    // RoffParagraphs drops outer blank lines and each line's leading spaces, and turns a run of
    // blank lines into a single .PP.
    EXPECT_EQ(docgen::RoffParagraphs("\n  first\nline\n\n\nsecond\n\n"), "first\nline\n.PP\nsecond\n");
}

// The tree is a root with persistent flags, one verb, and under it a runnable noun plus a hidden
// command. That lets one page check headings, aliases, flag forms, examples, hidden items and the
// fixed sections.
TEST(ManPage, VerorizePageFollowsTheTree) {
    bool verbose = false;
    bool quiet = false;
    bool secret = false;
    int32_t id = 0;
    std::string format;
    std::vector<std::string> list;
    cli::Command root;
    root.use = "verorize";
    root.long_desc = "Welcome\n  # indented\n";
    root.persistent_flags().add_bool(verbose, "verbosity", "", false, "output verbosity");
    root.persistent_flags().add_string(format, "format", "", "default", "output format <default|json>");

    auto verb = std::make_unique<cli::Command>();
    verb->use = "list";
    verb->short_desc = "List things";
    auto noun = std::make_unique<cli::Command>();
    noun->use = "physical_drive";
    noun->aliases = {"pd", "pds"};
    noun->short_desc = "List physical drives";
    noun->example = "  verorize list pd --free";
    noun->run = [](cli::Command&, const std::vector<std::string>&) { return zqoutput::Status(); };
    noun->flags().add_bool(quiet, "quiet", "q", false, "Disable printing of dots");
    // This flag differs from the other bool flag only by the trailing true, and the page is
    // expected to contain no trace of it.
    noun->flags().add_bool(secret, "secret", "", false, "never shown", true);
    noun->flags().add_int32(id, "dg-id", "d", 5, "drive group");
    noun->flags().add_string_list(list, "only", "", {}, "only these");
    auto hidden = std::make_unique<cli::Command>();
    hidden->use = "internal_thing";
    hidden->hidden = true;
    hidden->run = noun->run;
    verb->add_command(std::move(noun));
    verb->add_command(std::move(hidden));
    root.add_command(std::move(verb));

    // page.rfind(x, 0) == 0 is a starts-with test. The title is the upper-cased command name, and
    // the '-' in the version text is escaped like any other.
    std::string page = docgen::VerorizeManPage(root, "OrvexRAID 1.2.3-4");
    auto has = [&](const std::string& text) { return page.find(text) != std::string::npos; };
    EXPECT_EQ(page.rfind(".TH VERORIZE 1 \"\" \"OrvexRAID 1.2.3\\-4\" \"OrvexRAID Manual\"\n", 0), 0u);
    EXPECT_TRUE(has(".nf\nWelcome\n  # indented\n.fi\n"));
    // Flags that take a value show their type in italics and the default in parentheses. Bool
    // flags show neither, and an empty string list shows no default.
    EXPECT_TRUE(has(".TP\n\\fB\\-\\-format\\fR \\fIstring\\fR\noutput format <default|json> (default \"default\")\n"));
    EXPECT_TRUE(has(".TP\n\\fB\\-\\-verbosity\\fR\noutput verbosity\n"));
    // Each subcommand gets a .SS heading with its full command path in bold, and its short
    // description in a literal block.
    EXPECT_TRUE(has(".SS\n\\fBverorize list\\fR\n.nf\nList things\n.fi\n"));
    EXPECT_TRUE(has(".SS\n\\fBverorize list physical_drive\\fR\n"));
    EXPECT_TRUE(has("Aliases: pd, pds\n"));
    EXPECT_TRUE(has(".TP\n\\fB\\-q\\fR, \\fB\\-\\-quiet\\fR\nDisable printing of dots\n"));
    EXPECT_TRUE(has(".TP\n\\fB\\-d\\fR, \\fB\\-\\-dg\\-id\\fR \\fIint32\\fR\ndrive group (default 5)\n"));
    EXPECT_TRUE(has(".TP\n\\fB\\-\\-only\\fR \\fIstringSlice\\fR\nonly these\n"));
    EXPECT_TRUE(has("Example:\n.RS\n.nf\n  verorize list pd \\-\\-free\n.fi\n.RE\n"));
    EXPECT_FALSE(has("secret"));
    EXPECT_FALSE(has("internal_thing"));
    // These sections and entries are expected whatever the command tree holds.
    for (const char* section : {".SH EXIT STATUS\n", ".SH ENVIRONMENT\n", ".B ProgramFiles\n", ".B ZORQA_HOST_ROOT\n",
                                ".B 1001\n", ".BR zorqa_server (1)\n"}) {
        EXPECT_TRUE(has(section)) << section;
    }
    // The global flags are listed once, not under every command.
    EXPECT_EQ(page.find("output verbosity"), page.rfind("output verbosity"));
}

TEST(ManPage, ZorqaServerPageFromItsHelp) {
    const std::string help =
        "Usage: zorqa_server [options]\n"
        "Stand-in daemon: serves on the\n"
        "loopback addresses.\n"
        "\n"
        "Options:\n"
        "  -v, --version                  print the version text and exit\n"
        "  --port N                       TCP port (default 39214)\n"
        "  --fail-id METHOD:ID[=CODE]\n"
        "                                 make ID fail\n"
        "                                 repeatable\n"
        "\n"
        "Environment:\n"
        "  ProgramFiles      product directory\n"
        "  ZORQA_HOST_ROOT   drives under\n"
        "                    this root\n";
    std::string page = docgen::ZorqaServerManPage(help, "OrvexRAID 1.0.0-1");
    auto has = [&](const std::string& text) { return page.find(text) != std::string::npos; };
    EXPECT_EQ(page.rfind(".TH ZORQA_SERVER 1 ", 0), 0u);
    EXPECT_TRUE(has(".SH SYNOPSIS\nzorqa_server [options]\n"));
    EXPECT_TRUE(has(".SH DESCRIPTION\nStand\\-in daemon: serves on the\nloopback addresses.\n"));
    EXPECT_TRUE(has(".TP\n.B \\-v, \\-\\-version\nprint the version text and exit\n"));
    EXPECT_TRUE(has(".TP\n.B \\-\\-port N\nTCP port (default 39214)\n"));
    // The option's description starts on the next lines here, and its two continuation lines are
    // joined into one sentence.
    EXPECT_TRUE(has(".TP\n.B \\-\\-fail\\-id METHOD:ID[=CODE]\nmake ID fail repeatable\n"));
    EXPECT_TRUE(has(".TP\n.B ProgramFiles\nproduct directory\n"));
    EXPECT_TRUE(has(".TP\n.B ZORQA_HOST_ROOT\ndrives under this root\n"));
    EXPECT_TRUE(has(".BR verorize (1)\n"));
}

}  // namespace
