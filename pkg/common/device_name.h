#pragma once
// The kernel device name behind an fstab device specification, through udev's
// by-uuid links and the product's stripe-cache device-mapper targets.

#include <string>

#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace common {

// "UUID=<u>" names /dev/disk/by-uuid/<u>, anything else is a path. The path (under
// the host root) is queried without following links and, when it is a link, fully
// resolved; the result is the last element ("/dev/zvd0n1" -> "zvd0n1"). Errors
// (path missing, resolution failing) are plain, with the system's text.
zqoutput::Result<std::string> GetFSTABDevName(const EnvLookup& env, const std::string& spec);

// The device behind the device-mapper device `name` ("dm-3") when its table
// ("dmsetup table /dev/<name>", found on env's PATH) is a stripe cache: the fifth
// field, major:minor, resolved through /sys/dev/block. `name` itself when the table
// is not a stripe cache or has fewer than five fields, or the field names no link.
// An error when it cannot be told: dmsetup cannot run or fails, or the backing
// device's /sys/dev/block entry is missing or cannot be resolved.
zqoutput::Result<std::string> LookupStripecacheBackendDev(const EnvLookup& env, const std::string& name);

// As LookupStripecacheBackendDev, with `name` unchanged in every case of doubt.
std::string GetStripecacheBackendDev(const EnvLookup& env, const std::string& name);

}  // namespace common
