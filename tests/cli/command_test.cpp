/*
 * Drives cli::Execute over the demo verb-noun tree and checks what it reports: the resolved
 * command, the returned status, the text on the output and error streams, and the steps the tree's
 * hooks recorded in DemoState::trace. Most cases build a fresh Session, so flag variables and
 * traces start clean. Resolve tests cover noun lookup, verb help and the unknown-word hook.
 * Execute tests cover step order and each error path. Tree and Help tests inspect child lookup,
 * lazily built children and the exact help layout.
 */
#include "internal/cli/command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/cli/demo_tree.h"

namespace {

using clitest::DemoState;
using zqoutput::Status;

// One demo tree together with its state and in-memory streams. The tree's hooks hold references
// into state, so state must be declared before root: members initialize in declaration order, and
// root is built from state.
struct Session {
    DemoState state;
    std::unique_ptr<cli::Command> root = clitest::BuildDemoTree(state);
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    // Starts with a null ran, so ran() dereferences null until exec has filled result.
    cli::ExecuteResult result{nullptr, {}};

    // Each call overwrites result but never clears the streams, so repeated calls on one Session
    // append to out and err.
    Session& exec(const std::vector<std::string>& args) {
        cli::IO io{in, out, err};
        result = cli::Execute(*root, args, io);
        return *this;
    }
    std::string ran() const { return result.ran->command_path(); }
    // Returns empty text when no hook has run, so comparisons need no size check first.
    std::string last_trace() const { return state.trace.empty() ? "" : state.trace.back(); }
};

TEST(Resolve, NounByNameOrAliasWithFlagsAnywhere) {
    struct Case {
        std::vector<std::string> args;
        std::string want_run;
    };
    // Each want_run is the tracer's line: the step, the command path, then the positional
    // arguments comma-joined in brackets. For list -fq pd x, -fq splits into the bool flags -f and
    // -q, pd resolves the noun and [x] is left. After --, -y is taken as an argument, not a flag.
    const Case cases[] = {
        {{"list", "physical_drive"}, "run clidemo list physical_drive []"},
        {{"ls", "pd"}, "run clidemo list physical_drive []"},
        {{"l", "pd"}, "run clidemo list physical_drive []"},
        {{"list", "pd", "7", "8"}, "run clidemo list physical_drive [7,8]"},
        {{"list", "--free", "pd"}, "run clidemo list physical_drive []"},
        {{"list", "-fq", "pd", "x"}, "run clidemo list physical_drive [x]"},
        {{"list", "--format", "json", "pd"}, "run clidemo list physical_drive []"},
        {{"list", "--format=json", "pd"}, "run clidemo list physical_drive []"},
        {{"list", "pd", "--format", "json", "x"}, "run clidemo list physical_drive [x]"},
        {{"list", "--daemon-port", "1", "pd", "x", "--", "-y"}, "run clidemo list physical_drive [x,-y]"},
        // A noun flag before its noun: its value is skipped, not taken as the noun.
        {{"list", "--dg-id", "3", "vd"}, "run clidemo list virtual_drive []"},
        {{"list", "-d", "3", "vd", "9"}, "run clidemo list virtual_drive [9]"},
        {{"list", "-d3", "vd"}, "run clidemo list virtual_drive []"},
        {{"ls", "ev", "-i", "1,2", "--ids", "3"}, "run clidemo list event []"},
        {{"desc", "pd", "0"}, "run clidemo describe physical_drive [0]"},
        {{"describe", "secret"}, "run clidemo describe secret []"},
    };
    for (const auto& c : cases) {
        Session r;
        r.exec(c.args);
        // Every case is expected to succeed, so a message naming the noun word helps locate a
        // failure.
        EXPECT_TRUE(r.result.status.ok()) << c.args[1] << ": " << r.result.status.message();
        EXPECT_EQ(r.last_trace(), c.want_run) << c.args[0] << " " << c.args[1];
    }
}

// The value 3 of -d is given before vd exists, yet it still reaches dg_id. --daemon-port=0x10
// yields 16, so the int32 flag accepts a hex prefix.
TEST(Resolve, FlagValuesReachTheirVariables) {
    Session r;
    r.exec({"list", "-d", "3", "vd", "--format", "json", "--verbosity", "--daemon-port=0x10"});
    ASSERT_TRUE(r.result.status.ok()) << r.result.status.message();
    EXPECT_EQ(r.state.dg_id, 3);
    EXPECT_EQ(r.state.format, "json");
    EXPECT_TRUE(r.state.verbosity);
    EXPECT_EQ(r.state.port, 16);

    // String-list flags split on commas and accumulate across repeats: "1,2" then "3" gives three
    // elements.
    Session lists;
    lists.exec({"list", "ev", "-i", "1,2", "--ids", "3"});
    EXPECT_EQ(lists.state.ids, (std::vector<std::string>{"1", "2", "3"}));
}

TEST(Resolve, VerbWithoutMatchingNounPrintsVerbHelp) {
    // Upper case, unknown words, "--" before the noun and no noun: the verb is the
    // command, it cannot run, so its help goes to standard output with success.
    const std::vector<std::vector<std::string>> cases = {
        {"list"}, {"list", "PD"}, {"list", "foo"}, {"list", "foo", "pd"}, {"list", "--", "pd"}, {"l", "--verbosity"},
    };
    // list foo pd shows that lookup stops at the first word that is no child rather than skipping
    // it. l --verbosity shows a global flag alone does not make the verb runnable.
    for (const auto& args : cases) {
        Session r;
        r.exec(args);
        EXPECT_TRUE(r.result.status.ok()) << args.back();
        EXPECT_EQ(r.ran(), "clidemo list");
        EXPECT_EQ(r.out.str(), r.result.ran->help_string()) << args.back();
        EXPECT_NE(r.out.str().find("Available Commands:"), std::string::npos);
        EXPECT_TRUE(r.err.str().empty());
        EXPECT_TRUE(r.state.trace.empty()) << "no pre-run for a verb's help";
    }
}

// With a hook, a word that names no child is the hook's to report, before any
// flag is parsed or any step runs; a verb alone still prints its help.
TEST(Resolve, UnknownNounGoesToTheNearestHook) {
    struct Case {
        std::vector<std::string> args;
        std::string seen;  // command path and word the hook saw; empty: help printed
    };
    // The hook is set only on root, yet for list foo it receives the list command. So the
    // framework looks upward for a hook and passes it the deepest command resolved. In ls PD pd
    // the first unmatched word is the one reported. In list pdx -h and list pdx --bogus the word
    // wins over help and over the unknown flag.
    const Case cases[] = {
        {{"list", "foo"}, "clidemo list foo"},
        {{"ls", "PD", "pd"}, "clidemo list PD"},
        {{"list", "--format", "json", "pdx"}, "clidemo list pdx"},
        {{"list", "pdx", "-h"}, "clidemo list pdx"},
        {{"list", "pdx", "--bogus"}, "clidemo list pdx"},
        {{"zzz", "list"}, "clidemo zzz"},
        {{"list"}, ""},
        {{"list", "-h"}, ""},
        {{"list", "--", "pd"}, ""},
    };
    for (const auto& c : cases) {
        Session r;
        std::string seen;
        // Code 3 is arbitrary here; the test only checks that this exact status comes back
        // unchanged.
        r.root->unknown_command_func = [&seen](cli::Command& cmd, const std::string& word) {
            seen = cmd.command_path() + " " + word;
            return Status(3, "no such noun");
        };
        r.exec(c.args);
        EXPECT_EQ(seen, c.seen) << c.args.back();
        EXPECT_TRUE(r.state.trace.empty()) << "no step runs";
        EXPECT_TRUE(r.err.str().empty());
        // An empty seen marks the cases where the hook must not fire and the verb's help is
        // printed instead.
        if (c.seen.empty()) {
            EXPECT_TRUE(r.result.status.ok());
            EXPECT_EQ(r.out.str(), r.result.ran->help_string());
        } else {
            EXPECT_EQ(r.result.status, Status(3, "no such noun"));
            // Rebuilds seen from ran() plus the last word of the expected text, which proves
            // result.ran is the same command the hook was given.
            EXPECT_EQ(r.ran() + " " + c.seen.substr(c.seen.rfind(' ') + 1), c.seen);
            EXPECT_TRUE(r.out.str().empty());
        }
    }
}

TEST(Resolve, HelpFlagPrintsHelpOfTheResolvedCommand) {
    struct Case {
        std::vector<std::string> args;
        std::string command;
    };
    // -fh shows that a help shorthand inside a cluster still counts. --help 1 shows that trailing
    // positional words do not stop help. list -h before pd still resolves to the noun.
    const Case cases[] = {
        {{"list", "pd", "-h"}, "clidemo list physical_drive"},
        {{"list", "-h", "pd"}, "clidemo list physical_drive"},
        {{"list", "pd", "--help", "1"}, "clidemo list physical_drive"},
        {{"list", "pd", "-fh"}, "clidemo list physical_drive"},
        {{"list", "--help"}, "clidemo list"},
        {{"describe", "secret", "--help"}, "clidemo describe secret"},
        {{"completion", "-h"}, "clidemo completion"},
    };
    for (const auto& c : cases) {
        Session r;
        r.exec(c.args);
        EXPECT_TRUE(r.result.status.ok());
        EXPECT_EQ(r.ran(), c.command);
        EXPECT_EQ(r.out.str(), r.result.ran->help_string());
        EXPECT_TRUE(r.state.trace.empty()) << "help runs no step";
    }
    // The help request is forgotten by the next run of the same tree.
    Session r;
    r.exec({"list", "pd", "-h"});
    // Both calls share out, so only the trace is checked. last_trace is the run line, recorded
    // after list-pre and check.
    r.exec({"list", "pd"});
    EXPECT_EQ(r.last_trace(), "run clidemo list physical_drive []");
}

// Only the nearest persistent pre-run fires. Under list, list-pre takes the place of root-pre
// rather than following it. describe has none, so root's fires. The order is pre-run, argument
// check, run, and each step receives the same positional arguments.
TEST(Execute, StepsRunInOrderWithNearestPersistentPreRun) {
    Session listed;
    listed.exec({"list", "pd", "1"});
    EXPECT_EQ(listed.state.trace, (std::vector<std::string>{
                                      "list-pre clidemo list physical_drive [1]",
                                      "check clidemo list physical_drive [1]",
                                      "run clidemo list physical_drive [1]",
                                  }));
    Session described;
    described.exec({"describe", "pd", "0"});
    EXPECT_EQ(described.state.trace, (std::vector<std::string>{
                                         "root-pre clidemo describe physical_drive [0]",
                                         "run clidemo describe physical_drive [0]",
                                     }));
}

TEST(Execute, FailingStepStopsTheCommandWithItsStatus) {
    Session pre;
    // The preset status is returned by list's pre-run, so the command stops right after the first
    // trace line.
    pre.state.pre_run_status = Status(9, "service is not running");
    pre.exec({"list", "pd", "bad"});
    EXPECT_EQ(pre.result.status, Status(9, "service is not running"));
    EXPECT_EQ(pre.state.trace.size(), 1u) << "neither check nor run after a failed pre-run";

    Session check;
    // A failing check still records its own line, so the trace holds list-pre and check but not
    // run. The returned SyntaxError carries code 3, and ran still names the noun.
    check.state.args_check_status = zqoutput::SyntaxError("bad id");
    check.exec({"list", "pd", "bad"});
    EXPECT_EQ(check.result.status.code(), 3);
    EXPECT_EQ(check.ran(), "clidemo list physical_drive");
    EXPECT_EQ(check.state.trace.size(), 2u);
    EXPECT_TRUE(check.out.str().empty()) << "the framework prints no usage on its own";
    EXPECT_TRUE(check.err.str().empty());
}

TEST(Execute, FlagErrorsWithoutHookArePlainErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string command;
        std::string message;
    };
    // Errors are charged to the resolved noun even when the bad flag came before it, as in list
    // --x pd. Each status equals Status::Plain of the message. An int32 parse failure quotes the
    // value, both flag spellings and the strconv.ParseInt text.
    const Case cases[] = {
        {{"list", "pd", "--x"}, "clidemo list physical_drive", "unknown flag: --x"},
        {{"list", "--x", "pd"}, "clidemo list physical_drive", "unknown flag: --x"},
        {{"list", "pd", "-x"}, "clidemo list physical_drive", "unknown shorthand flag: 'x' in -x"},
        {{"list", "pd", "--format"}, "clidemo list physical_drive", "flag needs an argument: --format"},
        {{"list", "vd", "-d", "abc"},
         "clidemo list virtual_drive",
         "invalid argument \"abc\" for \"-d, --dg-id\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
        {{"list", "--bogus"}, "clidemo list", "unknown flag: --bogus"},
        // A local flag of one noun is unknown to its sibling.
        {{"list", "vd", "--free"}, "clidemo list virtual_drive", "unknown flag: --free"},
    };
    for (const auto& c : cases) {
        Session r;
        r.exec(c.args);
        EXPECT_EQ(r.ran(), c.command);
        EXPECT_EQ(r.result.status, Status::Plain(c.message));
        EXPECT_TRUE(r.out.str().empty());
        EXPECT_TRUE(r.err.str().empty());
        // Flags are parsed before any hook, so no pre-run, check or run has recorded anything.
        EXPECT_TRUE(r.state.trace.empty());
    }
}

// The hook is set only on root but is handed the grandchild virtual_drive together with the
// original message. Its return value replaces the error as the command's status.
TEST(Execute, FlagErrorHookOnRootSeesEveryCommandsErrors) {
    Session r;
    cli::Command* seen = nullptr;
    std::string seen_message;
    r.root->flag_error_func = [&](cli::Command& cmd, const Status& error) {
        seen = &cmd;
        seen_message = error.message();
        return zqoutput::SyntaxError("rewritten");
    };
    r.exec({"list", "vd", "--dg-id", "x1"});
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->command_path(), "clidemo list virtual_drive");
    EXPECT_EQ(seen_message,
              "invalid argument \"x1\" for \"-d, --dg-id\" flag: strconv.ParseInt: parsing \"x1\": invalid syntax");
    EXPECT_EQ(r.result.status, zqoutput::SyntaxError("rewritten"));
    EXPECT_EQ(r.ran(), "clidemo list virtual_drive");
    EXPECT_TRUE(r.state.trace.empty());
}

