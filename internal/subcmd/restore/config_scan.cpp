/*
 * Finds configuration copies on drives. For each path, ScanConfigs opens the drive, computes where
 * the metadata header lies from the drive geometry, reads and decodes the header, checks its CRC
 * and size, reads the padded config body and checks that CRC, then parses it. Every failed step
 * writes a "Skip" line naming the path and moves to the next drive, so one bad drive never stops
 * the scan. AutoSelect then picks among the copies that survived.
 */
#include "internal/subcmd/restore/config_scan.h"

#include <fmt/core.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

namespace subcmd::restore {

namespace {

constexpr std::string_view k_magic = "ZorqaTech Magic";

// Little-endian read of `bytes` bytes at `offset`; the caller must make sure the buffer holds
// them.
uint64_t GetLe(const std::string& buf, size_t offset, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v |= static_cast<uint64_t>(static_cast<unsigned char>(buf[offset + i])) << (8 * i);
    }
    return v;
}

// Hex-formats header bytes 40 to 55 in stored order into the 8-4-4-4-12 grouping.
std::string UuidText(const std::string& header) {
    std::string hex;
    for (size_t i = 40; i < 56; ++i) {
        hex += fmt::format("{:02x}", static_cast<unsigned char>(header[i]));
    }
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20, 12));
}

}  // namespace

uint32_t Crc32(const std::string& data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = reinterpret_cast<const Bytef*>(data.data());
    // zlib takes at most uInt bytes per call.
    while (length > 0) {
        uInt chunk = static_cast<uInt>(std::min<size_t>(length, 1U << 30));
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// The magic may sit anywhere in the first 16 bytes. The header CRC covers the 64 bytes before the
// stored CRC, and the comparison is left to the caller.
std::optional<ZorqaMetaHeader> DecodeMetaHeader(const std::string& header) {
    if (header.size() < k_meta_header_size ||
        std::string_view(header.data(), 16).find(k_magic) == std::string_view::npos) {
        return std::nullopt;
    }
    ZorqaMetaHeader h;
    h.Timestamp = GetLe(header, 32, 8);
    h.UuidLow = GetLe(header, 40, 8);
    h.UuidHigh = GetLe(header, 48, 8);
    h.ZorqaConfSize = static_cast<uint32_t>(GetLe(header, 56, 4));
    h.ZorqaConfCrc = static_cast<uint32_t>(GetLe(header, 60, 4));
    h.HeaderCrc = static_cast<uint32_t>(GetLe(header, 64, 4));
    h.ComputedHeaderCrc = Crc32(header, 64);
    h.Uuid = UuidText(header);
    return h;
}

// Rounds the block count down with a mask built from the header size in blocks, then steps back by
// the metadata area size in blocks and converts to bytes. block_length must not be zero, which
// ScanConfigs ensures.
uint64_t MetaHeaderOffset(uint32_t block_length, uint64_t block_count) {
    const uint64_t b = block_length;
    const uint64_t m = k_meta_header_size / b;
    const uint64_t aligned = block_count & (0 - m);
    return b * (aligned - k_meta_area_size / b);
}

std::vector<ZorqaConfigInfo> ScanConfigs(zqplatform::DiskAccess& disks, const std::vector<std::string>& paths,
                                         std::ostream& skips) {
    std::vector<ZorqaConfigInfo> found;
    for (const std::string& path : paths) {
        auto drive = disks.open_drive(path);
        if (!drive) {
            skips << fmt::format("Skip {}: CreateFile() failed: {}\n", path, drive.error().message());
            continue;
        }
        auto geometry = (*drive)->geometry();
        // A zero block length is turned into an EINVAL failure because MetaHeaderOffset divides by
        // it.
        if (geometry && geometry->block_length == 0) {
            geometry = zqoutput::Fail(zqoutput::Status::Plain(std::strerror(EINVAL)));
        }
        if (!geometry) {
            skips << fmt::format("Skip {}: QueryDiskSizeByHandle() failed: {}\n", path, geometry.error().message());
            continue;
        }
        uint64_t offset = MetaHeaderOffset(geometry->block_length, geometry->block_count);
        if (auto s = (*drive)->seek(offset); !s.ok()) {
            skips << fmt::format("Skip {}: SeekFile() failed: {}\n", path, s.message());
            continue;
        }
        auto raw_header = (*drive)->read(k_meta_header_size);
        if (!raw_header) {
            skips << fmt::format("Skip {}: ReadFile() failed: {}\n", path, raw_header.error().message());
            continue;
        }
        auto header = DecodeMetaHeader(*raw_header);
        if (!header) {
            skips << fmt::format("Skip {}: no config found\n", path);
            continue;
        }
        if (header->ComputedHeaderCrc != header->HeaderCrc) {
            skips << fmt::format("Skip {}: header CRC mismatch ({} != {})\n", path, header->ComputedHeaderCrc,
                                 header->HeaderCrc);
            continue;
        }
        // A header that passed its CRC can still ask for up to 4 GiB; a real copy
        // never leaves the metadata area.
        if (header->ZorqaConfSize > k_max_conf_size) {
            skips << fmt::format("Skip {}: config size {} too large\n", path, header->ZorqaConfSize);
            continue;
        }
        // The body is read in whole 4096-byte units, e.g. a size of 5000 reads 8192 bytes, but the
        // CRC and the stored copy use only the declared size.
        size_t padded = (static_cast<size_t>(header->ZorqaConfSize) + 4095) / 4096 * 4096;
        // There is no seek before this read, so the body is read from the position where the
        // header read ended.
        auto body = (*drive)->read(padded);
        if (!body) {
            skips << fmt::format("Skip {}: ReadFile() failed: {}\n", path, body.error().message());
            continue;
        }
        uint32_t conf_crc = Crc32(*body, header->ZorqaConfSize);
        if (conf_crc != header->ZorqaConfCrc) {
            skips << fmt::format("Skip {}: config CRC mismatch ({} != {})\n", path, conf_crc, header->ZorqaConfCrc);
            continue;
        }
        ZorqaConfigInfo info;
        info.Encoded = body->substr(0, header->ZorqaConfSize);
        // Encoded keeps the exact bytes that passed the CRC alongside the parsed form.
        if (!info.Config.ParseFromString(info.Encoded)) {
            skips << fmt::format("Skip {}: failed to decode config\n", path);
            continue;
        }
        info.Devpath = path;
        info.Timestamp = static_cast<int64_t>(header->Timestamp);
        info.Uuid = header->Uuid;
        found.push_back(std::move(info));
    }
    return found;
}

// Returns the index of the newest copy. On equal timestamps the earlier index wins. It returns 0
// for an empty list or when no timestamp is positive, so callers must check for an empty list
// first.
size_t AutoSelect(const std::vector<ZorqaConfigInfo>& candidates) {
    size_t choice = 0;
    int64_t best = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].Timestamp > best) {
            best = candidates[i].Timestamp;
            choice = i;
        }
    }
    return choice;
}

}  // namespace subcmd::restore
