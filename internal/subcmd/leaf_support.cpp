/*
 * Implements small helpers used by leaf commands: blank and white-space trimming, ID cells,
 * bounded signed integer parsing with fixed error texts, host and completion conversions, and
 * per-ID result printing. None of the functions keep state, and each stands alone.
 */
#include "internal/subcmd/leaf_support.h"

#include <fmt/core.h>

#include <limits>

#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace subcmd::leaf {

std::string TrimBlanks(std::string_view text) {
    // Removes only spaces, and only at the end. An empty text, or one made only of spaces, gives
    // an empty string.
    size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string TrimSpace(std::string_view text) {
    constexpr std::string_view k_space = " \t\n\v\f\r";
    size_t begin = text.find_first_not_of(k_space);
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(k_space);
    // Since begin was found, end is found too and end >= begin. For example, "  ab " gives begin 2
    // and end 3, which yields "ab".
    return std::string(text.substr(begin, end - begin + 1));
}

std::string IdOrNA(int32_t id) { return id == -1 ? std::string("N/A") : std::to_string(id); }

zqoutput::Result<int64_t> ParseSignedBits(std::string_view text, int bits) {
    auto syntax = [&] {
        return zqoutput::Fail(
            zqoutput::Status::Plain(fmt::format("strconv.ParseInt: parsing \"{}\": invalid syntax", text)));
    };
    auto range = [&] {
        return zqoutput::Fail(
            zqoutput::Status::Plain(fmt::format("strconv.ParseInt: parsing \"{}\": value out of range", text)));
    };
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return syntax();
    }
    // Magnitudes up to 2^(bits-1) fit (the negative bound); anything longer is out
    // of range, but only once every character is known to be a digit.
    const uint64_t limit = uint64_t{1} << (bits - 1);
    uint64_t magnitude = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return syntax();
        }
        // Accumulation stops once the limit is passed so magnitude cannot wrap, but the scan goes
        // on. As a result, "99999999999x" is a syntax error, not out of range.
        if (!overflow) {
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
            overflow = magnitude > limit;
        }
    }
    if (overflow || (!negative && magnitude == limit)) {
        return range();
    }
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

mdutil::Host MdHost(const zqutils::Context& ctx) {
    mdutil::Host host;
    // Without an environment in the context, the host keeps its default environment.
    if (ctx.env) {
        host.env = ctx.env;
    }
    return host;
}

cli::Completion ToCliCompletion(const common::Completion& completion) {
    return cli::Completion{completion.candidates, static_cast<int>(completion.directive)};
}

zqoutput::Status Report(const zqutils::Context& ctx, const cli::Command& command, const zqoutput::Status& status) {
    return zqoutput::OutputCommandResult(zqutils::Sink(ctx), zqutils::NamesOf(command), status);
}

void PrintPerIdResults(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                       const std::vector<uint32_t>& successful, const std::vector<zqoutput::FailedIdStatus>& failed,
                       const std::function<std::string(uint32_t)>& name_of) {
    for (uint32_t id : successful) {
        zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), name_of(id));
    }
    for (const auto& f : failed) {
        // A zero code becomes k_code_unknown so the entry still prints as a failure.
        int code = f.ErrorCode == 0 ? zqoutput::k_code_unknown : static_cast<int>(f.ErrorCode);
        zqoutput::PrintCommandResult(sink, names, zqoutput::Status(code, f.ErrorMessage), name_of(f.Id));
    }
}

}  // namespace subcmd::leaf
