/*
 * Checks the calendar helpers used by the subcommands: splitting on a separator, turning a local
 * civil date and hour into epoch seconds under the current zone, strict parsing of a UTC
 * date-time, and stepping back one calendar year in local time. Zone-dependent cases install a
 * ZoneGuard for the zone under test, so each result is checked against fixed epoch seconds
 * regardless of the machine's zone.
 */
#include "internal/subcmd/calendar_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/zone_guard.h"

namespace subcmd_test {
namespace {

using testsupport::ZoneGuard;

using subcmd::calendar::LocalCivilTime;
using subcmd::calendar::OneCalendarYearBefore;
using subcmd::calendar::ParseUtcDateTime;
using subcmd::calendar::SplitAll;

// Splitting keeps every piece, so empty input gives one empty piece and a missing separator gives
// the whole string.
TEST(CalendarTime, SplitAllKeepsEmptyPieces) {
    EXPECT_EQ(SplitAll("2022/05/01", '/'), (std::vector<std::string>{"2022", "05", "01"}));
    EXPECT_EQ(SplitAll("a//b", '/'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitAll("", '/'), (std::vector<std::string>{""}));
    EXPECT_EQ(SplitAll("2022-05-01", '/'), (std::vector<std::string>{"2022-05-01"}));
}

TEST(CalendarTime, LocalCivilTimeNormalisesAndRefusesBefore1970) {
    // `seconds` empty means the call must refuse; `mday` is the day of month after normalisation.
    struct Case {
        const char* zone;
        int64_t year, month, day, hour;
        std::optional<int64_t> seconds;
        int mday;
    };
    // 1970-01-01 00:00 in Shanghai is 1969-12-31 16:00 UTC, before the epoch, so it is refused
    // even though the local year is 1970.
    const Case cases[] = {
        // 2022-05-01 13:00 in UTC+8 is 05:00 UTC
        {"Asia/Shanghai", 2022, 5, 1, 13, 1651381200, 1},
        {"Asia/Shanghai", 2024, 2, 29, 10, 1709172000, 29},
        // 30 February 2023 rolls over to 2 March
        {"Asia/Shanghai", 2023, 2, 30, 10, 1677722400, 2},
        // month 13 is January of the next year; day 0 the last day of the month before
        {"Asia/Shanghai", 2022, 13, 1, 0, 1672502400, 1},
        {"Asia/Shanghai", 2023, 3, 0, 0, 1677513600, 28},
        // summer and winter time: the zone decides, not the caller
        {"America/New_York", 2023, 7, 1, 8, 1688212800, 1},
        {"America/New_York", 2024, 1, 1, 7, 1704110400, 1},
        // before 1970 in UTC, though 1970 locally
        {"Asia/Shanghai", 1970, 1, 1, 0, std::nullopt, 0},
        {"UTC", 1970, 1, 1, 0, 0, 1},
        {"UTC", 1969, 12, 31, 23, std::nullopt, 0},
        {"UTC", -5, 1, 1, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        // A guard for each case's zone, so every case converts under its own zone.
        ZoneGuard zone(c.zone);
        auto got = LocalCivilTime(c.year, c.month, c.day, c.hour);
        SCOPED_TRACE(testing::Message() << c.zone << " " << c.year << "/" << c.month << "/" << c.day << " " << c.hour);
        // ASSERT stops the whole test at the first case where refusal disagrees, because
        // dereferencing `seconds` afterwards would be invalid.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            EXPECT_EQ(got->seconds, *c.seconds);
            EXPECT_EQ(got->mday, c.mday);
        }
    }
}

TEST(CalendarTime, UtcDateTimeNeedsEveryFieldAtFullWidth) {
    struct Case {
        const char* text;
        std::optional<int64_t> seconds;
    };
    // Every field must be zero-padded ASCII digits in exactly "YYYY-MM-DD HH:MM:SS", within
    // calendar ranges and not before 1970.
    const Case cases[] = {
        {"2023-11-01 00:00:00", 1698796800},
        {"1970-01-01 00:00:00", 0},
        {"2024-02-29 23:59:59", 1709251199},
        {"2000-02-29 00:00:00", 951782400},  // a century divisible by 400 is a leap year
        {"2023-11-1 00:00:00", std::nullopt},
        {"2023-1-01 00:00:00", std::nullopt},
        {"2023-11-01 0:00:00", std::nullopt},
        {"2023-11-01 00:0:00", std::nullopt},
        {"2023-11-01 00:00:0", std::nullopt},
        {"23-11-01 00:00:00", std::nullopt},
        {"2023-11-01T00:00:00", std::nullopt},
        {"2023/11/01 00:00:00", std::nullopt},
        {" 2023-11-01 00:00:00", std::nullopt},
        {"2023-11-01 00:00:00 ", std::nullopt},
        {"2023-11-01 00:00:00.5", std::nullopt},
        {"2023-11-01", std::nullopt},
        {"+023-11-01 00:00:00", std::nullopt},
        // full-width digits are not ASCII digits
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x93-11-01 00:00:00", std::nullopt},
        {"2023-00-01 00:00:00", std::nullopt},
        {"2023-13-01 00:00:00", std::nullopt},
        {"2023-02-29 00:00:00", std::nullopt},
        {"2023-04-31 00:00:00", std::nullopt},
        {"2023-11-00 00:00:00", std::nullopt},
        {"2023-11-01 24:00:00", std::nullopt},
        {"2023-11-01 00:60:00", std::nullopt},
        {"2023-11-01 00:00:60", std::nullopt},
        {"1969-12-31 23:59:59", std::nullopt},
        {"0000-01-01 00:00:00", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUtcDateTime(c.text), c.seconds) << c.text;
    }
}

// The same text gives the same seconds as the UTC table while the process zone is UTC+8.
TEST(CalendarTime, UtcDateTimeIgnoresTheLocalZone) {
    ZoneGuard zone("Asia/Shanghai");
    EXPECT_EQ(ParseUtcDateTime("2023-11-01 00:00:00"), 1698796800);
}

TEST(CalendarTime, OneCalendarYearBeforeKeepsTheLocalWallClock) {
    using std::chrono::seconds;
    using std::chrono::system_clock;
    // 1709179200 is 29 February 2024 04:00 UTC, 12:00 in Shanghai; one year back rolls to 1 March
    // 2023 12:00 local, which is 1677643200.
    ZoneGuard zone("Asia/Shanghai");
    // 2023-11-14 22:13:20 UTC; the year before has 365 days
    EXPECT_EQ(OneCalendarYearBefore(system_clock::time_point(seconds(1700000000))), 1700000000 - 365 * 86400);
    // 29 February 2024 12:00 local: 29 February 2023 does not exist, so 1 March 12:00
    EXPECT_EQ(OneCalendarYearBefore(system_clock::time_point(seconds(1709179200))), 1677643200);
}

}  // namespace
}  // namespace subcmd_test
