#pragma once
// Small text and file helpers of the MD module, exposed for its tests only.

#include <map>
#include <string>
#include <string_view>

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

}  // namespace mdutil
