/*
 * Builds the verorize command tree and runs one command line through it. NewRootCmd binds the
 * global flags to the context, installs the pre-run, flag-error and unknown-noun handlers, and
 * registers each verb lazily so only the one named gets built. Run screens argv[1] with
 * CheckFirstArg, hands the rest to cli::Execute, and prints the usage of the command that ran when
 * the result is an invalid argument. Every handler holds the context by reference, so it must
 * outlive the tree.
 */
#include "cmd/verorize/root.h"

#include <algorithm>
#include <ostream>

#include <fmt/core.h>

#include "internal/cli/completion.h"
#include "internal/subcmd/verb.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqlog/zqlog.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace verorize {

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

// Joins arguments with single spaces and no quoting, so {"list", "pd"} becomes "list pd" and an
// argument containing a space cannot be told apart in the log.
std::string JoinCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& arg : argv) {
        if (!line.empty()) {
            line += ' ';
        }
        line += arg;
    }
    return line;
}

// Log levels, the command-line record and the port check.
cli::HookFn RootPreRun(zqutils::Context& ctx, std::vector<std::string> argv) {
    // The context is captured by reference and argv by value, so ctx.verbosity is read each time
    // the hook runs, not when it is made.
    return [&ctx, argv = std::move(argv)](cli::Command& command, const std::vector<std::string>& args) {
        // The file log drops to debug level with --verbosity or in a debug build; the console only
        // with --verbosity.
        bool debug_file = ctx.verbosity || std::string_view(VERORIZE_BUILD_MODE) == "debug";
        zqlog::ConsoleLogLvl().SetLevel(ctx.verbosity ? zqlog::Level::Debug : zqlog::Level::Info);
        zqlog::FileLogLvl().SetLevel(debug_file ? zqlog::Level::Debug : zqlog::Level::Info);
        // A command with a log_args_filter chooses which arguments are recorded; otherwise the
        // full argv, program name first, goes to the log file.
        const auto& logged = command.log_args_filter ? command.log_args_filter(argv, args) : argv;
        zqlog::FileInfof("%s", JoinCommandLine(logged).c_str());

        // The printed error carries the command's names; the returned status keeps its message but
        // carries the canceled code.
        if (!zqapi::SetPort(ctx.daemon_port, ctx.port).ok()) {
            zqoutput::Status status = zqoutput::PrintGeneralError(zqutils::Sink(ctx), zqutils::NamesOf(command),
                                                                  std::string("Invalid ZORQA daemon port"));
            // The process ends with status 1 right here, whatever the command.
            return zqoutput::Status(zqoutput::k_code_canceled, status.message());
        }
        return zqoutput::Status();
    };
}

}  // namespace

zqoutput::Status UnknownNoun(std::ostream& err, const std::string& word) {
    // A script must not take an unknown noun for a success: nothing on standard
    // output, and the verb's usage follows (Run prints it for code 3).
    err << fmt::format("Unknown command {}\n", word);
    return zqoutput::SyntaxError(fmt::format("Unknown command {}", word));
}

zqoutput::Status FlagParseError(zqutils::Context& ctx, cli::Command& command, const zqoutput::Status& error) {
    std::string text = error.message();
    // Only integer-parse errors are shortened, and only when the text names one of the command's
    // flags: a message like 'invalid argument "x" for "--n" flag: strconv.ParseInt: ...' is cut
    // before its first colon. The flag check is a substring match, and cutting a second time keeps
    // the whole text, since substr with npos runs to the end.
    if (text.find("strconv.ParseInt") != std::string::npos) {
        auto shorten_for = [&text](const cli::FlagSet& flags) {
            for (const auto& flag : flags.all()) {
                if (text.find(flag->name) != std::string::npos) {
                    text = text.substr(0, text.find(':'));
                }
            }
        };
        shorten_for(command.flags());
        shorten_for(command.persistent_flags());
    }
    // The error is output as a plain result line, then returned as an invalid-argument status so
    // that Run prints the command's usage after it.
    zqoutput::OutputCommandResult(zqutils::Sink(ctx), zqutils::NamesOf(command), zqoutput::Status::Plain(text));
    return zqoutput::SyntaxError(text);
}

