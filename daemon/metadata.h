#pragma once
// The configuration copy the daemon keeps near the end of every managed drive: a
// 4096-byte header ("ZorqaTech Magic", version, timestamp, UUID halves, size and
// CRC-32s, little-endian) followed by the encoded configuration padded to 4096.

#include <cstdint>
#include <string>

#include "internal/zqoutput/status.h"

namespace zqdaemon {

inline constexpr uint64_t k_metadata_header_size = 4096;
inline constexpr uint64_t k_metadata_version = 1;

// Byte offset of the header on a drive of `capacity` bytes: the 4 KiB-aligned end
// minus 64 MiB. 0 when the drive is too small to hold it.
uint64_t MetadataOffset(uint64_t capacity);

// Header and body as written to the drive; the body is `config` padded with zeros
// to a multiple of 4096 bytes.
std::string BuildMetadata(const std::string& config, uint64_t timestamp, uint64_t uuid_low, uint64_t uuid_high);

struct MetadataHeader {
    uint64_t version = 0;
    uint64_t timestamp = 0;
    uint64_t uuid_low = 0;
    uint64_t uuid_high = 0;
    uint32_t conf_size = 0;
    uint32_t conf_crc = 0;
    uint32_t header_crc = 0;
};

// Decodes and checks a header (magic and header CRC); the configuration CRC is
// checked by VerifyMetadataBody.
zqoutput::Result<MetadataHeader> ParseMetadataHeader(const std::string& header);

// True when the first conf_size bytes of `body` carry the header's configuration CRC.
bool VerifyMetadataBody(const MetadataHeader& header, const std::string& body);

}  // namespace zqdaemon
