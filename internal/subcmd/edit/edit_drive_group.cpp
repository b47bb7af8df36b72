// verorize edit drive_group: one attribute of one daemon drive group.

#include <fmt/core.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/error.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"
#include "pkg/common/attributes.h"

namespace subcmd {

namespace {

// Maps each attribute to the values it accepts. CheckArgs, the example text and the completion all
// read this table, so an entry added here shows up in all three.
common::AttrTable DriveGroupAttrTable() {
    return {
        {"rebuild_speed", {"low", "normal", "high"}},
        {"locating", {"start", "stop"}},
        {"rescue_mode", {"on"}},
        {"marker", {"forced_online"}},
    };
}

// The attribute and value are stored as typed, because CheckArgs only validates them against the
// table.
struct EditDriveGroupOptions {
    // Filled by the argument check; attribute and value are sent as typed.
    int32_t dg_id = 0;
    std::string attr;
    std::string val;
};

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, EditDriveGroupOptions& o,
                           const std::vector<std::string>& args) {
    auto syntax = [&](std::string msg) { return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::move(msg))); };
    // Exactly three words: DG ID, attribute and value.
    if (std::string msg = common::ExactArgs(args, 3); !msg.empty()) {
        return syntax(msg);
    }
    // Any 32-bit ID goes to the daemon: MD drive groups have nothing to edit here.
    auto id = leaf::ParseSignedBits(args[0], 32);
    if (!id) {
        return syntax(fmt::format("Specified DG ID incorrect format: {}", id.error().message()));
    }
    // Rejects an unknown attribute, and a known attribute with an unlisted value, such as
    // "rebuild_speed fast".
    if (std::string msg = common::CheckValidAttr(DriveGroupAttrTable(), {args[1], args[2]}); !msg.empty()) {
        return syntax(msg);
    }
    o.dg_id = static_cast<int32_t>(*id);
    o.attr = args[1];
    o.val = args[2];
    return {};
}

// Sends one DriveGroupEdit request. A success prints only the command status, with no data record.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const EditDriveGroupOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::DriveGroupEditRequest request;
    request.set_dg_id(o.dg_id);
    request.set_attr(o.attr);
    request.set_val(o.val);
    auto reply = (*client)->DriveGroupEdit(request);
    return zqoutput::OutputCommandResult(sink, names, reply ? zqoutput::Status() : reply.error());
}

}  // namespace

std::unique_ptr<cli::Command> NewEditDriveGroupCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<EditDriveGroupOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "drive_group <DG_ID> <Attribute> <Value>";
    cmd->aliases = {"dg"};
    cmd->short_desc = "Edit drive group setting";
    cmd->long_desc = "Edit drive group setting";
    // The fixed example is followed by the text generated from the attribute table, so the help
    // lists every allowed value.
    cmd->example = std::string(
                       "  # Adjust DG0 rebuild speed to high\n"
                       "    zorqactl edit dg 0 rebuild_speed high\n") +
                   common::GenerateValidAttrStr(DriveGroupAttrTable());
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    // The first word completes from the DG IDs reported by the daemon. If no connection can be
    // made, a null client is passed to the lookup.
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) {
        if (args.empty()) {
            auto client = ctx.client();
            return cli::Completion{
                common::GetAllMatchedPrefix(zqapi::GetExistDGIDs(client ? client->get() : nullptr), to_complete),
                cli::k_comp_no_file};
        }
        // The DG ID is dropped, so the attribute completer sees the attribute as the first word
        // and the value as the second.
        std::vector<std::string> words(args.begin() + 1, args.end());
        return leaf::ToCliCompletion(common::CompleteValidAttr(DriveGroupAttrTable(), words, to_complete));
    };
    return cmd;
}

}  // namespace subcmd
