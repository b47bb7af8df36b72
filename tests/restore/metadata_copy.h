#pragma once
// Metadata copies as the daemon lays them on its drives, built independently of
// the code under test, with hooks to damage them.

#include <cstdint>
#include <string>

namespace restore_test {

struct CopySpec {
    std::string config;  // encoded ZorqaConfig
    uint64_t timestamp = 0;
    uint64_t uuid_low = 0x0807060504030201ULL;
    uint64_t uuid_high = 0x100f0e0d0c0b0a09ULL;
    std::string magic = "ZorqaTech Magic";  // placed at offset 0
    int64_t conf_size = -1;                 // the stored size; -1: config.size()
};

// Header (4096 bytes, CRCs filled in) followed by the configuration padded to 4096.
std::string BuildCopy(const CopySpec& spec);

// An encoded ZorqaConfig with `epoch` and the fields 7 and 17 that this build does
// not know, plus `filler` bytes in field 17 to make it larger.
std::string ConfigWithUnknownFields(uint64_t epoch, size_t filler = 3);

// A sparse drive image of `bytes` with `copy` at the 4096-aligned end minus 64 MiB.
void WriteImage(const std::string& path, uint64_t bytes, const std::string& copy);

}  // namespace restore_test
