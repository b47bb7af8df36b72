#pragma once
// Helpers shared by the leaf commands of several verbs and nouns:
// trimming, ID cells, integer arguments read the way the product always read them,
// the MD host of a context and the bridge between completion types.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/command.h"
#include "internal/mdutil/mdutil.h"
#include "internal/zqoutput/error.h"
#include "internal/zqoutput/status.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/context.h"
#include "pkg/common/attributes.h"

namespace subcmd::leaf {

// `text` without trailing blanks (only ' '; firmware pads with blanks).
std::string TrimBlanks(std::string_view text);

// `text` without leading or trailing white space.
std::string TrimSpace(std::string_view text);

// The decimal ID, or "N/A" for -1 (no slot, no drive group).
std::string IdOrNA(int32_t id);

// Reads a decimal integer with an optional sign that must fit in `bits` bits
// (signed). Errors are plain and quote the text:
// `strconv.ParseInt: parsing "x": invalid syntax` / `... value out of range`.
zqoutput::Result<int64_t> ParseSignedBits(std::string_view text, int bits);

// The MD helpers' view of the host the context describes (its environment).
mdutil::Host MdHost(const zqutils::Context& ctx);

// The grammar's completion answer in the command framework's form.
cli::Completion ToCliCompletion(const common::Completion& completion);

// Reports `status` through the output step of `command` (result line, and the
// envelope with a null result in JSON) and returns it unchanged.
zqoutput::Status Report(const zqutils::Context& ctx, const cli::Command& command, const zqoutput::Status& status);

// The daemon's failed entries of a per-ID call as the tool's records, codes and
// messages as received.
template <typename FailedEntries>
std::vector<zqoutput::FailedIdStatus> ToFailedIdStatuses(const FailedEntries& failed) {
    std::vector<zqoutput::FailedIdStatus> records;
    records.reserve(static_cast<size_t>(failed.size()));
    for (const auto& f : failed) {
        records.push_back(zqoutput::FailedIdStatus{f.id(), f.code(), f.error_message()});
    }
    return records;
}

// The result lines of a per-ID outcome: one success line per ID of `successful`, then
// one failure line per entry of `failed`, each object named by `name_of(id)`. An
// entry without a code fails with code 2: proto3 drops a zero code, and an entry
// that carries only a message is still a failure, never a success line.
void PrintPerIdResults(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                       const std::vector<uint32_t>& successful, const std::vector<zqoutput::FailedIdStatus>& failed,
                       const std::function<std::string(uint32_t)>& name_of);

}  // namespace subcmd::leaf
