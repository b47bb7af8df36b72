/*
 * Resolves kernel device names on the host. GetFSTABDevName maps an fstab spec to an absolute
 * path, reads it under the host root from HostPath and resolves links. The stripe-cache lookup
 * runs dmsetup, takes the fifth word of its table and resolves the matching /sys/dev/block link.
 * GetStripecacheBackendDev falls back to the name on any error. Messages show the path as given,
 * not its host form.
 */
#include "pkg/common/device_name.h"

#include <fmt/core.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "pkg/common/process.h"

namespace common {

namespace {

namespace fs = std::filesystem;

zqoutput::Status FsError(const std::string& op, const std::string& path, const std::error_code& ec) {
    return zqoutput::Status::Plain(fmt::format("{} {}: {}", op, path, ec.message()));
}

// The last element of `host_path` after resolving it when it is a link.
zqoutput::Result<std::string> ResolvedName(const std::string& host_path, const std::string& shown_path) {
    std::error_code ec;
    // symlink_status does not follow the link, so a dangling link passes here and fails in
    // canonical below, which needs the target to exist.
    fs::file_status st = fs::symlink_status(host_path, ec);
    if (ec) {
        return zqoutput::Fail(FsError("lstat", shown_path, ec));
    }
    if (!fs::is_symlink(st)) {
        return fs::path(host_path).filename().string();
    }
    fs::path resolved = fs::canonical(host_path, ec);
    if (ec) {
        return zqoutput::Fail(FsError("resolve", shown_path, ec));
    }
    return resolved.filename().string();
}

}  // namespace

zqoutput::Result<std::string> GetFSTABDevName(const EnvLookup& env, const std::string& spec) {
    // rfind at 0 is a starts-with test, so "UUID=ab12" becomes "/dev/disk/by-uuid/ab12". Other
    // tags stay as written and fail the absolute-path check.
    std::string path = spec.rfind("UUID=", 0) == 0 ? "/dev/disk/by-uuid/" + spec.substr(5) : spec;
    // Only absolute paths name host files; a relative one would depend on where we run.
    if (path.empty() || path[0] != '/') {
        return zqoutput::Fail(zqoutput::Status::Plain(fmt::format("lstat {}: not an absolute path", path)));
    }
    // Files are read at the host path, while messages name the original path.
    return ResolvedName(HostPath(env, path), path);
}

zqoutput::Result<std::string> LookupStripecacheBackendDev(const EnvLookup& env, const std::string& name) {
    ProcessOptions options;
    options.env = env;
    auto table = RunProcessOutput({"dmsetup", "table", "/dev/" + name}, options);
    if (!table) {
        return zqoutput::Fail(
            zqoutput::Status::Plain(fmt::format("dmsetup table /dev/{}: {}", name, table.error().message())));
    }
    // Any occurrence of the word anywhere in the table text counts.
    if (table->find("stripecache") == std::string::npos) {
        return name;
    }
    std::istringstream words(*table);
    std::vector<std::string> fields;
    // Splits on whitespace across all lines of the output. A field "253:1" at index 4 gives
    // "/sys/dev/block/253:1".
    for (std::string w; words >> w;) {
        fields.push_back(w);
    }
    if (fields.size() < 5) {
        return name;
    }
    const std::string link = "/sys/dev/block/" + fields[4];
    const std::string host_link = HostPath(env, link);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(host_link, ec);
    if (ec) {
        return zqoutput::Fail(FsError("lstat", link, ec));
    }
    if (!fs::is_symlink(st)) {
        return name;
    }
    return ResolvedName(host_link, link);
}

std::string GetStripecacheBackendDev(const EnvLookup& env, const std::string& name) {
    auto backend = LookupStripecacheBackendDev(env, name);
    // Any lookup error collapses to the unchanged name.
    return backend ? *backend : name;
}

}  // namespace common
