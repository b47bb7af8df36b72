/*
 * Maps consistency-check schedule modes and policies between their command-line words and API enum
 * values. Two static word tables are searched linearly in both directions. ParseScheduleSetting
 * chains these lookups with DateField and calendar::LocalCivilTime to turn the schedule_mode words
 * into a mode and a start instant. Each failure becomes a syntax error.
 */
#include "internal/subcmd/consistency_check_words.h"

#include <fmt/format.h>

#include "internal/subcmd/calendar_time.h"
#include "internal/subcmd/leaf_support.h"

namespace subcmd::cc {

namespace {

// A field of the start time: a signed 32-bit decimal in [lo, hi], else `message`.
zqoutput::Result<int64_t> DateField(std::string_view text, int64_t lo, int64_t hi, const char* message) {
    // The 32-bit parse bounds the value before the range check. Text that does not parse and a
    // value outside [lo, hi] give the same message.
    auto value = leaf::ParseSignedBits(text, 32);
    if (!value || *value < lo || *value > hi) {
        // message carries one {} for the offending text and is only known at run time, hence
        // fmt::runtime.
        return zqoutput::Fail(zqoutput::SyntaxError(fmt::format(fmt::runtime(message), text)));
    }
    return *value;
}

}  // namespace

const std::vector<ScheduleModeWord>& ScheduleModeWords() {
    // A function-local static, built once on first use. Lookups in both directions walk this
    // order.
    static const std::vector<ScheduleModeWord> k_words = {
        {"off", zqapi::CCS_OFF},       {"continuously", zqapi::CCS_CONTINUOUSLY},
        {"hourly", zqapi::CCS_HOURLY}, {"daily", zqapi::CCS_DAILY},
        {"weekly", zqapi::CCS_WEEKLY}, {"monthly", zqapi::CCS_MONTHLY},
    };
    return k_words;
}

const std::vector<PolicyWord>& PolicyWords() {
    static const std::vector<PolicyWord> k_words = {
        {"stop_on_error", zqapi::CCP_STOP_ON_ERROR},
        {"auto_fix", zqapi::CCP_AUTO_FIX},
    };
    return k_words;
}

std::optional<zqapi::CCScheduleMode> ScheduleModeOfWord(std::string_view word) {
    for (const ScheduleModeWord& m : ScheduleModeWords()) {
        if (word == m.word) {
            return m.mode;
        }
    }
    return std::nullopt;
}

bool ScheduleModeNeedsStart(zqapi::CCScheduleMode mode) {
    return mode != zqapi::CCS_OFF && mode != zqapi::CCS_CONTINUOUSLY;
}

zqoutput::Result<zqapi::CCPolicy> PolicyOfWord(std::string_view word, bool empty_is_none) {
    // An empty word means no policy only when the caller allows it. Otherwise it falls through the
    // loop and fails as an unknown policy.
    if (word.empty() && empty_is_none) {
        return zqapi::CCP_NONE;
    }
    for (const PolicyWord& p : PolicyWords()) {
        if (word == p.word) {
            return p.policy;
        }
    }
    return zqoutput::Fail(zqoutput::SyntaxError(fmt::format("Unknown consistency check policy: {}", word)));
}

// Takes an int because the daemon's number may match no table entry. Such a number yields ""
// rather than a failure.
std::string ScheduleModeText(int mode) {
    for (const ScheduleModeWord& m : ScheduleModeWords()) {
        if (mode == static_cast<int>(m.mode)) {
            return m.word;
        }
    }
    return {};
}

std::string PolicyText(int policy) {
    for (const PolicyWord& p : PolicyWords()) {
        if (policy == static_cast<int>(p.policy)) {
            return p.word;
        }
    }
    return {};
}

zqoutput::Result<ScheduleSetting> ParseScheduleSetting(const std::vector<std::string>& args) {
    // args[1] is read without a size check, so the caller must supply it.
    const std::optional<zqapi::CCScheduleMode> mode = ScheduleModeOfWord(args[1]);
    if (!mode) {
        return zqoutput::Fail(zqoutput::SyntaxError(fmt::format("Unknown schedule_mode value: {}", args[1])));
    }
    // off and continuously take no start: schedule_mode off gives base_epoch 0, and any extra word
    // is refused.
    if (!ScheduleModeNeedsStart(*mode)) {
        if (args.size() != 2) {
            return zqoutput::Fail(zqoutput::SyntaxError("Need exactly 2 arguments"));
        }
        return ScheduleSetting{*mode, 0};
    }
    if (args.size() != 4) {
        return zqoutput::Fail(zqoutput::SyntaxError("Need exactly 4 arguments"));
    }
    const std::string& date = args[2];
    // SplitAll keeps empty pieces. So 2024//01 still yields three pieces and then fails on the
    // empty month with "Invalid month".
    const std::vector<std::string> pieces = calendar::SplitAll(date, '/');
    if (pieces.size() != 3) {
        return zqoutput::Fail(zqoutput::SyntaxError(fmt::format("Failed to parse date: {}", date)));
    }
    // A range of plus or minus 2^40 never rejects a 32-bit value. The year is therefore limited
    // only by the parse and later by LocalCivilTime.
    constexpr int64_t k_any = int64_t{1} << 40;  // the 32-bit parse is the only limit on the year
    auto year = DateField(pieces[0], -k_any, k_any, "Invalid year: {}");
    if (!year) {
        return zqoutput::Fail(year.error());
    }
    auto month = DateField(pieces[1], 1, 12, "Invalid month: {}");
    if (!month) {
        return zqoutput::Fail(month.error());
    }
    auto day = DateField(pieces[2], 1, 31, "Invalid day: {}");
    if (!day) {
        return zqoutput::Fail(day.error());
    }
    // The hour is a separate word, args[3], not part of the slash-separated date.
    auto hour = DateField(args[3], 0, 23, "Invalid hour: {}");
    if (!hour) {
        return zqoutput::Fail(hour.error());
    }
    // A day the month does not have rolls over into the next month; that, a time the
    // zone cannot express and a time before 1970 all mean the date does not exist.
    auto start = calendar::LocalCivilTime(*year, *month, *day, *hour);
    // Comparing mday catches rollover. 2023/02/30 normalises to 2 March, whose mday 2 differs from
    // 30, so the date is refused.
    if (!start || start->mday != *day) {
        return zqoutput::Fail(zqoutput::SyntaxError(fmt::format("Invalid date: {}", date)));
    }
    // LocalCivilTime never returns a negative instant, so the cast to uint64_t keeps the value.
    return ScheduleSetting{*mode, static_cast<uint64_t>(start->seconds)};
}

}  // namespace subcmd::cc
