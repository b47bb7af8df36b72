/*
 * Lays out and reads back the configuration copy kept on a drive. BuildMetadata writes a 4096-byte
 * header of little-endian fields followed by the zero-padded configuration. ParseMetadataHeader
 * decodes that header and checks its magic and header CRC, and VerifyMetadataBody checks the body
 * against the header's size and configuration CRC. The writer and the readers must agree on the
 * fixed offsets 24, 32, 40, 48, 56, 60 and 64, and MetadataOffset gives where on the drive the
 * block starts.
 */
#include "daemon/metadata.h"

#include <zlib.h>

#include <cstring>

namespace zqdaemon {

namespace {

constexpr char k_magic[] = "ZorqaTech Magic";
constexpr uint64_t k_reserve = 64ULL * 1024 * 1024;

// Writes the low `bytes` bytes of value, least significant first; the caller must have sized buf
// to hold offset + bytes.
void PutLe(std::string& buf, size_t offset, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        buf[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

uint64_t GetLe(const std::string& buf, size_t offset, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) {
        v |= static_cast<uint64_t>(static_cast<unsigned char>(buf[offset + i])) << (8 * i);
    }
    return v;
}

// Plain zlib CRC-32 of the bytes, started from zlib's initial value.
uint32_t Crc32(const char* data, size_t len) {
    return static_cast<uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), static_cast<uInt>(len)));
}

}  // namespace

uint64_t MetadataOffset(uint64_t capacity) {
    // Example: capacity 1000000000 aligns down to 999997440, and subtracting 67108864 gives
    // 932888576.
    uint64_t aligned = capacity & ~uint64_t{4095};
    return aligned > k_reserve ? aligned - k_reserve : 0;
}

std::string BuildMetadata(const std::string& config, uint64_t timestamp, uint64_t uuid_low, uint64_t uuid_high) {
    // Rounds up to a whole 4096: 5000 bytes give 8192, and an empty config gives 0, so the output
    // is the header alone.
    uint64_t padded = (config.size() + 4095) / 4096 * 4096;
    std::string out(k_metadata_header_size + padded, '\0');
    std::memcpy(out.data(), k_magic, sizeof(k_magic) - 1);
    PutLe(out, 24, k_metadata_version, 8);
    PutLe(out, 32, timestamp, 8);
    PutLe(out, 40, uuid_low, 8);
    PutLe(out, 48, uuid_high, 8);
    PutLe(out, 56, config.size(), 4);
    PutLe(out, 60, Crc32(config.data(), config.size()), 4);
    // The header CRC covers bytes 0 to 63, so it is computed only after every field in that range
    // is written.
    PutLe(out, 64, Crc32(out.data(), 64), 4);
    std::memcpy(out.data() + k_metadata_header_size, config.data(), config.size());
    return out;
}

zqoutput::Result<MetadataHeader> ParseMetadataHeader(const std::string& header) {
    // The magic may sit anywhere in the first 16 bytes.
    if (header.size() < 68 || std::string(header.data(), 16).find(k_magic) == std::string::npos) {
        return zqoutput::Fail(zqoutput::Status::Plain("no metadata header"));
    }
    MetadataHeader h;
    h.version = GetLe(header, 24, 8);
    h.timestamp = GetLe(header, 32, 8);
    h.uuid_low = GetLe(header, 40, 8);
    h.uuid_high = GetLe(header, 48, 8);
    h.conf_size = static_cast<uint32_t>(GetLe(header, 56, 4));
    h.conf_crc = static_cast<uint32_t>(GetLe(header, 60, 4));
    h.header_crc = static_cast<uint32_t>(GetLe(header, 64, 4));
    if (Crc32(header.data(), 64) != h.header_crc) {
        return zqoutput::Fail(zqoutput::Status::Plain("header CRC mismatch"));
    }
    return h;
}

bool VerifyMetadataBody(const MetadataHeader& header, const std::string& body) {
    return body.size() >= header.conf_size && Crc32(body.data(), header.conf_size) == header.conf_crc;
}

}  // namespace zqdaemon