TEST(Execute, ArgsRuleRunsBeforeAnyPreRunAndIsSilent) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // These rules belong to the completion command. Exactly one argument is accepted, taken from a
    // fixed set and matched case-sensitively, so Bash is rejected. Root has a pre-run, and the
    // empty trace shows the rule is checked before it.
    const Case cases[] = {
        {{"completion"}, "accepts 1 arg(s), received 0"},
        {{"completion", "bash", "zsh"}, "accepts 1 arg(s), received 2"},
        {{"completion", "ksh"}, "invalid argument \"ksh\" for \"clidemo completion\""},
        {{"completion", "Bash"}, "invalid argument \"Bash\" for \"clidemo completion\""},
    };
    for (const auto& c : cases) {
        Session r;
        r.exec(c.args);
        EXPECT_EQ(r.result.status, Status::Plain(c.message));
        EXPECT_TRUE(r.out.str().empty());
        EXPECT_TRUE(r.err.str().empty());
        EXPECT_TRUE(r.state.trace.empty());
    }
}

TEST(Execute, UnknownWordAtRootIsAnErrorWithSuggestions) {
    Session r;
    // An unknown first word is an error on root. lst is close enough to list to be suggested under
    // the fixed Did you mean this? heading.
    r.exec({"lst", "pd"});
    EXPECT_EQ(r.ran(), "clidemo");
    EXPECT_EQ(r.result.status,
              Status::Plain("unknown command \"lst\" for \"clidemo\"\n\nDid you mean this?\n\tlist\n"));

    Session far;
    // --format json is consumed as a flag first. zzzzzz is too far from every name, so the message
    // carries no suggestion block.
    far.exec({"--format", "json", "zzzzzz"});
    EXPECT_EQ(far.result.status, Status::Plain("unknown command \"zzzzzz\" for \"clidemo\""));

    Session hidden;  // hidden commands still run, they are only left out of help
    hidden.exec({"test"});
    EXPECT_EQ(hidden.last_trace(), "run clidemo test []");
}

