// Fuzzes the command line against the real command tree: resolution of verbs and
// nouns, flag parsing with the tree's own flags, help and usage texts, the
// flag-error and unknown-command handlers, and the shells' completion requests.
// Input: one argument per line. No command's steps run (each pre-run, argument
// check and run is replaced by a recorder, except the completion-script generator,
// which only writes text), and the context has no daemon to dial and no host files.
//
// Invariants: a command whose steps are reached was resolved as Find resolves the
// line and received the positional arguments ParseFlags gives; nothing is printed
// before its steps; a flag error with --format json leaves exactly one JSON document
// on standard output; help is never empty; a completion answer ends in ":<n>".

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/verorize/root.h"
#include "internal/cli/command.h"
#include "internal/zqutils/context.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

using fuzzcommon::check;

struct Reached {
    cli::Command* command = nullptr;
    std::vector<std::string> args;
};

zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> NoDaemon(int) {
    return zqoutput::Fail(zqoutput::Status(zqoutput::k_code_unavailable, "no daemon while fuzzing"));
}

struct Harness {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    zqutils::Context ctx;
    std::unique_ptr<cli::Command> root;
    std::optional<Reached> reached;
    std::vector<cli::HookFn> replaced;

    // One tree for the whole run: building the tree costs far more than one line.
    // Each line starts from the global flags' defaults; the nouns' own option values
    // are read only by the steps, which never run here.
    Harness() {
        ctx.in = &in;
        ctx.out = &out;
        ctx.err = &err;
        ctx.env = [](const std::string& name) -> std::optional<std::string> {
            if (name == "ZORQA_HOST_ROOT" || name == "ProgramFiles") {
                return std::string("/nonexistent/verorize-fuzz");
            }
            return std::nullopt;
        };
        ctx.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
        ctx.dial = NoDaemon;
        ctx.dial_lookup = NoDaemon;
        ctx.daemon_alive = [](int) { return false; };
        root = verorize::NewRootCmd(ctx, {"verorize"});
        Stub(*root);
    }

    void Reset(bool completing) {
        out.str("");
        out.clear();
        err.str("");
        err.clear();
        ctx.verbosity = false;
        ctx.format = "default";
        ctx.daemon_port = 39214;
        ctx.completing = completing;
        reached.reset();
    }

    // Every step that could reach the daemon or the host becomes a recorder. The steps
    // replaced are kept: they own the option values the flags write into.
    void Stub(cli::Command& cmd) {
        const bool script_writer = cmd.parent() == root.get() && cmd.name() == "completion";
        if (cmd.persistent_pre_run) {
            replaced.push_back(std::move(cmd.persistent_pre_run));
            cmd.persistent_pre_run = [](cli::Command&, const std::vector<std::string>&) { return zqoutput::Status(); };
        }
        if (cmd.args_check) {
            replaced.push_back(std::move(cmd.args_check));
            cmd.args_check = [](cli::Command&, const std::vector<std::string>&) { return zqoutput::Status(); };
        }
        if (cmd.run && !script_writer) {
            replaced.push_back(std::move(cmd.run));
            cmd.run = [this](cli::Command& self, const std::vector<std::string>& args) {
                reached = Reached{&self, args};
                return zqoutput::Status();
            };
        }
        for (const auto& child : cmd.commands()) {
            Stub(*child);
        }
    }
};

bool OneJsonDocument(const std::string& text) { return !nlohmann::json::parse(text, nullptr, false).is_discarded(); }

Harness& Shared() {
    static Harness harness;
    return harness;
}

void CheckLine(const std::vector<std::string>& args) {
    Harness& h = Shared();
    h.Reset(false);
    cli::IO io{h.in, h.out, h.err};
    cli::ExecuteResult result = cli::Execute(*h.root, args, io);
    check(result.ran != nullptr, "a line ran no command");
    const std::string out = h.out.str();

    if (h.reached) {
        cli::Resolution res = cli::Find(*h.root, args);
        check(res.command == h.reached->command, "the steps of another command than the resolved one ran");
        check(result.ran == res.command, "the command reported is not the one resolved");
        auto positional = cli::ParseFlags(res.command->all_flags(), res.args);
        check(positional.has_value(), "a command ran although its flags do not parse");
        check(*positional == h.reached->args, "a command received other positional arguments");
        check(out.empty() && h.err.str().empty(), "something was printed before a command's steps");
        check(result.status.ok(), "a recorder's success was not the outcome");
        return;
    }
    const bool completion_script = result.ran->name() == "completion" && result.ran->parent() == h.root.get();
    if (result.status.ok() && !completion_script) {
        // Help (asked for, or of a command that cannot run) is the only other success.
        check(!out.empty(), "a successful line printed nothing");
    }
    if (!result.status.ok() && h.ctx.format == "json" && !out.empty()) {
        check(OneJsonDocument(out), "--format json left something other than one JSON document");
    }
    check(!result.ran->help_string().empty() && !result.ran->usage_string().empty(), "an empty help text");
}

void CheckCompletion(const std::vector<std::string>& args, const char* request) {
    std::vector<std::string> line{request};
    line.insert(line.end(), args.begin(), args.end());
    Harness& h = Shared();
    h.Reset(true);
    cli::IO io{h.in, h.out, h.err};
    cli::ExecuteResult result = cli::Execute(*h.root, line, io);
    check(result.status.ok(), "a completion request failed");
    const std::string out = h.out.str();
    check(!out.empty() && out.back() == '\n', "a completion answer does not end in a line");
    const size_t last = out.rfind('\n', out.size() - 2);
    const std::string directive = out.substr(last == std::string::npos ? 0 : last + 1);
    check(directive.size() >= 3 && directive[0] == ':' &&
              directive.find_first_not_of("0123456789", 1) == directive.size() - 1,
          "a completion answer does not end in its directive");
    check(!h.reached, "a completion request ran a command");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the request: a command line, or a completion request with
    // or without descriptions.
    const auto mode = data[0] % 4;
    std::vector<std::string> args =
        fuzzcommon::split_lines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (mode == 0) {
        CheckCompletion(args, "__complete");
    } else if (mode == 1) {
        CheckCompletion(args, "__completeNoDesc");
    } else {
        CheckLine(args);
    }
    return 0;
}
