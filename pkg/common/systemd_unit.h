#pragma once
// Unit names of paths as systemd forms them (systemd-escape --path) and back.

#include <string>
#include <string_view>

namespace common {

// "/mnt/fast-cache" -> "mnt-fast\x2dcache": redundant slashes dropped, "/" becomes
// "-", a leading "." and every byte outside [A-Za-z0-9:_.] become \xNN; "/" is "-".
std::string EscapeUnitPath(std::string_view path);

// The inverse: "mnt-fast\x2dcache" -> "/mnt/fast-cache", "-" -> "/". Malformed
// escapes are kept as they are.
std::string UnescapeUnitPath(std::string_view name);

}  // namespace common