// With no arguments root itself runs. root-pre traces and echoes its line to err, then root's run
// writes its help to out.
TEST(Execute, RootWithoutArgumentsRunsRootRun) {
    Session r;
    r.exec({});
    EXPECT_TRUE(r.result.status.ok());
    EXPECT_EQ(r.ran(), "clidemo");
    EXPECT_EQ(r.out.str(), r.root->help_string());
    EXPECT_EQ(r.err.str(), "root-pre clidemo []\n");
    EXPECT_EQ(r.state.trace, std::vector<std::string>{"root-pre clidemo []"});
}

// These words are handled without being children of root. Running a completion request does not
// register them either, so root keeps its four children: list, describe, completion and test.
TEST(Tree, CompletionRequestAndHelpAreNotRegisteredCommands) {
    Session r;
    for (const char* word : {"__complete", "__completeNoDesc", "help"}) {
        EXPECT_EQ(r.root->find_child(word), nullptr) << word;
    }
    r.exec({"__complete", "l"});
    EXPECT_EQ(r.root->find_child("__complete"), nullptr);
    EXPECT_EQ(r.root->commands().size(), 4u);
}

// Lookup takes names and aliases but no case change or prefix. name() is the first word of use, so
// physical_drive <PD_ID> gives physical_drive, while use_line keeps the placeholder.
TEST(Tree, NamesAndAliasesMatchExactly) {
    Session r;
    cli::Command* list = r.root->find_child("ls");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name(), "list");
    EXPECT_EQ(r.root->find_child("LIST"), nullptr);
    EXPECT_EQ(r.root->find_child("lis"), nullptr);
    cli::Command* pd = r.root->find_child("describe")->find_child("pd");
    ASSERT_NE(pd, nullptr);
    EXPECT_EQ(pd->name(), "physical_drive");
    EXPECT_EQ(pd->use_line(), "clidemo describe physical_drive <PD_ID> [flags]");
    EXPECT_EQ(r.root->find_child("completion")->use_line(), "clidemo completion [bash|zsh|fish]");
}

