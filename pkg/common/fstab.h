#pragma once
// /etc/fstab as the C library reads it: one entry per line, blank-separated
// fields, '#' comments, and the octal escapes \040 \011 \012 \134 in fields.

#include <string>
#include <string_view>
#include <vector>

#include "internal/zqoutput/status.h"

namespace common {

struct FstabEntry {
    std::string spec;  // device specification ("UUID=...", "/dev/sda1")
    std::string file;  // mount point
    std::string vfstype;
    std::string mntops;
    int line = 0;  // 1-based line number
};

// A field with the C library's escapes decoded: \040 (blank), \011 (tab),
// \012 (line break), \134 and \\ (backslash). Other backslashes stay as they are.
std::string DecodeFstabField(std::string_view field);

// The entries of an fstab text, in file order. Blank lines and lines whose first
// non-blank character is '#' are skipped. A line without a mount point is an error:
// "fstab line <n> has no mount point".
zqoutput::Result<std::vector<FstabEntry>> ParseFstab(std::string_view text);

}  // namespace common
