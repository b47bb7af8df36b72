#pragma once
// The daemon's command line.

#include <string>
#include <vector>

#include "daemon/faults.h"
#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace zqdaemon {

inline constexpr int k_default_port = 39214;
// MB per second of each member drive: a demo drive group (1.92 TB members)
// initialises or rebuilds in about 20 seconds.
inline constexpr double k_default_sync_rate_mb = 96000;
// More would only be trimmed: the log keeps about this many events.
inline constexpr size_t k_max_seed_events = 100000;

struct DaemonOptions {
    bool show_version = false;
    bool show_help = false;
    int port = k_default_port;
    std::string state_dir;       // default: <product dir>/conf
    std::string inventory_path;  // empty: the demo inventory
    double sync_rate_mb = k_default_sync_rate_mb;
    size_t seed_events = 0;  // synthetic events added at start
    std::string host_root;   // $ZORQA_HOST_ROOT
    FaultPlan faults;
};

// Parses the arguments after the program name. Errors are usage errors (code 3)
// with a message naming the offending argument.
zqoutput::Result<DaemonOptions> ParseOptions(const std::vector<std::string>& args, const common::EnvLookup& env);

// The --help text.
std::string HelpText();

// The text of -v: product line and version.
std::string VersionText();

}  // namespace zqdaemon
