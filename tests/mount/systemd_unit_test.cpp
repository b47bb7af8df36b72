#include "pkg/common/systemd_unit.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// The names systemd-escape --path gives, and back.
TEST(UnitPath, EscapesAsSystemdAndRoundTrips) {
    struct Case {
        std::string path, unit;
    };
    for (const Case& c : std::vector<Case>{
             {"/", "-"},
             {"/mnt/data", "mnt-data"},
             {"/mnt/fast-cache", "mnt-fast\\x2dcache"},
             {"/mnt/my files", "mnt-my\\x20files"},
             {"/srv/a.b:c_d", "srv-a.b:c_d"},
             {"/.hidden/x", "\\x2ehidden-x"},
             {"/data/caf\xc3\xa9", "data-caf\\xc3\\xa9"},
             {"/back\\slash", "back\\x5cslash"},
         }) {
        EXPECT_EQ(EscapeUnitPath(c.path), c.unit) << c.path;
        EXPECT_EQ(UnescapeUnitPath(c.unit), c.path) << c.unit;
    }
}

TEST(UnitPath, RedundantSlashesAndOldNames) {
    EXPECT_EQ(EscapeUnitPath("//mnt///data/"), "mnt-data");
    // A name written with "-" for "/" only, as older tools did, reads as another path.
    EXPECT_EQ(UnescapeUnitPath("mnt-fast-cache"), "/mnt/fast/cache");
    EXPECT_EQ(UnescapeUnitPath("bad\\xZZ"), "/bad\\xZZ");
}

}  // namespace
}  // namespace common
