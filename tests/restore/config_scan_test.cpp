/*
 * Tests the restore scan that looks for a metadata copy on each drive. A fake DiskAccess serves
 * in-memory drives that hold the copy at the drive size rounded down to 4 KiB, minus 64 MiB. Any
 * failure must produce exactly one skip line and no candidate: failures to open, get geometry,
 * seek or read, a wrong magic, a bad size, a CRC mismatch, or a failed decode. A good copy must
 * come back with its device path, header fields and encoded config unchanged. The file also checks
 * the header offset formula and how AutoSelect picks by timestamp.
 */
#include "internal/subcmd/restore/config_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "tests/restore/metadata_copy.h"

namespace subcmd::restore {
namespace {

using restore_test::BuildCopy;
using restore_test::ConfigWithUnknownFields;
using restore_test::CopySpec;

// The size is 128 MiB plus 4113 bytes. With 512-byte blocks the geometry rounds down to 262152
// blocks, which is 128 MiB plus 4096, so the copy sits at 64 MiB plus 4096.
constexpr uint64_t k_drive_bytes = 128ULL * 1024 * 1024 + 4096 + 17;  // unaligned end

// One in-memory drive; a non-empty failure text makes that operation fail.
struct FakeDriveSpec {
    std::string bytes;  // sparse content: the copy at its offset, zeros elsewhere
    uint64_t size = k_drive_bytes;
    uint32_t block_length = 512;
    std::string open_error = {};
    std::string geometry_error = {};
    std::string seek_error = {};
    int fail_read_number = 0;  // 1: the header read fails, 2: the body read
};

// Serves reads from a sparse image. Each byte position inside the copy returns the copy's byte,
// and every other position returns zero. The current position moves forward by each read's length.
class FakeDrive final : public zqplatform::Drive {
public:
    explicit FakeDrive(const FakeDriveSpec& spec) : m_spec(spec) {}
    zqoutput::Result<zqplatform::Geometry> geometry() override {
        if (!m_spec.geometry_error.empty()) {
            return zqoutput::Fail(zqoutput::Status::Plain(m_spec.geometry_error));
        }
        // A block length of 0 is not used as a divisor. The geometry still reports length 0, so
        // the scanner's own check has to produce the skip.
        return zqplatform::Geometry{m_spec.block_length, m_spec.size / (m_spec.block_length ? m_spec.block_length : 1)};
    }
    zqoutput::Status seek(uint64_t offset) override {
        if (!m_spec.seek_error.empty()) {
            return zqoutput::Status::Plain(m_spec.seek_error);
        }
        m_pos = offset;
        return {};
    }
    zqoutput::Result<std::string> read(size_t length) override {
        // Reads are counted from 1 over the drive's life, so fail_read_number picks the header or
        // the body read by its order.
        if (++m_reads == m_spec.fail_read_number) {
            return zqoutput::Fail(zqoutput::Status::Plain("Input/output error"));
        }
        std::string out(length, '\0');
        // This is the same placement WriteImage uses. For 256 MiB the copy starts at 192 MiB.
        uint64_t copy_at = (m_spec.size & ~uint64_t{4095}) - 64ULL * 1024 * 1024;
        for (size_t i = 0; i < length; ++i) {
            uint64_t at = m_pos + i;
            if (at >= copy_at && at - copy_at < m_spec.bytes.size()) {
                out[i] = m_spec.bytes[at - copy_at];
            }
        }
        m_pos += length;
        return out;
    }

private:
    FakeDriveSpec m_spec;
    uint64_t m_pos = 0;
    int m_reads = 0;
};

class FakeDisks final : public zqplatform::DiskAccess {
public:
    std::map<std::string, FakeDriveSpec> drives;
    std::vector<std::string> unbind_product_driver() override { return {}; }
    zqoutput::Result<std::vector<std::string>> list_drives() override {
        std::vector<std::string> paths;
        for (const auto& [path, spec] : drives) {
            paths.push_back(path);
        }
        return paths;
    }
    zqoutput::Result<std::unique_ptr<zqplatform::Drive>> open_drive(const std::string& path) override {
        // at() throws for a path that is not in the map, so every path a test scans must be
        // registered first.
        const FakeDriveSpec& spec = drives.at(path);
        if (!spec.open_error.empty()) {
            return zqoutput::Fail(zqoutput::Status::Plain(spec.open_error));
        }
        return std::unique_ptr<zqplatform::Drive>(std::make_unique<FakeDrive>(spec));
    }
};

// Flips bit 0x40 of one byte. That changes its value and keeps the copy's length.
std::string Damaged(std::string copy, size_t offset) {
    copy[offset] = static_cast<char>(copy[offset] ^ 0x40);
    return copy;
}

struct ScanCase {
    std::string name;
    FakeDriveSpec drive;
    std::string skip;  // expected line on the skip stream; empty: a candidate
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

// Cases with an empty skip text must be found. Changes outside the magic, the first 68 header
// bytes and the config are accepted, and so is a magic with a leading blank or a trailing zero.
std::vector<ScanCase> ScanCases() {
    const std::string config = ConfigWithUnknownFields(7);
    const std::string valid = BuildCopy({.config = config, .timestamp = 1700000000});
    std::vector<ScanCase> cases;
    cases.push_back({"valid", {.bytes = valid}, ""});
    cases.push_back({"magic after a blank", {.bytes = BuildCopy({.config = config, .magic = " ZorqaTech Magic"})}, ""});
    cases.push_back({"magic followed by zero",
                     {.bytes = BuildCopy({.config = config, .magic = std::string("ZorqaTech Magic\0", 16)})},
                     ""});
    cases.push_back({"reserved tail changed", {.bytes = Damaged(valid, 2000)}, ""});
    cases.push_back({"padding changed", {.bytes = Damaged(valid, 4096 + config.size() + 1)}, ""});
    cases.push_back({"4096-byte blocks", {.bytes = valid, .size = 256ULL * 1024 * 1024, .block_length = 4096}, ""});
    cases.push_back({"open fails",
                     {.bytes = valid, .open_error = "Permission denied"},
                     "Skip /dev/x: CreateFile() failed: Permission denied\n"});
    cases.push_back({"geometry fails",
                     {.bytes = valid, .geometry_error = "Inappropriate ioctl for device"},
                     "Skip /dev/x: QueryDiskSizeByHandle() failed: Inappropriate ioctl for device\n"});
    cases.push_back({"block length 0",
                     {.bytes = valid, .block_length = 0},
                     "Skip /dev/x: QueryDiskSizeByHandle() failed: Invalid argument\n"});
    cases.push_back({"seek fails",
                     {.bytes = valid, .seek_error = "Invalid argument"},
                     "Skip /dev/x: SeekFile() failed: Invalid argument\n"});
    cases.push_back({"header read fails",
                     {.bytes = valid, .fail_read_number = 1},
                     "Skip /dev/x: ReadFile() failed: Input/output error\n"});
    cases.push_back({"body read fails",
                     {.bytes = valid, .fail_read_number = 2},
                     "Skip /dev/x: ReadFile() failed: Input/output error\n"});
    cases.push_back({"no copy", {.bytes = ""}, "Skip /dev/x: no config found\n"});
    cases.push_back({"wrong magic",
                     {.bytes = BuildCopy({.config = config, .magic = "ZorqaTech Magik"})},
                     "Skip /dev/x: no config found\n"});
    {
        // Byte 33 lies in the timestamp at offsets 32..39, which the header CRC over bytes 0..63
        // covers. The stored CRC at 64 still belongs to the undamaged header. The message lists
        // the computed value first.
        std::string copy = Damaged(valid, 33);  // the timestamp, inside the header CRC
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) {
            stored |= static_cast<uint32_t>(static_cast<unsigned char>(copy[64 + i])) << (8 * i);
        }
        uint32_t computed = Crc32(copy, 64);
        cases.push_back({"header byte changed",
                         {.bytes = copy},
                         "Skip /dev/x: header CRC mismatch (" + std::to_string(computed) +
                             " != " + std::to_string(stored) + ")\n"});
    }
    {
        // The config byte is changed after BuildCopy stored the config CRC at offset 60. The CRC
        // of the damaged body therefore differs from the stored CRC of the original.
        std::string copy = Damaged(valid, 4096 + 3);
        uint32_t computed = Crc32(copy.substr(4096), config.size());
        uint32_t stored = Crc32(config, config.size());
        cases.push_back({"config byte changed",
                         {.bytes = copy},
                         "Skip /dev/x: config CRC mismatch (" + std::to_string(computed) +
                             " != " + std::to_string(stored) + ")\n"});
    }
    // This size is one byte past 64 MiB minus the 4096-byte header, which is 67104769.
    cases.push_back({"size beyond the metadata area",
                     {.bytes = BuildCopy({.config = config, .conf_size = 64LL * 1024 * 1024 - 4096 + 1})},
                     "Skip /dev/x: config size 67104769 too large\n"});
    {
        // The largest size the metadata area holds is read, not refused as too large.
        const uint32_t size = 64U * 1024 * 1024 - 4096;
        // The scan reads the full claimed size, and the fake drive returns zeros past the padded
        // copy. So the body is the config followed by zeros, and the CRC decides the outcome, not
        // the size check.
        std::string body = config;
        body.resize(size, '\0');
        cases.push_back({"size filling the metadata area",
                         {.bytes = BuildCopy({.config = config, .conf_size = size})},
                         "Skip /dev/x: config CRC mismatch (" + std::to_string(Crc32(body, size)) +
                             " != " + std::to_string(Crc32(config, config.size())) + ")\n"});
    }
    // BuildCopy computes both CRCs over these bytes, so they match and only decoding can fail.
    cases.push_back({"undecodable",
                     {.bytes = BuildCopy({.config = "\xff\xff\xff\xff"})},
                     "Skip /dev/x: failed to decode config\n"});
    return cases;
}

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

// Each case runs one drive at /dev/x. The case must produce either exactly its skip line and no
// candidate, or no skip output and one candidate.
TEST_P(ScanTable, OneDrive) {
    const ScanCase& c = GetParam();
    FakeDisks disks;
    disks.drives["/dev/x"] = c.drive;
    std::ostringstream skips;
    auto found = ScanConfigs(disks, {"/dev/x"}, skips);
    EXPECT_EQ(skips.str(), c.skip);
    if (c.skip.empty()) {
        ASSERT_EQ(found.size(), 1U);
        EXPECT_EQ(found[0].Devpath, "/dev/x");
        EXPECT_EQ(found[0].Config.config_epoch(), 7U);
        // What other builds stored is kept, byte for byte.
        EXPECT_EQ(found[0].Encoded, ConfigWithUnknownFields(7));
    } else {
        EXPECT_TRUE(found.empty());
    }
}

// gtest test names may only hold letters, digits and underscores, so every other character becomes
// an underscore.
INSTANTIATE_TEST_SUITE_P(Copies, ScanTable, ::testing::ValuesIn(ScanCases()), [](const auto& info) {
    std::string n;
    for (char ch : info.param.name) {
        n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return n;
});

// Results follow the order of the given path list, not the map order of FakeDisks. An empty drive
// in between is skipped and the scan goes on. The UUID is built from the halves BuildCopy writes
// at offsets 40 and 48.
TEST(ScanConfigs, KeepsScanOrderAndHeaderFields) {
    FakeDisks disks;
    disks.drives["/dev/a"] = {.bytes = BuildCopy({.config = ConfigWithUnknownFields(1), .timestamp = 5})};
    disks.drives["/dev/b"] = {.bytes = ""};
    disks.drives["/dev/c"] = {.bytes = BuildCopy({.config = ConfigWithUnknownFields(2, 5000), .timestamp = 9})};
    std::ostringstream skips;
    auto found = ScanConfigs(disks, {"/dev/c", "/dev/b", "/dev/a"}, skips);
    EXPECT_EQ(skips.str(), "Skip /dev/b: no config found\n");
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].Devpath, "/dev/c");
    EXPECT_EQ(found[0].Timestamp, 9);
    EXPECT_EQ(found[0].Config.config_epoch(), 2U);
    EXPECT_EQ(found[0].Uuid, "01020304-0506-0708-090a-0b0c0d0e0f10");
    EXPECT_EQ(found[1].Devpath, "/dev/a");
}

// 1953525168 blocks of 512 bytes make 1000204886016 bytes, which is already 4 KiB aligned, and
// subtracting 67108864 gives 1000137777152. Seven more blocks add 3584 bytes, less than 4 KiB, so
// the offset stays the same. 32768 blocks of 4096 bytes are 128 MiB and give 64 MiB, and 131072
// blocks of 512 bytes are exactly 64 MiB and give 0.
TEST(MetaHeaderOffset, AlignedEndMinus64MiB) {
    struct Case {
        uint32_t block_length;
        uint64_t blocks;
        uint64_t offset;
    };
    for (const Case& c : std::vector<Case>{
             {512, 1953525168ULL, 1000137777152ULL},  // 1,000,204,886,016 bytes
             {512, 1953525175ULL, 1000137777152ULL},  // the odd blocks past the last 4 KiB are ignored
             {4096, 32768, 64ULL * 1024 * 1024},
             {512, 131072, 0},
         }) {
        EXPECT_EQ(MetaHeaderOffset(c.block_length, c.blocks), c.offset) << c.block_length << " x " << c.blocks;
    }
    // A drive smaller than the area wraps to an offset beyond any seek.
    EXPECT_GT(MetaHeaderOffset(512, 2048), uint64_t{1} << 63);
}

// AutoSelect returns the index of the largest positive timestamp. On a tie it takes the earliest
// index, and it returns 0 when no timestamp is positive. An INT64_MIN between two entries does not
// change the pick.
TEST(AutoSelect, NewestWinsFirstOnTiesZeroWhenNoneIsPositive) {
    auto with_times = [](std::vector<int64_t> times) {
        std::vector<ZorqaConfigInfo> c(times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            c[i].Timestamp = times[i];
        }
        return c;
    };
    EXPECT_EQ(AutoSelect(with_times({5, 9, 9, 3})), 1U);
    EXPECT_EQ(AutoSelect(with_times({0, 0})), 0U);
    EXPECT_EQ(AutoSelect(with_times({-4, 0, -1})), 0U);
    EXPECT_EQ(AutoSelect(with_times({0, 7})), 1U);
    EXPECT_EQ(AutoSelect(with_times({1, INT64_MIN, 2})), 2U);
}

}  // namespace
}  // namespace subcmd::restore
