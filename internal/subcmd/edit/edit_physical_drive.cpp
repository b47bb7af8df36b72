// verorize edit physical_drive: marker, hot-spare assignment or locate indicator
// of one or more PDs, one daemon call per PD.

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/subcmd/nouns.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/error.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"
#include "pkg/common/attributes.h"
#include "pkg/common/ranges.h"

namespace subcmd {

namespace {

// PD IDs are accepted from 0 to 31. DG IDs in a hot-spare list are accepted from 0 to 3, which
// matches the daemon range that ends below the first MD group ID.
constexpr uint32_t k_pd_id_max = 31;
constexpr uint32_t k_dg_id_max = 3;
constexpr const char* k_hotspare = "hotspare";

// The DG ID placeholder in the hotspare entry is replaced with the existing DG IDs before
// validation and completion, so only existing groups are accepted.
common::AttrTable PhysicalDriveAttrTable() {
    return {
        {"marker", {"offline", "online", "bad", "good"}},
        {k_hotspare, {"none", "global", std::string(common::k_dg_id_placeholder)}},
        {"locating", {"start", "stop"}},
    };
}

// The client is opened during CheckArgs and moved out by Run, so one check-and-run uses one
// connection.
struct EditPhysicalDriveOptions {
    // Filled by the argument check.
    std::vector<uint32_t> pd_ids;
    std::string attr;
    std::string val;
    // The connection the check opened to learn the drive groups, reused by the run.
    std::unique_ptr<zqapi::ZorqaAPIClient> client;
};

// The PD IDs edited successfully and those that failed, each failure with its error code and
// message.
struct EditPhysicalDriveResult {
    std::vector<uint32_t> SuccessfulPdIds;
    std::vector<zqoutput::FailedIdStatus> FailedPdIds;
};

// An empty list is written as JSON null rather than [], unlike Exported in the describe result.
void to_json(zqoutput::Json& j, const EditPhysicalDriveResult& r) {
    j = zqoutput::Json::object();
    j["SuccessfulPdIds"] = r.SuccessfulPdIds.empty() ? zqoutput::Json(nullptr) : zqoutput::Json(r.SuccessfulPdIds);
    j["FailedPdIds"] = r.FailedPdIds.empty() ? zqoutput::Json(nullptr) : zqoutput::Json(r.FailedPdIds);
}

// Prints one line per PD, all successes first and then all failures, so the lines do not follow
// the typed order when the results are mixed.
void PrintEditPhysicalDriveResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                  const EditPhysicalDriveResult& r) {
    for (uint32_t id : r.SuccessfulPdIds) {
        zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "PD{}", id);
    }
    for (const auto& f : r.FailedPdIds) {
        zqoutput::PrintCommandResult(sink, names, zqoutput::Status(static_cast<int>(f.ErrorCode), f.ErrorMessage),
                                     "PD{}", f.Id);
    }
}

// Joins IDs with commas and no spaces, for example {0,1,2} gives "0,1,2" and an empty list gives
// "".
std::string JoinIds(const std::vector<uint32_t>& ids) {
    std::string text;
    for (uint32_t id : ids) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(id);
    }
    return text;
}

// At least three words are required, with more allowed, because a hot-spare DG list may be split
// over several words, as in "0-1 2".
zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, EditPhysicalDriveOptions& o,
                           const std::vector<std::string>& args) {
    auto syntax = [&](std::string msg) { return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::move(msg))); };
    if (std::string msg = common::MinArgs(args, 3); !msg.empty()) {
        return syntax(msg);
    }
    // Expands the first word, which may hold ranges, into PD IDs limited to 0 through 31.
    auto pd_ids = common::ExpandRangeIdList(args[0], 0, k_pd_id_max);
    if (!pd_ids) {
        return syntax(fmt::format("Specified PD ID incorrect format: {}", pd_ids.error().ErrorMessage));
    }
    o.pd_ids = std::move(*pd_ids);
    o.attr = args[1];
    o.val = args[2];

    // Connects now so the table can hold the existing DG IDs. On failure the client stays null and
    // the lookup gets a null pointer.
    auto client = ctx.client();
    o.client = client ? std::move(*client) : nullptr;
    common::AttrTable table = PhysicalDriveAttrTable();
    common::ReplaceExistIDs(table, zqapi::GetExistDGIDs(o.client.get()));

    if (o.attr == k_hotspare) {
        // Every word from the value position onward is parsed together as one DG ID list.
        std::vector<std::string> values(args.begin() + 2, args.end());
        auto dg_ids = common::ExpandRangeIdListArgs(values, 0, k_dg_id_max);
        if (!dg_ids) {
            // Not a drive-group list: a word such as none or global.
            if (std::string msg = common::CheckValidAttr(table, {o.attr, o.val}); !msg.empty()) {
                return syntax(msg);
            }
            return {};
        }
        for (uint32_t id : *dg_ids) {
            // Each DG ID is checked separately against the table, so one missing or out-of-range
            // group rejects the whole command.
            if (std::string msg = common::CheckValidAttr(table, {o.attr, std::to_string(id)}); !msg.empty()) {
                return syntax(msg);
            }
        }
        // The daemon receives the normalized list, so "0-1 2" is sent as "0,1,2".
        o.val = JoinIds(*dg_ids);
        return {};
    }
    if (std::string msg = common::CheckValidAttr(table, {o.attr, o.val}); !msg.empty()) {
        return syntax(msg);
    }
    return {};
}

