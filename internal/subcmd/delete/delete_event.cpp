// verorize delete event: prunes the event log by date, by count, or both.

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/calendar_time.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"

namespace subcmd {

namespace {

struct DeleteEventOptions {
    std::string date;  // --date as typed
    // -1 is the flag's default and means --entries was not given; 0 or more is the number of
    // newest entries to keep, so -e 0 removes them all.
    int32_t entries = -1;
    // Filled by the argument check.
    int64_t epoch = 0;
};

// Local midnight at the start of "yyyy/mm/dd"; out-of-range months and days roll over.
zqoutput::Result<int64_t> ParseDate(const std::string& date) {
    // Every failure below returns this one message, which names the whole typed date rather than
    // the piece that failed.
    const zqoutput::Status failed = zqoutput::SyntaxError(fmt::format("Failed to parse date: {}", date));
    const std::vector<std::string> pieces = calendar::SplitAll(date, '/');
    // Exactly three slash-separated pieces are needed, so 2022/05 and 2022/05/20/1 both fail.
    if (pieces.size() != 3) {
        return zqoutput::Fail(failed);
    }
    int64_t fields[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        // Each piece must parse as a signed 32-bit number, so 2022/May/20 fails; the three values
        // go to LocalCivilTime as year, month and day, with a final 0.
        auto value = leaf::ParseSignedBits(pieces[i], 32);
        if (!value) {
            return zqoutput::Fail(failed);
        }
        fields[i] = *value;
    }
    // The daemon takes no time before 1970; such a date cannot be meant.
    auto midnight = calendar::LocalCivilTime(fields[0], fields[1], fields[2], 0);
    if (!midnight) {
        return zqoutput::Fail(failed);
    }
    return midnight->seconds;
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DeleteEventOptions& o) {
    // -1 is allowed as the unset marker, so only values below it are refused.
    if (o.entries < -1) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("Argument 'max_entries' cannot be negative"));
    }
    // Reset so that a date from an earlier check does not remain when --date is absent.
    o.epoch = 0;
    if (!o.date.empty()) {
        auto epoch = ParseDate(o.date);
        if (!epoch) {
            return leaf::Report(ctx, cmd, epoch.error());
        }
        o.epoch = *epoch;
    } else if (o.entries == -1) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError("Requires at least 1 argument(s)"));
    }
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DeleteEventOptions& o) {
    auto client = ctx.client();
    if (!client) {
        return leaf::Report(ctx, cmd, client.error());
    }
    zqapi::EventDeleteRequest request;
    // When a flag was absent, its marker value (epoch 0 or entries -1) is sent as it is.
    request.set_epoch(o.epoch);
    request.set_entries(o.entries);
    auto reply = (*client)->EventDelete(request);
    // Success and failure both go through leaf::Report, and no result record is printed.
    return leaf::Report(ctx, cmd, reply ? zqoutput::Status() : reply.error());
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteEventCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DeleteEventOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "event";
    cmd->aliases = {"ev"};
    cmd->short_desc = "Delete event entries";
    cmd->long_desc = "Delete event entries";
    cmd->example =
        "  # Keep the latest 1000 entries and delete all others.\n"
        "    verorize delete event -e 1000\n"
        "  # Delete the event entries order than 2022/05/20\n"
        "    verorize delete event -d 2022/05/20\n"
        "  # Delete all events\n"
        "    verorize delete event -e 0";
    cmd->flags().add_string(opts->date, "date", "d", "", "Delete event entries before the date.");
    cmd->flags().add_int32(opts->entries, "entries", "e", -1, "Keep the latest number of entries.");
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) {
        return CheckArgs(ctx, self, *opts);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
