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
