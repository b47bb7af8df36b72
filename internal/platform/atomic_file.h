#pragma once
// Replacing a file so that a crash or a full disk leaves either the old content or
// the new one, never a mixture.

#include <sys/types.h>

#include <string>

#include "internal/zqoutput/status.h"

namespace zqplatform {

// Writes `data` to a temporary file beside `path`, syncs it, gives it mode `mode`,
// renames it over `path` and syncs the directory. On any failure the temporary file
// is removed and `path` is left as it was. Errors are plain: "<op> <file>: <system text>".
zqoutput::Status WriteFileAtomically(const std::string& path, const std::string& data, mode_t mode);

}  // namespace zqplatform
