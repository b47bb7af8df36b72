#pragma once
// Where the product and the host files live. The product directory is
// $ProgramFiles/OrvexRAID when ProgramFiles is set, else /opt/OrvexRAID. Host files
// (/etc, /sys, /dev, /var/lock) are opened under $ZORQA_HOST_ROOT when it is set.
// Texts sent to the daemon never carry the host-root prefix.

#include <functional>
#include <optional>
#include <string>

namespace common {

// Looks up an environment variable; tests hand in their own.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;

// The process environment.
EnvLookup ProcessEnv();

// <ProgramFiles>/OrvexRAID, or /opt/OrvexRAID when ProgramFiles is unset or empty.
std::string ProductDir(const EnvLookup& env);

// <product dir>/bin/zorqa_server: the daemon executable.
std::string ZorqaServerBinPath(const EnvLookup& env);

// <product dir>/logs/verorize.log.
std::string LogFilePath(const EnvLookup& env);

// <product dir>/l10n/en-us.json: the event message catalogue.
std::string EventCatalogPath(const EnvLookup& env);

// <product dir>/conf/zorqa.conf: the daemon configuration file.
std::string DaemonConfigPath(const EnvLookup& env);

// The path at which the host file `absolute_path` (for example "/etc/fstab") is
// opened: prefixed by $ZORQA_HOST_ROOT when that is set and not empty.
std::string HostPath(const EnvLookup& env, const std::string& absolute_path);

}  // namespace common
