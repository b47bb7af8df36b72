#pragma once
// Finding the configuration copies the daemon keeps near the end of its drives:
// the 4096-byte metadata header, its checks, and the scan over every drive.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "internal/platform/disk_access.h"
#include "zorqaapi_private.pb.h"

namespace subcmd::restore {

inline constexpr uint64_t k_meta_header_size = 4096;
inline constexpr uint64_t k_meta_area_size = 64ULL * 1024 * 1024;
// A copy cannot be larger than the metadata area minus its header.
inline constexpr uint32_t k_max_conf_size = k_meta_area_size - k_meta_header_size;

// The header fields the restore uses (all little-endian on the drive).
struct ZorqaMetaHeader {
    uint64_t Timestamp = 0;
    uint64_t UuidLow = 0;
    uint64_t UuidHigh = 0;
    uint32_t ZorqaConfSize = 0;
    uint32_t ZorqaConfCrc = 0;
    uint32_t HeaderCrc = 0;
    uint32_t ComputedHeaderCrc = 0;  // CRC-32 of bytes 0-63 as read
    std::string Uuid;                // text of bytes 40-55
};

// Decodes a 4096-byte header; nullopt when its magic field lacks "ZorqaTech Magic".
// The CRCs are computed, not judged.
std::optional<ZorqaMetaHeader> DecodeMetaHeader(const std::string& header);

// CRC-32 (IEEE 802.3, zlib's crc32) of `data`.
uint32_t Crc32(const std::string& data, size_t length);

// Byte offset of the header on a drive of `block_count` blocks of `block_length`
// bytes: the 4096-aligned end minus 64 MiB, in wrapping unsigned arithmetic (a
// drive too small gives an offset no seek accepts). block_length must not be 0.
uint64_t MetaHeaderOffset(uint32_t block_length, uint64_t block_count);

// One drive with a valid copy.
struct ZorqaConfigInfo {
    std::string Devpath;
    int64_t Timestamp = 0;
    std::string Uuid;
    zqapi::ZorqaConfig Config;
    std::string Encoded;  // the copy's bytes exactly as stored and checked
};

// Reads the copy of every drive of `paths`, in order. Every drive without a valid
// copy gets its "Skip ..." line on `skips`; the others are returned in scan order.
std::vector<ZorqaConfigInfo> ScanConfigs(zqplatform::DiskAccess& disks, const std::vector<std::string>& paths,
                                         std::ostream& skips);

// The candidate `--auto` takes: the first with the strictly greatest positive
// Timestamp, else candidate 0. `candidates` must not be empty.
size_t AutoSelect(const std::vector<ZorqaConfigInfo>& candidates);

}  // namespace subcmd::restore
