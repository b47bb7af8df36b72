#pragma once
// Small text and file helpers of the MD module, exposed for its tests only.

#include <charconv>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "internal/mdutil/mdutil.h"
#include "internal/zqoutput/status.h"

namespace mdutil {

// The content of file `path` (already a host path) without surrounding white space;
// a plain error when it cannot be read.
zqoutput::Result<std::string> readfile(const std::string& path);

// The raw content of file `path` (already a host path); a plain error naming the path
// and the system's reason when it cannot be opened or read.
zqoutput::Result<std::string> read_whole_file(const std::string& path);

// KEY=VALUE lines to a map: the key ends at the first "=", nothing is trimmed, lines
// without "=" are skipped, a later key wins.
std::map<std::string, std::string> parseKeyValuePair(std::string_view text);

// Whole-device path of a partition path: /dev/nvme0n1p1 -> /dev/nvme0n1. Names not
// starting with "nvme" or without "p" come back unchanged.
std::string trimPartitionSuffix(const std::string& path);

// `text` without leading and trailing white space.
std::string trim_space(std::string_view text);

// `text` as a whole decimal number of type T; nullopt when empty, signed where T is
// unsigned, out of range or followed by anything.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The kernel's member limit; a garbled report must not make us walk billions of slots.
inline constexpr int k_max_md_devices = 4096;

// The fields of mdadm's "--detail -Y" report (KEY=VALUE lines) an MD carries: Level,
// UUID, Name, Metadata and NrDevices (0 unless MD_DEVICES is a decimal int).
MD ParseMDDetail(std::string_view report);

// md.State (and SyncPos, SyncStatus while rebuilding) from the kernel's array_state,
// degraded and sync_completed texts, already trimmed.
void DeriveArrayState(MD& md, const std::string& array_state, const std::string& degraded,
                      const std::string& sync_completed);

}  // namespace mdutil
