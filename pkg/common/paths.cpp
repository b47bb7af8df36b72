/*
 * Builds product and host file paths from an environment lookup that the caller passes in, so
 * tests can substitute their own variables. Every product path hangs off ProductDir, which falls
 * back to a fixed directory when ProgramFiles is unset or empty. HostPath prepends ZORQA_HOST_ROOT
 * after removing its trailing slashes.
 */
#include "pkg/common/paths.h"

#include <cstdlib>

namespace common {

EnvLookup ProcessEnv() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

namespace {
// A null lookup is treated like an unset variable, and a set but empty value also comes back
// empty, which callers read as unset.
std::string NonEmpty(const EnvLookup& env, const std::string& name) {
    if (!env) {
        return {};
    }
    auto value = env(name);
    return value ? *value : std::string();
}
}  // namespace

std::string ProductDir(const EnvLookup& env) {
    std::string program_files = NonEmpty(env, "ProgramFiles");
    if (program_files.empty()) {
        return "/opt/OrvexRAID";
    }
    // Trailing slashes are stripped but at least one character is kept, e.g. "C:/Program Files//"
    // becomes "C:/Program Files".
    while (program_files.size() > 1 && program_files.back() == '/') {
        program_files.pop_back();
    }
    return program_files + "/OrvexRAID";
}

std::string ZorqaServerBinPath(const EnvLookup& env) { return ProductDir(env) + "/bin/zorqa_server"; }
std::string LogFilePath(const EnvLookup& env) { return ProductDir(env) + "/logs/verorize.log"; }
std::string EventCatalogPath(const EnvLookup& env) { return ProductDir(env) + "/l10n/en-us.json"; }
std::string DaemonConfigPath(const EnvLookup& env) { return ProductDir(env) + "/conf/zorqa.conf"; }

std::string HostPath(const EnvLookup& env, const std::string& absolute_path) {
    std::string root = NonEmpty(env, "ZORQA_HOST_ROOT");
    // Unlike ProductDir, every trailing slash goes here, so a root of "/" gives an empty prefix
    // and the path comes back unchanged.
    while (!root.empty() && root.back() == '/') {
        root.pop_back();
    }
    return root + absolute_path;
}

}  // namespace common
