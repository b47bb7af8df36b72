#pragma once
// The words of the consistency-check commands: schedule modes and policies as typed
// on the command line and as shown by describe. Words are case-sensitive.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zqoutput/status.h"
#include "zorqaapi_public.pb.h"

namespace subcmd::cc {

struct ScheduleModeWord {
    const char* word;
    zqapi::CCScheduleMode mode;
};

struct PolicyWord {
    const char* word;
    zqapi::CCPolicy policy;
};

// "off", "continuously", "hourly", "daily", "weekly", "monthly", in that order.
const std::vector<ScheduleModeWord>& ScheduleModeWords();

// "stop_on_error", "auto_fix", in that order.
const std::vector<PolicyWord>& PolicyWords();

// The mode a word names, or empty.
std::optional<zqapi::CCScheduleMode> ScheduleModeOfWord(std::string_view word);

// Whether a mode runs from a start time (every mode but off and continuously).
bool ScheduleModeNeedsStart(zqapi::CCScheduleMode mode);

// The policy a word names; "" gives CCP_NONE only when `empty_is_none`. Anything else
// fails with the syntax error "Unknown consistency check policy: <word>".
zqoutput::Result<zqapi::CCPolicy> PolicyOfWord(std::string_view word, bool empty_is_none = false);

// The word of a mode or policy number as the daemon sent it; "" for any other number.
std::string ScheduleModeText(int mode);
std::string PolicyText(int policy);

// A schedule as set from the command line: the mode and, for the modes that run
// from a start time, that time in seconds since 1970 (0 otherwise).
struct ScheduleSetting {
    zqapi::CCScheduleMode mode = zqapi::CCS_OFF;
    uint64_t base_epoch = 0;
};

// Reads the words `schedule_mode <mode> [yyyy/MM/dd hh]` (args[0] is "schedule_mode",
// args[1] must exist): the start is a local civil time, and a day the month does not
// have, a time the zone cannot express or a time before 1970 is an invalid date.
// Every failure is a syntax error with the command's own wording.
zqoutput::Result<ScheduleSetting> ParseScheduleSetting(const std::vector<std::string>& args);

}  // namespace subcmd::cc
