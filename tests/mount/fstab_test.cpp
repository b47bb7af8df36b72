/*
 * Checks the fstab reader. DecodeFstabField turns the backslash escapes in one field back into
 * characters. ParseFstab splits whole text into entries in file order, skips blank and comment
 * lines, and turns a line without a mount point into an error.
 */
#include "pkg/common/fstab.h"

#include <gtest/gtest.h>

namespace common {
namespace {

TEST(DecodeFstabField, TheCLibraryEscapes) {
    struct Case {
        std::string field, decoded;
    };
    // Only the escapes in this table are decoded, including a doubled backslash. Any other escape
    // stays as written, and so does a backslash at the very end of the field.
    for (const Case& c : std::vector<Case>{
             {"/mnt/my\\040files", "/mnt/my files"},
             {"a\\011b\\012c", "a\tb\nc"},
             {"back\\134slash", "back\\slash"},
             {"two\\\\", "two\\"},
             {"\\040\\040", "  "},
             {"keep\\041", "keep\\041"},  // only the escapes the C library knows
             {"trailing\\", "trailing\\"},
             {"plain", "plain"},
         }) {
        EXPECT_EQ(DecodeFstabField(c.field), c.decoded) << c.field;
    }
}

TEST(ParseFstab, EntriesInFileOrder) {
    auto entries = ParseFstab(
        "# static file system information\n"
        "\n"
        "UUID=1111-aaaa\t/mnt/data  ext4 defaults 0 2\n"
        "   # indented comment\n"
        "/dev/sda1 /mnt/my\\040files xfs noatime\r\n"
        "UUID=3333 none swap sw 0 0\n"
        "tmpfs /tmp tmpfs\n"
        "/dev/sdb /last");
    // Eight input lines give five entries: the comment, blank and indented-comment lines are
    // skipped. Tabs and runs of spaces separate fields, and a CRLF ending does not leak into the
    // last field.
    ASSERT_TRUE(entries) << entries.error().message();
    ASSERT_EQ(entries->size(), 5U);
    EXPECT_EQ((*entries)[0].spec, "UUID=1111-aaaa");
    EXPECT_EQ((*entries)[0].file, "/mnt/data");
    EXPECT_EQ((*entries)[0].vfstype, "ext4");
    EXPECT_EQ((*entries)[0].line, 3);
    EXPECT_EQ((*entries)[1].file, "/mnt/my files");
    EXPECT_EQ((*entries)[1].mntops, "noatime");
    EXPECT_EQ((*entries)[2].file, "none");
    // The tmpfs line has only three fields, so its missing options come back as an empty string
    // rather than an error.
    EXPECT_EQ((*entries)[3].mntops, "");
    EXPECT_EQ((*entries)[4].file, "/last");
    EXPECT_EQ((*entries)[4].line, 8);
}

TEST(ParseFstab, LineWithoutMountPointIsAnError) {
    // The second line has a spec but nothing after it, which ParseFstab refuses with the number of
    // that line in its message.
    auto entries = ParseFstab("/dev/sda1 /a ext4\n/dev/sdb\n");
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error().message(), "fstab line 2 has no mount point");
    EXPECT_EQ(entries.error().code(), 2);
}

}  // namespace
}  // namespace common