// Builds its own tree, without the demo one, so it can count how often each lazy factory runs.
TEST(Tree, LazyChildrenAreBuiltOnlyWhenReached) {
    std::vector<std::string> built;
    cli::Command root;
    root.use = "tool";
    auto lazy = [&built](std::string use, std::vector<std::string> aliases) {
        return [&built, use, aliases] {
            built.push_back(use);
            auto cmd = std::make_unique<cli::Command>();
            cmd->use = use;
            cmd->aliases = aliases;
            cmd->short_desc = "the " + use + " command";
            cmd->run = [](cli::Command&, const std::vector<std::string>&) { return Status::Ok(); };
            return cmd;
        };
    };
    // The name and aliases are given at registration, so lookup can match z or al without building
    // anything.
    root.add_lazy_command("zeta", {"z"}, lazy("zeta", {"z"}));
    auto eager = std::make_unique<cli::Command>();
    eager->use = "beta";
    root.add_command(std::move(eager));
    root.add_lazy_command("alpha", {"a", "al"}, lazy("alpha", {"a", "al"}));
    EXPECT_TRUE(root.has_children());
    EXPECT_TRUE(built.empty());

    EXPECT_EQ(root.find_child("beta")->name(), "beta");
    EXPECT_EQ(root.find_child("nope"), nullptr);
    EXPECT_TRUE(built.empty()) << "a miss or an eager child builds nothing";

    cli::Command* alpha = root.find_child("al");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->command_path(), "tool alpha");
    // A second lookup by another spelling returns the same pointer, and built shows the factory
    // ran only once.
    EXPECT_EQ(root.find_child("alpha"), alpha) << "built once";
    EXPECT_EQ(built, std::vector<std::string>{"alpha"});

    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::IO io{in, out, err};
    // Execute resolves the alias z through the same lazy path and builds zeta on first use.
    cli::ExecuteResult result = cli::Execute(root, {"z"}, io);
    EXPECT_EQ(result.ran->command_path(), "tool zeta");
    EXPECT_EQ(built, (std::vector<std::string>{"alpha", "zeta"}));

    std::vector<std::string> order;
    for (const auto& child : root.commands()) {
        order.push_back(child->name());
        EXPECT_EQ(child->parent(), &root);
    }
    // Lazy and eager children appear in commands() in registration order, and each has root as its
    // parent once built.
    EXPECT_EQ(order, (std::vector<std::string>{"zeta", "beta", "alpha"})) << "registration order";
}

