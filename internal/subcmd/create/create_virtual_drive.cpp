// verorize create virtual_drive: carves a volume out of a DG's free space.

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// Filled in two stages: force_clean is bound to the --force-clean flag, and the other fields are
// set by CheckArgs before Run copies them all into the create request.
struct CreateVirtualDriveOptions {
    bool force_clean = false;
    // Filled by the argument check.
    int32_t dg_id = 0;
    uint64_t size = 0;
    // True when only the DG ID is given; size then stays 0, and the request asks for all of the
    // group's free space, as the first usage example shows.
    bool all_size = false;
};

struct VirtualDriveCreateResult {
    uint32_t DgId = 0;
    uint32_t VdId = 0;
};
ZQ_JSON_RECORD(VirtualDriveCreateResult, DgId, VdId)

void PrintVirtualDriveCreateResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                   const VirtualDriveCreateResult& result) {
    // Prints one line such as DG0/VD3 with a success status; Run passes it to OutputCommandResult
    // as the printer.
    zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "DG{}/VD{}", result.DgId, result.VdId);
}

// True for a bare unit word the size parser knows ("GB", "kib", "B"): typed apart
// from its number, it would otherwise be ignored and the number read as bytes.
bool IsSizeUnitWord(const std::string& word) {
    if (word.empty()) {
        return false;
    }
    // Any character that is not a letter, such as a digit in 500GB, rules the word out before the
    // size parser is asked.
    for (unsigned char c : word) {
        if (!std::isalpha(c)) {
            return false;
        }
    }
    // Prefixing 1 turns the bare word into a whole size, so GB is tested as 1GB; whatever
    // ParseSize accepts in that form counts as a unit word.
    return zqoutput::ParseSize("1" + word).has_value();
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, CreateVirtualDriveOptions& o,
                           const std::vector<std::string>& args) {
    // At least the DG ID is needed; a missing one is reported as a syntax error through
    // leaf::Report.
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // No range check: the daemon judges the ID.
    auto dg_id = leaf::ParseSignedBits(args[0], 32);
    if (!dg_id) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified DG ID incorrect format: {}", dg_id.error().message()));
    }
    o.dg_id = static_cast<int32_t>(*dg_id);
    // Reset first so that a size left from an earlier check of the same options object cannot
    // reach Run when only the DG ID is given.
    o.size = 0;
    o.all_size = args.size() == 1;
    // With one argument there is no size to parse, so the check ends here.
    if (o.all_size) {
        return {};
    }
    // Checked before args[1] is parsed: for 0 500 GB, the 500 alone would parse as 500 bytes, so
    // the pair is refused instead and both words are echoed.
    if (args.size() > 2 && IsSizeUnitWord(args[2])) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified VD size in incorrect format: {} {}", args[1], args[2]));
    }
    auto size = zqoutput::ParseSize(args[1]);
    if (!size) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified VD size in incorrect format: {}", size.error().message()));
    }
    // Scripts have always seen code 14 for a zero size; it is kept.
    if (*size == 0) {
        return leaf::Report(ctx, cmd, zqoutput::Status(zqoutput::k_code_unavailable, "Can not create zero size VD"));
    }
    o.size = *size;
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const CreateVirtualDriveOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::ExtendedVirtualDriveCreateRequest request;
    request.set_dg_id(o.dg_id);
    request.set_size(o.size);
    request.set_all_size(o.all_size);
    request.set_force_clean(o.force_clean);
    auto reply = (*client)->ExtendedVirtualDriveCreate(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    // The DG ID is echoed from the options, cast to uint32_t, while the VD ID comes from the
    // daemon's reply.
    VirtualDriveCreateResult result{static_cast<uint32_t>(o.dg_id), static_cast<uint32_t>(reply->vd_id())};
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), result, PrintVirtualDriveCreateResult);
}

cli::Completion Complete(const zqutils::Context& ctx, const std::vector<std::string>& args,
                         const std::string& to_complete) {
    // Once the DG ID is typed, a single empty candidate with the no-file directive is returned, so
    // nothing is offered.
    if (!args.empty()) {
        // The size is free text.
        return cli::Completion{{""}, cli::k_comp_no_file};
    }
    auto client = ctx.client();
    // With no client, a null pointer is passed, and whatever list GetExistDGIDs returns is
    // filtered by the typed prefix.
    std::vector<std::string> ids = zqapi::GetExistDGIDs(client ? client->get() : nullptr);
    return cli::Completion{common::GetAllMatchedPrefix(ids, to_complete), cli::k_comp_no_file};
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateVirtualDriveCmd(zqutils::Context& ctx) {
    // Shared by the args_check and run closures, so the values CheckArgs writes are the ones Run
    // reads; ctx is captured by reference and must outlive the command.
    auto opts = std::make_shared<CreateVirtualDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "virtual_drive <DG_ID> [size]";
    cmd->aliases = {"vd"};
    cmd->short_desc = "Create a virtual drive";
    cmd->long_desc = "Create a virtual drive.";
    cmd->example =
        "  # Create a VD with all DG0's free size\n"
        "    zorqactl create virtual_drive 0\n"
        "\n"
        "  # Create a 500GB VD on DG0\n"
        "    zorqactl create virtual_drive 0 500GB";
    cmd->flags().add_bool(opts->force_clean, "force-clean", "f", false, "Ignore initialization");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) { return Complete(ctx, args, to_complete); };
    return cmd;
}

}  // namespace subcmd
