/*
 * Table-driven checks of three helpers: splitting multi-line text into key=value pairs, cutting an
 * NVMe partition suffix from a device path, and reading a whole file with its surrounding white
 * space removed. Each expectation streams its input into the failure message, so a failing row
 * names itself. The file-reading test works in a temporary directory and removes it at the end.
 */
#include "internal/mdutil/helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Pairs = std::map<std::string, std::string>;

TEST(ParseKeyValuePair, SplitsAtFirstEqualsWithoutTrimming) {
    struct Case {
        const char* text;
        Pairs expected;
    };
    // The rows fix the parse rules. Lines without '=' are skipped, and each line splits at its
    // first '='. Keys and values keep their blanks and any trailing carriage return. Empty keys
    // and values are kept, and a repeated key keeps its last value.
    const Case cases[] = {
        {"", {}},
        {"MD_LEVEL=raid5\nMD_DEVICES=3\n", {{"MD_LEVEL", "raid5"}, {"MD_DEVICES", "3"}}},
        {"no pair here\nA=1", {{"A", "1"}}},
        {"A=x=y", {{"A", "x=y"}}},
        {" A = 1 \n", {{" A ", " 1 "}}},
        {"A=1\nA=2\n", {{"A", "2"}}},
        {"A=\n=B\n", {{"A", ""}, {"", "B"}}},
        {"A=1\r\n", {{"A", "1\r"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mdutil::parseKeyValuePair(c.text), c.expected) << c.text;
    }
}

TEST(TrimPartitionSuffix, CutsNvmePartitionsOnly) {
    // Only a trailing pN after an nvmeXnY base name is cut. A name with a prefix before "nvme", or
    // a partition-less namespace under a "p" directory, stays whole, and a bare name without
    // "/dev/" is trimmed too.
    const std::pair<const char*, const char*> cases[] = {
        {"/dev/nvme0n1p1", "/dev/nvme0n1"},
        {"/dev/nvme12n3p15", "/dev/nvme12n3"},
        {"/dev/nvme0n1", "/dev/nvme0n1"},
        {"/dev/sda1", "/dev/sda1"},
        {"/dev/xnvme0n1p1", "/dev/xnvme0n1p1"},
        {"/dev/p/nvme0n1", "/dev/p/nvme0n1"},
        {"nvme1n1p2", "nvme1n1"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(mdutil::trimPartitionSuffix(in), out) << in;
    }
}

TEST(Readfile, TrimsSurroundingWhiteSpaceAndReportsMissingFiles) {
    // The process id in the directory name keeps concurrent test binaries out of each other's
    // files.
    auto dir = std::filesystem::temp_directory_path() / ("mdutil-readfile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "f") << " \t in_sync \n\n";
    auto content = mdutil::readfile((dir / "f").string());
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(*content, "in_sync");

    auto missing = mdutil::readfile((dir / "absent").string());
    ASSERT_FALSE(missing.has_value());
    // A missing file is an error whose text has the form "open <path>: <system message>".
    EXPECT_EQ(missing.error().message(), "open " + (dir / "absent").string() + ": No such file or directory");

    // A directory is unreadable, not empty.
    EXPECT_FALSE(mdutil::readfile(dir.string()).has_value());
    std::filesystem::remove_all(dir);
}

}  // namespace
