/*
 * Builds the clidemo command tree, whose hooks record each step in a DemoState. tracer hooks
 * append a line to state.trace and echo it to the command's error stream. list's pre-run and
 * physical_drive's argument check append a line but echo nothing, then return the status preset in
 * the state, so tests can force failures. Flags bind directly to state fields, so parsing writes
 * its results there. The hooks hold references to the state, which must outlive the tree.
 */
#include "tests/cli/demo_tree.h"

#include <fmt/format.h>

#include "internal/cli/completion.h"

namespace clitest {

using cli::Command;
using zqoutput::Status;

namespace {

// Comma-joins with no blanks, so {7, 8} gives 7,8; an empty list gives empty text, which trace
// lines show as [].
std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) {
        out += (out.empty() ? "" : ",") + s;
    }
    return out;
}

// step is captured as a pointer, so it must outlive the hook; every caller passes a string
// literal.
cli::HookFn tracer(DemoState& st, const char* step) {
    return [&st, step](Command& cmd, const std::vector<std::string>& args) {
        std::string line = fmt::format("{} {} [{}]", step, cmd.command_path(), join(args));
        st.trace.push_back(line);
        cmd.err() << line << "\n";
        return Status::Ok();
    };
}

std::unique_ptr<Command> noun(const char* use, std::vector<std::string> aliases, const char* short_desc) {
    auto c = std::make_unique<Command>();
    c->use = use;
    c->aliases = std::move(aliases);
    c->short_desc = short_desc;
    return c;
}

}  // namespace

// Only root gets a run, which prints its help. list and describe have none, so naming a verb
// without a noun cannot run anything.
std::unique_ptr<Command> BuildDemoTree(DemoState& st) {
    auto root = std::make_unique<Command>();
    root->use = "clidemo";
    root->long_desc = "Welcome to the demo tool\n";
    root->persistent_flags().add_bool(st.verbosity, "verbosity", "", false, "output verbosity");
    root->persistent_flags().add_string(st.format, "format", "", "default", "output format <default|json>");
    root->persistent_flags().add_int32(st.port, "daemon-port", "", 39214, "Demo Daemon Port");
    root->persistent_pre_run = tracer(st, "root-pre");
    root->run = [](Command& cmd, const std::vector<std::string>&) {
        cmd.out() << cmd.help_string();
        return Status::Ok();
    };

    auto list = std::make_unique<Command>();
    list->use = "list";
    list->aliases = {"l", "ls"};
    list->short_desc = "List RAID component";
    list->long_desc = "List RAID components.";
    list->example = "  # List all physical drives.\n    clidemo list physical_drive";
    // Returns the state's status as it is at call time, so a test can preset it after building the
    // tree.
    list->persistent_pre_run = [&st](Command& cmd, const std::vector<std::string>& args) {
        st.trace.push_back(fmt::format("list-pre {} [{}]", cmd.command_path(), join(args)));
        return st.pre_run_status;
    };

    auto pd = noun("physical_drive", {"pd"}, "List physical drives");
    pd->flags().add_bool(st.free, "free", "f", false, "List only free drives");
    pd->flags().add_bool(st.quiet, "quiet", "q", false, "No progress dots");
    pd->flags().add_bool(st.brief, "brief", "b", false, "Brief output");
    pd->args_check = [&st](Command& cmd, const std::vector<std::string>& args) {
        st.trace.push_back(fmt::format("check {} [{}]", cmd.command_path(), join(args)));
        return st.args_check_status;
    };
    pd->run = tracer(st, "run");
    list->add_command(std::move(pd));

    auto vd = noun("virtual_drive", {"vd"}, "List virtual drives");
    vd->flags().add_int32(st.dg_id, "dg-id", "d", 5, "Only VDs of this DG");
    vd->run = tracer(st, "run");
    list->add_command(std::move(vd));

    auto ev = noun("event", {"ev"}, "List events");
    ev->flags().add_string_list(st.ids, "ids", "i", {}, "Event IDs");
    // The trailing true hides this flag from help while still parsing it.
    ev->flags().add_string(st.label, "label", "", "", "Label `text` to match", true);
    ev->run = tracer(st, "run");
    list->add_command(std::move(ev));
    root->add_command(std::move(list));

    auto describe = std::make_unique<Command>();
    describe->use = "describe";
    describe->aliases = {"desc"};
    describe->short_desc = "Show details of a RAID component";
    // Quotes and shell syntax in a description must reach the shells as plain text.
    auto dpd = noun("physical_drive <PD_ID>", {"pd"}, "Describe a drive's $(state) \"now\"");
    // Offers candidates only for the first positional argument, filtered by the typed prefix. Once
    // an id is given the list is empty, and the directive still asks for no space and no file
    // fallback.
    dpd->valid_args_function = [](Command&, const std::vector<std::string>& args, const std::string& prefix) {
        cli::Completion c;
        c.directive = cli::k_comp_no_space | cli::k_comp_no_file;
        if (args.empty()) {
            c.candidates = cli::FilterPrefix({"alpha\tfirst drive", "beta\tsecond drive", "10", "11"}, prefix);
        }
        return c;
    };
    dpd->run = tracer(st, "run");
    describe->add_command(std::move(dpd));
    auto secret = noun("secret", {}, "Hidden noun");
    secret->hidden = true;
    secret->run = tracer(st, "run");
    describe->add_command(std::move(secret));
    root->add_command(std::move(describe));

    // The completion command supplies its own argument rule and valid values.
    root->add_command(cli::NewCompletionCmd());

    auto test = std::make_unique<Command>();
    test->use = "test";
    test->short_desc = "Print the test information";
    test->hidden = true;
    test->run = tracer(st, "run");
    root->add_command(std::move(test));
    return root;
}

}  // namespace clitest
