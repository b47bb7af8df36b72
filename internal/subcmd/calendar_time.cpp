/*
 * Converts calendar input typed on the command line into seconds since 1970 using the C library.
 * LocalCivilTime and OneCalendarYearBefore let mktime normalise the fields in the local zone.
 * ParseUtcDateTime checks a fixed-width string with FixedDigits and DaysIn before calling timegm.
 * Every negative result becomes empty or 0, so callers never see a time before 1970.
 */
#include "internal/subcmd/calendar_time.h"

#include <climits>
#include <ctime>

namespace subcmd::calendar {

namespace {

// True when v survives the cast to int. For example, year -2147483648 minus 1900 gives
// -2147485548, which fails here, so LocalCivilTime returns empty instead of wrapping.
bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// Reads exactly `width` ASCII digits at `pos`.
std::optional<int> FixedDigits(std::string_view text, size_t pos, size_t width) {
    // Checked before any index is read. At pos 17 with width 2, a 19-character text reads indexes
    // 17 and 18.
    if (pos + width > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        // Only digits are accepted, with no sign or space. At the widths used here (at most 4) the
        // value stays below 10000 and cannot overflow.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 is not.
bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysIn(int month, int year) {
    static const int k_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1-12, which the caller checks first; k_days is indexed from 0.
    return month == 2 && IsLeap(year) ? 29 : k_days[month - 1];
}

}  // namespace

std::vector<std::string> SplitAll(std::string_view text, char sep) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t end = text.find(sep, start);
        // When no separator is left, the rest of the text is the last piece. A trailing sep
        // therefore gives an empty final piece, and an empty text gives one empty piece.
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return pieces;
        }
        start = end + 1;
    }
}

std::optional<LocalInstant> LocalCivilTime(int64_t year, int64_t month, int64_t day, int64_t hour) {
    // The fields come from 32-bit arguments; tm holds them in int after the offsets.
    if (!FitsInt(year - 1900) || !FitsInt(month - 1) || !FitsInt(day) || !FitsInt(hour)) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = static_cast<int>(year - 1900);
    tm.tm_mon = static_cast<int>(month - 1);
    tm.tm_mday = static_cast<int>(day);
    tm.tm_hour = static_cast<int>(hour);
    // Let the zone decide whether summer time applies, or summer dates land an hour off.
    tm.tm_isdst = -1;
    // mktime normalises tm in place, so tm_mday afterwards is the day after rollover. Day 30 of
    // month 2 in a non-leap year comes back as mday 2 (in March).
    const std::time_t t = std::mktime(&tm);
    // -1 is also 1969-12-31 23:59:59 UTC, which is refused anyway.
    if (t < 0) {
        return std::nullopt;
    }
    return LocalInstant{static_cast<int64_t>(t), tm.tm_mday};
}

std::optional<int64_t> ParseUtcDateTime(std::string_view text) {
    // yyyy-MM-dd hh:mm:ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    auto year = FixedDigits(text, 0, 4);
    auto month = FixedDigits(text, 5, 2);
    auto day = FixedDigits(text, 8, 2);
    auto hour = FixedDigits(text, 11, 2);
    auto minute = FixedDigits(text, 14, 2);
    auto second = FixedDigits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) {
        return std::nullopt;
    }
    // Fields are range-checked before timegm so they are refused rather than normalised. For
    // example, 2023-02-29 fails because DaysIn gives 28.
    if (*month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, *year) || *hour > 23 || *minute > 59 ||
        *second > 59) {
        return std::nullopt;
    }
    std::tm tm{};
    tm.tm_year = *year - 1900;
    tm.tm_mon = *month - 1;
    tm.tm_mday = *day;
    tm.tm_hour = *hour;
    tm.tm_min = *minute;
    tm.tm_sec = *second;
    // timegm reads the fields as UTC, with no zone or daylight-saving offset.
    const std::time_t t = timegm(&tm);
    if (t < 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(t);
}

int64_t OneCalendarYearBefore(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) {
        return 0;
    }
    // Only the year moves back. mktime then rolls 29 February into 1 March and, with tm_isdst -1,
    // uses the offset in force a year earlier.
    tm.tm_year -= 1;
    tm.tm_isdst = -1;
    const std::time_t before = std::mktime(&tm);
    // A failed conversion (-1) and a pre-1970 result both clamp to 0, as does a failed localtime_r
    // above.
    return before < 0 ? 0 : static_cast<int64_t>(before);
}

}  // namespace subcmd::calendar
