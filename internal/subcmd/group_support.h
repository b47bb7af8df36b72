#pragma once
// Helpers shared by the drive-group and virtual-drive commands: where the daemon's
// DG ID space ends and the MD one begins, the mode text, and how an MD virtual
// drive's state and device path are found on the host.

#include <cstdint>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"

namespace subcmd::group {

// Daemon drive groups have IDs 0-3; from 4 on an ID names an MD drive group.
inline constexpr int32_t k_first_md_dg_id = 4;

// True when `dg_id` names an MD drive group (greater than 3).
constexpr bool IsMDGroupId(int64_t dg_id) { return dg_id >= k_first_md_dg_id; }

// DG IDs split by owner, each list keeping the order of the input.
struct DgIdSplit {
    std::vector<int32_t> daemon;
    std::vector<int32_t> md;
};
DgIdSplit SplitDgIds(const std::vector<int32_t>& ids);

// The mode text of a daemon drive group: the enumeration name after its first
// underscore (DGM_RAID5 -> "RAID5"); an unnamed value shows as its number.
std::string ModeText(int32_t mode);

// The state text of a daemon virtual drive: its DriveGroupState name after the
// first underscore (DGS_OPTIMAL -> "OPTIMAL"); an unnamed value shows as its number.
std::string VDStateText(int32_t state);

// State text of the MD array with UUID `md_uuid`: the array's state word, "OFFLINE"
// when it cannot be inspected, and "REBUILD (37.25%)" while it rebuilds.
std::string MDVDStateText(const std::string& md_uuid, const mdutil::Host& host);

// "/dev/<name>" of the array that /dev/disk/by-id/md-uuid-<md_uuid> (under the host
// root) links to, or "" when the link cannot be read.
std::string MDVDDevicePath(const std::string& md_uuid, const mdutil::Host& host);

// Daemon DG and VD sizes count blocks of this many bytes.
inline constexpr uint64_t k_block_size = 4096;

// The size text of a describe line: "999 B" below 1000 bytes, else the size text
// followed by the exact count, "1.0 kB (1000 B)".
std::string SizeWithExactBytes(uint64_t bytes);

}  // namespace subcmd::group
