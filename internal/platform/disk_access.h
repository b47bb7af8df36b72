#pragma once
// Raw access to the host's whole disks, as the configuration restore needs it:
// list the drives, open one read-only, ask its geometry, read at an offset, and
// move controllers off the product's own NVMe driver first. One interface, so the
// restore logic runs against any implementation (tests hand in their own).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace zqplatform {

// Block length in bytes and number of blocks.
struct Geometry {
    uint32_t block_length = 0;
    uint64_t block_count = 0;
};

// One drive opened read-only. Errors are plain statuses carrying the operating
// system's text ("Permission denied"), nothing else.
class Drive {
public:
    virtual ~Drive() = default;
    virtual zqoutput::Result<Geometry> geometry() = 0;
    // Moves the read position to `offset` bytes from the start.
    virtual zqoutput::Status seek(uint64_t offset) = 0;
    // Reads `length` bytes at the read position and advances it. A short read
    // (end of the drive) leaves the rest of the buffer zero; only an I/O error fails.
    virtual zqoutput::Result<std::string> read(size_t length) = 0;
};

class DiskAccess {
public:
    virtual ~DiskAccess() = default;
    // Hands every controller run by the product's NVMe driver to the operating
    // system's own driver. Never fails: returns one line per problem, for the caller to print.
    virtual std::vector<std::string> unbind_product_driver() = 0;
    // The drive paths ("/dev/nvme0n1"), in name order, or why they cannot be listed.
    virtual zqoutput::Result<std::vector<std::string>> list_drives() = 0;
    virtual zqoutput::Result<std::unique_ptr<Drive>> open_drive(const std::string& path) = 0;
};

// The Linux implementation: drives are the /sys/block entries nvme<d>n<d> and
// sd<letters> (whole disks), opened as "/dev/<name>"; every host path is looked up
// under $ZORQA_HOST_ROOT when set. A regular file counts as 512-byte blocks of its size.
std::unique_ptr<DiskAccess> NewLinuxDiskAccess(common::EnvLookup env);

}  // namespace zqplatform
