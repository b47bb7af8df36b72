#pragma once
// Calendar times typed on the command line by the consistency-check and event
// commands: local civil times normalised as calendar arithmetic does, the strict
// UTC date-time form and the default event window. Times are 64-bit seconds since
// 1970-01-01 00:00:00 UTC; nothing before 1970 is ever returned.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace subcmd::calendar {

// `text` cut at every `sep`, empty pieces included ("a//b" gives three pieces).
std::vector<std::string> SplitAll(std::string_view text, char sep);

// A local civil time after normalisation: its instant and its day of the month.
struct LocalInstant {
    int64_t seconds = 0;
    int mday = 0;
};

// year-month-day hour:00:00 in the machine's local zone, with overflowing fields
// rolled over (30 February is 2 March) and daylight saving decided by the zone.
// Empty when the C library cannot convert it or the instant falls before 1970.
std::optional<LocalInstant> LocalCivilTime(int64_t year, int64_t month, int64_t day, int64_t hour);

// Reads "yyyy-MM-dd hh:mm:ss" as UTC: every field at its full width, ASCII digits,
// month 01-12, a day that exists in that month, hour 00-23, minute and second 00-59.
// Empty for anything else and for instants before 1970.
std::optional<int64_t> ParseUtcDateTime(std::string_view text);

// The same wall-clock time one calendar year before `now` in the local zone
// (29 February rolls over to 1 March), in whole seconds; never below 0.
int64_t OneCalendarYearBefore(std::chrono::system_clock::time_point now);

}  // namespace subcmd::calendar
