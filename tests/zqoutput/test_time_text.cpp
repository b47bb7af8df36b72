#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "internal/zqoutput/time_text.h"
#include "tests/support/zone_guard.h"

namespace zqoutput {
namespace {

using testsupport::ZoneGuard;

TEST(TimeText, LocalZoneOffsetAndAbbreviation) {
    struct Case {
        const char* zone;
        int64_t seconds;
        const char* expected;
    };
    const Case cases[] = {
        // 2023-11-01 00:00:00 UTC
        {"Asia/Shanghai", 1698796800, "2023-11-01 08:00:00 +0800 CST"},
        {"UTC", 1698796800, "2023-11-01 00:00:00 +0000 UTC"},
        // summer and winter in one zone: the offset follows the date
        {"America/New_York", 1688212800, "2023-07-01 08:00:00 -0400 EDT"},
        {"America/New_York", 1704110400, "2024-01-01 07:00:00 -0500 EST"},
        // before 1970
        {"UTC", -86400, "1969-12-31 00:00:00 +0000 UTC"},
        {"Asia/Shanghai", 1, "1970-01-01 08:00:01 +0800 CST"},
    };
    for (const Case& c : cases) {
        ZoneGuard zone(c.zone);
        EXPECT_EQ(TimeText(c.seconds), c.expected) << c.zone << " " << c.seconds;
        EXPECT_EQ(InstantText(c.seconds), c.expected) << c.zone << " " << c.seconds;
    }
}

TEST(TimeText, ReadsAsTheCLibraryWritesIt) {
    // The usual text is put together without strftime; in every zone shape and at the
    // year boundaries it must read exactly as strftime writes it.
    const char* const zones[] = {
        "UTC",
        "Asia/Shanghai",
        "America/New_York",
        "Asia/Kolkata",         // +0530
        "America/St_Johns",     // -0330 and -0230
        "Pacific/Chatham",      // +1245 and +1345
        "Australia/Lord_Howe",  // a half-hour summer shift
        "Africa/Monrovia",      // -0044:30 until 1972: the seconds are cut off
    };
    const int64_t instants[] = {
        0,
        -1,
        1698796800,
        1688212800,
        -30610224000,  // 1000-01-01 00:00:00 UTC
        -30610224001,  // a year of three digits in zones west of UTC
        -62135596800,  // the year 1
        253402300799,  // 9999-12-31 23:59:59 UTC
        253402300800,  // a year of five digits in zones east of UTC
    };
    for (const char* name : zones) {
        ZoneGuard zone(name);
        for (int64_t seconds : instants) {
            const auto t = static_cast<std::time_t>(seconds);
            std::tm local{};
            ASSERT_NE(localtime_r(&t, &local), nullptr);
            char buf[128];
            const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z %Z", &local);
            EXPECT_EQ(InstantText(seconds), std::string(buf, n)) << name << " " << seconds;
        }
    }
}

TEST(TimeText, ZeroIsEmptyOnlyForTimeText) {
    ZoneGuard zone("Asia/Shanghai");
    EXPECT_EQ(TimeText(0), "");
    EXPECT_EQ(InstantText(0), "1970-01-01 08:00:00 +0800 CST");
}

TEST(TimeText, UnconvertibleInstantIsDecimalSeconds) {
    ZoneGuard zone("UTC");
    const int64_t huge = std::numeric_limits<int64_t>::max();
    EXPECT_EQ(TimeText(huge), "9223372036854775807");
    EXPECT_EQ(InstantText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

}  // namespace
}  // namespace zqoutput