std::unique_ptr<cli::Command> NewRootCmd(zqutils::Context& ctx, const std::vector<std::string>& argv,
                                         const cli::CompletionScripts* completion_scripts) {
    auto root = std::make_unique<cli::Command>();
    root->use = "verorize";
    root->long_desc = k_welcome;
    root->persistent_pre_run = RootPreRun(ctx, argv);
    // With no verb the root prints its own help, the welcome text included, to standard output and
    // succeeds.
    root->run = [&ctx](cli::Command& self, const std::vector<std::string>&) -> zqoutput::Status {
        *ctx.out << self.help_string();
        return {};
    };
    root->flag_error_func = [&ctx](cli::Command& command, const zqoutput::Status& error) {
        return FlagParseError(ctx, command, error);
    };
    root->unknown_command_func = [&ctx](cli::Command&, const std::string& word) { return UnknownNoun(*ctx.err, word); };

    auto& flags = root->persistent_flags();
    flags.add_bool(ctx.verbosity, "verbosity", "", false, "output verbosity");
    flags.add_string(ctx.format, "format", "", "default", "output format <default|json>");
    flags.add_int32(ctx.daemon_port, "daemon-port", "", 39214, "ZORQA Daemon Port");

    // A command line builds only its own verb: building all of them would run (and
    // page in) the set-up code of every command at every start. The names and
    // aliases here are the verbs' own; the root tests hold them to it.
    using Verb = std::unique_ptr<cli::Command> (*)(zqutils::Context&);
    // Each factory runs only when the tree first needs that child; the lambda holds ctx by
    // reference.
    auto add = [&root, &ctx](std::string name, std::vector<std::string> aliases, Verb make) {
        root->add_lazy_command(std::move(name), std::move(aliases), [&ctx, make] { return make(ctx); });
    };
    add("create", {"c", "cre", "crt"}, &subcmd::NewCreateCmd);
    add("icreate", {"ic", "icre", "icrt"}, &subcmd::NewIcreateCmd);
    add("list", {"l", "ls"}, &subcmd::NewListCmd);
    add("version", {}, &subcmd::NewVersionCmd);
    add("describe", {"desc"}, &subcmd::NewDescribeCmd);
    add("delete", {"d", "del"}, &subcmd::NewDeleteCmd);
    add("edit", {"e"}, &subcmd::NewEditCmd);
    add("replace", {"rep"}, &subcmd::NewReplaceCmd);
    // Registered apart because its factory takes the prebuilt scripts, which may be null, instead
    // of the context.
    root->add_lazy_command("completion", {}, [completion_scripts] { return cli::NewCompletionCmd(completion_scripts); });
    add("update", {"u", "up"}, &subcmd::NewUpdateCmd);
    add("restore", {"re"}, &subcmd::NewRestoreCmd);
    add("set", {}, &subcmd::NewSetCmd);
    add("start", {}, &subcmd::NewStartCmd);
    add("stop", {}, &subcmd::NewStopCmd);
    add("test", {}, &subcmd::NewTestCmd);
    return root;
}

bool CheckFirstArg(cli::Command& root, const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    if (argv.size() < 2) {
        return true;
    }
    const std::string& first = argv[1];
    // The shells' completion requests must reach the tree.
    if (cli::IsCompletionRequest({first})) {
        return true;
    }
    if (root.find_child(first) != nullptr) {
        return true;
    }
    // The message goes to out and the usage to err, unlike UnknownNoun, which writes its message
    // to err.
    out << fmt::format("Unknown command {}\n", first);
    err << root.usage_string();
    return false;
}

int Run(zqutils::Context& ctx, const std::vector<std::string>& argv, const cli::CompletionScripts* completion_scripts) {
    auto root = NewRootCmd(ctx, argv, completion_scripts);
    if (!CheckFirstArg(*root, argv, *ctx.out, *ctx.err)) {
        // An unknown command is an invalid argument, not a success.
        return zqoutput::k_code_invalid_argument;
    }
    cli::IO io{*ctx.in, *ctx.out, *ctx.err};
    // Drops the program name; an empty argv yields no arguments rather than starting past the end.
    std::vector<std::string> args(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
    // A shell waits on the answer while the user waits on the shell.
    ctx.completing = cli::IsCompletionRequest(args);
    cli::ExecuteResult result = cli::Execute(*root, args, io);
    int code = result.status.code();
    // result.ran is the command that handled the line, so its usage, not the root's, follows an
    // invalid-argument result.
    if (code == zqoutput::k_code_invalid_argument) {
        *ctx.err << result.ran->usage_string();
    }
    return code;
}

}  // namespace verorize