TEST(Tree, HelpAndSuggestionsSeeChildrenNotBuiltYet) {
    cli::Command root;
    root.use = "tool";
    root.run = [](cli::Command&, const std::vector<std::string>&) { return Status::Ok(); };
    root.add_lazy_command("list", {"ls"}, [] {
        auto cmd = std::make_unique<cli::Command>();
        cmd->use = "list";
        cmd->aliases = {"ls"};
        cmd->short_desc = "List things";
        cmd->run = [](cli::Command&, const std::vector<std::string>&) { return Status::Ok(); };
        return cmd;
    });
    // The short description is set only inside the factory, so finding it in root's help shows
    // that help reaches the lazy child's text. Names are padded to a shared column.
    EXPECT_NE(root.help_string().find("  list        List things"), std::string::npos) << root.help_string();

    cli::Command fresh;
    fresh.use = "tool";
    fresh.add_lazy_command("list", {"ls"}, [] {
        auto cmd = std::make_unique<cli::Command>();
        cmd->use = "list";
        cmd->run = [](cli::Command&, const std::vector<std::string>&) { return Status::Ok(); };
        return cmd;
    });
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    cli::IO io{in, out, err};
    // The fresh tree has never built list, yet the misspelling lst still gets it as a suggestion.
    cli::ExecuteResult result = cli::Execute(fresh, {"lst"}, io);
    EXPECT_NE(result.status.message().find("Did you mean this?\n\tlist\n"), std::string::npos)
        << result.status.message();
}

