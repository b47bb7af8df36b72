// verorize create drive_group: builds a RAID set of PDs with one daemon call.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/progress_dots.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"
#include "pkg/common/ranges.h"

namespace subcmd {

namespace {

// The bounds handed to the PD ID range expansion in CheckArgs.
constexpr uint32_t k_pd_id_min = 0;
constexpr uint32_t k_pd_id_max = 31;

// Both spellings of a mode map to the same enum value; only upper is offered by completion.
struct ModeWord {
    std::string_view upper;
    std::string_view lower;
    zqapi::DriveGroupMode mode;
};

// Completion offers the upper-case words in this order.
constexpr std::array<ModeWord, 5> k_mode_words = {{
    {"RAID0", "raid0", zqapi::DGM_RAID0},
    {"RAID1", "raid1", zqapi::DGM_RAID1},
    {"RAID10", "raid10", zqapi::DGM_RAID10},
    {"RAID5", "raid5", zqapi::DGM_RAID5},
    {"RAID6", "raid6", zqapi::DGM_RAID6},
}};

// One instance is shared by the flag bindings and the handlers of a command. CheckArgs fills mode
// and pd_ids, which Run then reads.
struct CreateDriveGroupOptions {
    bool background_init = false;
    bool force_clean = false;
    bool foreground_init = false;
    bool quiet = false;
    // Filled by the argument check.
    zqapi::DriveGroupMode mode = zqapi::DGM_UNKNOWN;
    std::vector<uint32_t> pd_ids;
};

// The field name DgId is the key ZQ_JSON_RECORD writes in JSON output.
struct DriveGroupCreateResult {
    uint32_t DgId = 0;
};
ZQ_JSON_RECORD(DriveGroupCreateResult, DgId)

void PrintDriveGroupCreateResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                 const DriveGroupCreateResult& result) {
    // For dg_id 3 the success line reads DG3.
    zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "DG{}", result.DgId);
}

// Checked in this order, but CheckArgs refuses more than one init flag, so at most one is set
// here. With none set the result is DGIT_DEFAULT.
zqapi::DriveGroupInitType InitType(const CreateDriveGroupOptions& o) {
    if (o.background_init) {
        return zqapi::DGIT_BACKGROUND;
    }
    if (o.foreground_init) {
        return zqapi::DGIT_FOREGROUND;
    }
    if (o.force_clean) {
        return zqapi::DGIT_FORCE_CLEAN;
    }
    return zqapi::DGIT_DEFAULT;
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, CreateDriveGroupOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 2); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // Exactly the upper- or the lower-case word: "Raid5" is refused.
    o.mode = zqapi::DGM_UNKNOWN;
    // Each word appears in one entry only, so at most one entry matches even though the loop does
    // not stop early.
    for (const auto& word : k_mode_words) {
        if (args[0] == word.upper || args[0] == word.lower) {
            o.mode = word.mode;
        }
    }
    // mode is reset just above, so a value from an earlier check cannot survive an unknown word.
    if (o.mode == zqapi::DGM_UNKNOWN) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("Unsupported DG mode {}", args[0]));
    }
    // Counts the set flags: -b with -z sums to 2 and is refused.
    if (int(o.background_init) + int(o.foreground_init) + int(o.force_clean) > 1) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError(std::string("Invalid init flag: -b -z -f are mutually exclusive")));
    }
    // Everything after the mode word is a PD ID or a range such as 0-2. MinArgs(2) ensures at
    // least one is present.
    std::vector<std::string> id_args(args.begin() + 1, args.end());
    auto ids = common::ExpandRangeIdListArgs(id_args, k_pd_id_min, k_pd_id_max);
    if (!ids) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("Specified PD ID incorrect: {}", ids.error().Error()));
    }
    o.pd_ids = std::move(*ids);
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const CreateDriveGroupOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    // A client that cannot be made is reported through the same output path as a daemon error.
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::DriveGroupCreateRequest request;
    for (uint32_t id : o.pd_ids) {
        request.add_pd_ids(id);
    }
    request.set_mode(o.mode);
    request.set_init_type(InitType(o));

    zqoutput::Result<zqapi::DriveGroupCreateReply> reply;
    {
        // In JSON the output stream must carry the document alone.
        std::unique_ptr<ProgressDots> dots;
        // Dots are shown only without --quiet and outside JSON output.
        if (!o.quiet && !sink.json()) {
            dots = std::make_unique<ProgressDots>(sink.out);
        }
        // The block ends the dots' lifetime right after the call returns, before any result is
        // printed.
        reply = (*client)->DriveGroupCreate(request);
    }
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    // The reply's dg_id is narrowed to uint32_t for the record.
    DriveGroupCreateResult result{static_cast<uint32_t>(reply->dg_id())};
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), result, PrintDriveGroupCreateResult);
}

cli::Completion Complete(const zqutils::Context& ctx, const std::vector<std::string>& args,
                         const std::string& to_complete) {
    // The first word is the mode, so with no words typed yet completion offers the five upper-case
    // mode words matching the prefix.
    if (args.empty()) {
        std::vector<std::string> modes;
        for (const auto& word : k_mode_words) {
            modes.emplace_back(word.upper);
        }
        return cli::Completion{common::GetAllMatchedPrefix(modes, to_complete), cli::k_comp_no_file};
    }
    auto client = ctx.client();
    // args[0] is the mode word. Only the IDs after it are removed from the existing PD IDs, so
    // each ID is offered once.
    std::vector<std::string> typed(args.begin() + 1, args.end());
    std::vector<std::string> left =
        common::RemoveExistArgs(zqapi::GetExistPDIDs(client ? client->get() : nullptr), typed);
    // With one candidate or none left, the no-space directive is used; otherwise only file
    // completion is turned off.
    int directive = left.size() <= 1 ? cli::k_comp_no_space : cli::k_comp_no_file;
    return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateDriveGroupCmd(zqutils::Context& ctx) {
    // Shared by the flag bindings and the three handlers, so the parsed values live as long as the
    // command.
    auto opts = std::make_shared<CreateDriveGroupOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "drive_group <Mode> <PD_ID>...";
    cmd->aliases = {"dg"};
    cmd->short_desc = "Create a drive group";
    cmd->long_desc = "Create a drive group.";
    cmd->example =
        "  # Create a RAID10 DG with PD0 and PD1\n"
        "    zorqactl create drive_group RAID10 0 1\n"
        "\n"
        "  # Create a RAID5 DG with PD0, 1, 2 and 5\n"
        "    zorqactl create drive_group RAID5 0 1 2 5\n"
        "    or\n"
        "    zorqactl create drive_group RAID5 0-2 5\n"
        "\n"
        "Mode:\n"
        "  RAID0, RAID1, RAID10, RAID5, RAID6";
    cmd->flags().add_bool(opts->background_init, "background-init", "b", false, "Background initialization");
    cmd->flags().add_bool(opts->force_clean, "force-clean", "f", false, "Ignore initialization(Danger)");
    cmd->flags().add_bool(opts->foreground_init, "foreground-init", "z", false,
                          "Foreground initialization(Write Zeros)");
    cmd->flags().add_bool(opts->quiet, "quiet", "q", false, "Disable printing of dots");
    // CheckArgs receives the command being run as self, so errors are reported under its names.
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) { return Complete(ctx, args, to_complete); };
    return cmd;
}

}  // namespace subcmd
