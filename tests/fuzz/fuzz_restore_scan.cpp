// Fuzzes the restore scan over one drive whose metadata area holds the input: the
// 4096-byte header, then the configuration copy. A second, too small drive and a
// drive without geometry ride along, so every input also walks the skip paths.

#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "internal/subcmd/restore/config_scan.h"
#include "tests/common/fuzz/fuzz_common.h"
#include "tests/fuzz/proto_bytes.h"

namespace {

using subcmd::restore::k_meta_area_size;
using subcmd::restore::k_meta_header_size;

// A sparse drive: zeros everywhere except `content` at byte `at`.
class MemoryDrive : public zqplatform::Drive {
public:
    MemoryDrive(zqplatform::Geometry geometry, std::string content, uint64_t at)
        : m_geometry(geometry), m_content(std::move(content)), m_at(at) {}

    zqoutput::Result<zqplatform::Geometry> geometry() override { return m_geometry; }

    zqoutput::Status seek(uint64_t offset) override {
        if (offset > size()) {
            return zqoutput::Status::Plain("Invalid argument");
        }
        m_pos = offset;
        return {};
    }

    zqoutput::Result<std::string> read(size_t length) override {
        std::string out(length, '\0');
        const uint64_t end = std::min<uint64_t>(m_pos + length, size());
        for (uint64_t p = std::max(m_pos, m_at); p < std::min<uint64_t>(end, m_at + m_content.size()); ++p) {
            out[p - m_pos] = m_content[p - m_at];
        }
        m_pos = std::max(m_pos, end);
        return out;
    }

private:
    uint64_t size() const { return static_cast<uint64_t>(m_geometry.block_length) * m_geometry.block_count; }

    zqplatform::Geometry m_geometry;
    std::string m_content;
    uint64_t m_at;
    uint64_t m_pos = 0;
};

class MemoryDisks : public zqplatform::DiskAccess {
public:
    explicit MemoryDisks(std::string content) : m_content(std::move(content)) {}

    std::vector<std::string> unbind_product_driver() override { return {}; }
    zqoutput::Result<std::vector<std::string>> list_drives() override { return std::vector<std::string>{}; }

    zqoutput::Result<std::unique_ptr<zqplatform::Drive>> open_drive(const std::string& path) override {
        if (path == "/dev/nvme0n1") {
            // 512-byte blocks, 4096 bytes before the 64 MiB metadata area: the header is at 4096.
            const zqplatform::Geometry g{512, (k_meta_area_size + k_meta_header_size) / 512};
            return std::unique_ptr<zqplatform::Drive>(std::make_unique<MemoryDrive>(g, m_content, 4096));
        }
        if (path == "/dev/nvme1n1") {
            return std::unique_ptr<zqplatform::Drive>(
                std::make_unique<MemoryDrive>(zqplatform::Geometry{4096, 16}, m_content, 0));
        }
        if (path == "/dev/nvme2n1") {
            return std::unique_ptr<zqplatform::Drive>(
                std::make_unique<MemoryDrive>(zqplatform::Geometry{0, 16}, m_content, 0));
        }
        return zqoutput::Fail(zqoutput::Status::Plain("No such file or directory"));
    }

private:
    std::string m_content;
};

}  // namespace

// A configuration with invalid UTF-8 in a string field makes protobuf log; the tool
// sends that to its log file, here it would only drown the fuzzer's output.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    google::protobuf::SetLogHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    auto header = subcmd::restore::DecodeMetaHeader(input);
    fuzzcommon::check(!header || input.size() >= k_meta_header_size, "short header decoded");
    if (header) {
        fuzzcommon::check(header->Uuid.size() == 36, "UUID text not 36 characters");
        fuzzcommon::check(header->ComputedHeaderCrc == subcmd::restore::Crc32(input, 64), "header CRC differs");
    }

    // The drive reads zeros past the input, so its header is the input padded to 4096 bytes.
    std::string on_drive = input.substr(0, k_meta_header_size);
    on_drive.resize(k_meta_header_size, '\0');
    header = subcmd::restore::DecodeMetaHeader(on_drive);

    MemoryDisks disks(input);
    const std::vector<std::string> paths = {"/dev/nvme0n1", "/dev/nvme1n1", "/dev/nvme2n1", "/dev/missing"};
    std::ostringstream skips;
    auto found = subcmd::restore::ScanConfigs(disks, paths, skips);
    const std::string skipped = skips.str();
    fuzzcommon::check(found.size() <= 1, "a copy found on a drive without one");
    fuzzcommon::check(
        static_cast<size_t>(std::count(skipped.begin(), skipped.end(), '\n')) == paths.size() - found.size(),
        "not one skip line per skipped drive");
    if (!found.empty()) {
        const auto& info = found.front();
        fuzzcommon::check(header.has_value(), "copy found without a header");
        fuzzcommon::check(info.Devpath == "/dev/nvme0n1", "copy on the wrong drive");
        fuzzcommon::check(info.Encoded.size() == header->ZorqaConfSize, "copy size differs from the header");
        fuzzcommon::check(subcmd::restore::Crc32(info.Encoded, info.Encoded.size()) == header->ZorqaConfCrc,
                          "copy CRC differs from the header");
        fuzzcommon::check(info.Uuid == header->Uuid, "UUID differs from the header");
        fuzzcommon::check(fuzzproto::SurvivesRoundTrip(info.Config), "configuration does not round-trip");
        fuzzcommon::check(subcmd::restore::AutoSelect(found) == 0, "auto selection out of range");
    }
    return 0;
}