// Reuses the connection left by CheckArgs and dials a new one only when none was kept.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, EditPhysicalDriveOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    std::unique_ptr<zqapi::ZorqaAPIClient> client = std::move(o.client);
    if (!client) {
        auto dialed = ctx.client();
        if (!dialed) {
            return zqoutput::OutputCommandResult(sink, names, dialed.error());
        }
        client = std::move(*dialed);
    }
    EditPhysicalDriveResult result;
    // One request is sent per PD, and a failure is recorded without stopping the remaining PDs.
    for (uint32_t id : o.pd_ids) {
        zqapi::PhysicalDriveEditRequest request;
        request.set_pd_id(static_cast<int32_t>(id));
        request.set_attr(o.attr);
        request.set_val(o.val);
        auto reply = client->PhysicalDriveEdit(request);
        if (reply) {
            result.SuccessfulPdIds.push_back(id);
        } else {
            result.FailedPdIds.push_back(zqoutput::MakeFailedIdStatus(id, reply.error()));
        }
    }
    // Any failure, including the case where every PD fails, gives the partial-error status, while
    // the per-PD lines still print.
    zqoutput::Status status = result.FailedPdIds.empty()
                                  ? zqoutput::Status()
                                  : zqoutput::CommandPartialError(std::string("Failed to edit some PDs."));
    return zqoutput::OutputCommandResult(sink, names, status, result, PrintEditPhysicalDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewEditPhysicalDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<EditPhysicalDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive <PD_ID> <Attribute> <Value>";
    cmd->aliases = {"pd"};
    cmd->short_desc = "Edit physical drive setting";
    cmd->long_desc = "Edit physical drive setting";
    cmd->example = std::string(
                       "  # Manually mark PD0 state to offline\n"
                       "    zorqactl edit pd 0 marker offline\n"
                       "\n"
                       "  # Manually mark PD0 a bad drive\n"
                       "    zorqactl edit pd 0 marker bad\n"
                       "\n"
                       "  # Set PD0 as a global hostspare\n"
                       "    zorqactl edit pd 0 hotspare global\n"
                       "\n"
                       "  # Set PD0 as the hotspare for DG0, DG1 and DG2\n"
                       "    zorqactl edit pd 0 hotspare 0-1 2\n"
                       "\n"
                       "  # Start locating PD0\n"
                       "    zorqactl edit pd 0 locating start\n") +
                   common::GenerateValidAttrStr(PhysicalDriveAttrTable());
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    // Dials the daemon on each completion request. The first word completes PD IDs and later words
    // complete from the table with the existing DG IDs filled in.
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) {
        auto client = ctx.client();
        zqapi::ZorqaAPIClient* api = client ? client->get() : nullptr;
        if (args.empty()) {
            return cli::Completion{common::GetAllMatchedPrefix(zqapi::GetExistPDIDs(api), to_complete),
                                   cli::k_comp_no_file};
        }
        common::AttrTable table = PhysicalDriveAttrTable();
        common::ReplaceExistIDs(table, zqapi::GetExistDGIDs(api));
        std::vector<std::string> words(args.begin() + 1, args.end());
        return leaf::ToCliCompletion(common::CompleteValidAttr(table, words, to_complete));
    };
    return cmd;
}

}  // namespace subcmd