// Sections come in a fixed order. Available Commands are sorted by name and padded to the longest,
// physical_drive at 14 characters, so event gets 10 blanks after it. Inherited persistent flags
// show under Global Flags, with their defaults appended.
TEST(Help, VerbHelpLayout) {
    Session r;
    EXPECT_EQ(r.root->find_child("list")->help_string(),
              "List RAID components.\n"
              "\n"
              "Usage:\n"
              "  clidemo list [command]\n"
              "\n"
              "Aliases:\n"
              "  list, l, ls\n"
              "\n"
              "Examples:\n"
              "  # List all physical drives.\n"
              "    clidemo list physical_drive\n"
              "\n"
              "Available Commands:\n"
              "  event          List events\n"
              "  physical_drive List physical drives\n"
              "  virtual_drive  List virtual drives\n"
              "\n"
              "Flags:\n"
              "  -h, --help   help for list\n"
              "\n"
              "Global Flags:\n"
              "      --daemon-port int32   Demo Daemon Port (default 39214)\n"
              "      --format string       output format <default|json> (default \"default\")\n"
              "      --verbosity           output verbosity\n"
              "\n"
              "Use \"clidemo list [command] --help\" for more information about a command.\n");
}

// ev has no long description, so its help is the short one, a blank line, then the usage text. The
// hidden label flag is absent from both.
TEST(Help, NounHelpAndUsageLayout) {
    Session r;
    cli::Command* ev = r.root->find_child("list")->find_child("ev");
    const std::string usage =
        "Usage:\n"
        "  clidemo list event [flags]\n"
        "\n"
        "Aliases:\n"
        "  event, ev\n"
        "\n"
        "Flags:\n"
        "  -h, --help          help for event\n"
        "  -i, --ids strings   Event IDs\n"
        "\n"
        "Global Flags:\n"
        "      --daemon-port int32   Demo Daemon Port (default 39214)\n"
        "      --format string       output format <default|json> (default \"default\")\n"
        "      --verbosity           output verbosity\n";
    EXPECT_EQ(ev->usage_string(), usage);
    EXPECT_EQ(ev->help_string(), "List events\n\n" + usage);
}

// On root, persistent flags are listed under Flags, sorted together with -h, and no Global Flags
// section appears. The hidden test command is left out of the list.
TEST(Help, RootListsAvailableCommandsSortedWithoutHidden) {
    Session r;
    const std::string help = r.root->help_string();
    const std::string want_commands =
        "Available Commands:\n"
        "  completion  Generate completion script\n"
        "  describe    Show details of a RAID component\n"
        "  list        List RAID component\n"
        "\n"
        "Flags:\n"
        "      --daemon-port int32   Demo Daemon Port (default 39214)\n"
        "      --format string       output format <default|json> (default \"default\")\n"
        "  -h, --help                help for clidemo\n"
        "      --verbosity           output verbosity\n"
        "\n"
        "Use \"clidemo [command] --help\" for more information about a command.\n";
    // rfind with start 0 matches only at position 0, so this is a prefix check. It shows long_desc
    // first, then two usage lines because root both runs and has children.
    EXPECT_EQ(help.rfind("Welcome to the demo tool\n\nUsage:\n  clidemo [flags]\n  clidemo [command]\n\n", 0), 0u)
        << help;
    EXPECT_NE(help.find(want_commands), std::string::npos) << help;
    EXPECT_EQ(help.find("Global Flags:"), std::string::npos);
    EXPECT_EQ(help.find("test"), std::string::npos);
}

// The flag is hidden yet still parsed into label, and the word label is nowhere in the noun's
// help.
TEST(Help, HiddenFlagsParseButStayOutOfHelp) {
    Session r;
    r.exec({"list", "ev", "--label", "x"});
    EXPECT_TRUE(r.result.status.ok());
    EXPECT_EQ(r.state.label, "x");
    EXPECT_EQ(r.result.ran->help_string().find("label"), std::string::npos);
}

}  // namespace
