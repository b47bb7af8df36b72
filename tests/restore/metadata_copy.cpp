/*
 * Builds metadata copies byte for byte for the restore tests. Each copy is a 4096-byte header
 * holding the magic, header fields and two CRC-32 values, followed by the config padded with zeros
 * to a multiple of 4 KiB. ConfigWithUnknownFields encodes a config deterministically and appends
 * raw fields 7 and 17 after the encoded message. WriteImage places a copy in a sparse file at the
 * same offset the fake drive serves it from.
 */
#include "tests/restore/metadata_copy.h"

#include <fcntl.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "zorqaapi_private.pb.h"

namespace restore_test {

namespace {

// Writes the low bytes of value in little-endian order. buf must already be long enough to hold
// them.
void PutLe(std::string& buf, size_t offset, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        buf[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// This is zlib's CRC-32 of the first length bytes, the same checksum the scan tests recompute.
uint32_t Crc(const std::string& data, size_t length) {
    return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(length)));
}

// Base-128 varint: seven bits per byte, lowest group first, with the high bit set on every byte
// but the last. For example, 300 becomes 0xAC 0x02.
void PutVarint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out += static_cast<char>((v & 0x7F) | 0x80);
        v >>= 7;
    }
    out += static_cast<char>(v);
}

}  // namespace

std::string BuildCopy(const CopySpec& spec) {
    // A 10-byte config pads to 4096 bytes, and an empty config pads to 0.
    size_t padded = (spec.config.size() + 4095) / 4096 * 4096;
    std::string out(4096 + padded, '\0');
    std::memcpy(out.data(), spec.magic.data(), std::min<size_t>(spec.magic.size(), 16));
    PutLe(out, 24, 1, 8);
    PutLe(out, 32, spec.timestamp, 8);
    PutLe(out, 40, spec.uuid_low, 8);
    PutLe(out, 48, spec.uuid_high, 8);
    // A negative conf_size stores the real length. Tests set it to claim sizes the body does not
    // have.
    PutLe(out, 56, spec.conf_size < 0 ? spec.config.size() : static_cast<uint64_t>(spec.conf_size), 4);
    PutLe(out, 60, Crc(spec.config, spec.config.size()), 4);
    // The header CRC covers bytes 0..63, including the config CRC just stored at 60. It is itself
    // stored at 64, outside that range.
    PutLe(out, 64, Crc(out, 64), 4);
    std::memcpy(out.data() + 4096, spec.config.data(), spec.config.size());
    return out;
}

std::string ConfigWithUnknownFields(uint64_t epoch, size_t filler) {
    zqapi::ZorqaConfig config;
    config.set_config_epoch(epoch);
    config.set_config_ver(3);
    (*config.mutable_pd_id_map())[0] = "nqn.a";
    (*config.mutable_pd_id_map())[1] = "nqn.b";
    // Map entries in a fixed order: the same call must give the same bytes.
    std::string out;
    {
        google::protobuf::io::StringOutputStream stream(&out);
        google::protobuf::io::CodedOutputStream coded(&stream);
        coded.SetSerializationDeterministic(true);
        config.SerializeToCodedStream(&coded);
    }
    out += '\x38';  // field 7, varint
    PutVarint(out, 5);
    PutVarint(out, (17 << 3) | 2);  // field 17, bytes
    PutVarint(out, filler);
    // filler sets the length of field 17. A value such as 5000 lets a test push the config past
    // one 4 KiB block.
    out += std::string(filler, 'u');
    return out;
}

void WriteImage(const std::string& path, uint64_t bytes, const std::string& copy) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // ftruncate sets the full size with zeros everywhere, and an empty copy leaves the image
    // blank.
    if (::ftruncate(fd, static_cast<off_t>(bytes)) == 0 && !copy.empty()) {
        // For a 128 MiB plus 4113-byte image this places the copy at 64 MiB plus 4096.
        uint64_t offset = (bytes & ~uint64_t{4095}) - 64ULL * 1024 * 1024;
        (void)!::pwrite(fd, copy.data(), copy.size(), static_cast<off_t>(offset));
    }
    ::close(fd);
}

}  // namespace restore_test
