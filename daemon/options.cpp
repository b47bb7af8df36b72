/*
 * Turns the daemon's command line into a DaemonOptions, starting from the state directory under
 * the product directory and an optional host root read from the environment. ParseOptions walks
 * the arguments left to right and checks each option as it goes. It stops at the first error and
 * returns an invalid-argument status. Long options take their value either after "=" or from the
 * next argument. Fault and delay options are handed to o.faults, which parses them. Help and
 * version only set flags, so the caller decides what to print, using HelpText and VersionText.
 */
#include "daemon/options.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>

namespace zqdaemon {

namespace {

// Every parse error here carries the invalid-argument code.
zqoutput::Status Usage(const std::string& message) { return {zqoutput::k_code_invalid_argument, message}; }

}  // namespace

std::string VersionText() { return fmt::format("OrvexRAID {}\n", VERORIZE_VERSION); }

// The placeholders are filled with the default port, the default sync rate with no decimals, the
// ping mask as eight zero-padded uppercase hex digits, and the largest allowed seed count.
std::string HelpText() {
    return fmt::format(
        "Usage: zorqa_server [options]\n"
        "Stand-in OrvexRAID storage daemon: serves ZorqaAPIPublic and ZorqaAPIPrivate on the\n"
        "loopback addresses (127.0.0.1 and ::1) and simulates the drives of an inventory.\n"
        "\n"
        "Options:\n"
        "  -v, --version                  print the version text and exit\n"
        "  -h, --help                     print this help and exit\n"
        "  --port N                       TCP port to listen on (default {})\n"
        "  --state-dir DIR                where zorqa.conf, events.log and the drive images live\n"
        "                                 (default <product dir>/conf)\n"
        "  --inventory FILE               JSON list of drives (default: 8 demo NVMe drives)\n"
        "  --sync-rate MB                 initialisation/rebuild/check progress per member drive,\n"
        "                                 in MB per second (default {:.0f}: about 20 s per demo group)\n"
        "  --fail METHOD=CODE[:MESSAGE]   make METHOD fail with a gRPC status code (number or name,\n"
        "                                 e.g. UNAVAILABLE); repeatable\n"
        "  --delay METHOD=MS              answer METHOD only after MS milliseconds; repeatable\n"
        "  --fail-device DEV[=CODE[:MESSAGE]]\n"
        "                                 make device DEV fail inside PhysicalDriveCreate\n"
        "                                 (default INTERNAL \"injected failure\"); repeatable\n"
        "  --fail-id METHOD:ID[=CODE[:MESSAGE]]\n"
        "                                 make ID fail inside PhysicalDriveDelete, DriveGroupDelete\n"
        "                                 or VirtualDriveDelete while the other IDs are deleted\n"
        "                                 (default INTERNAL \"injected failure\"; CODE may be 0);\n"
        "                                 repeatable\n"
        "  --ping-mask HEX                answer Ping with the challenge XOR this 32-bit mask\n"
        "                                 (default {:08X}, the one the tool shares); with any other\n"
        "                                 the tool treats the daemon as not running\n"
        "  --seed-events N                add N synthetic events of the catalogue's types at start\n"
        "                                 (varied severities, times over the last 30 days; 0-{})\n"
        "\n"
        "Environment:\n"
        "  ProgramFiles      product directory is $ProgramFiles/OrvexRAID (else /opt/OrvexRAID)\n"
        "  ZORQA_HOST_ROOT   also show every drive as $ZORQA_HOST_ROOT/dev/<name> and\n"
        "                    $ZORQA_HOST_ROOT/sys/block/<name>\n",
        k_default_port, k_default_sync_rate_mb, zqapi::k_ping_mask, k_max_seed_events);
}

zqoutput::Result<DaemonOptions> ParseOptions(const std::vector<std::string>& args, const common::EnvLookup& env) {
    DaemonOptions o;
    o.state_dir = common::ProductDir(env) + "/conf";
    // An empty lookup leaves host_root at its default.
    if (env) {
        o.host_root = env("ZORQA_HOST_ROOT").value_or("");
    }
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool has_value = false;
        // Only arguments starting with "--" are split at the first "=". "--port=8080" gives
        // "--port" and "8080", while "-v=1" stays whole and is reported as unknown.
        if (arg.rfind("--", 0) == 0) {
            auto eq = arg.find('=');
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg = arg.substr(0, eq);
                has_value = true;
            }
        }
        // Uses the inline value if there is one. Otherwise it takes the next argument and advances
        // i past it, so "--port 8080" does not parse 8080 again. With no value left, the error
        // names the option.
        auto take = [&]() -> zqoutput::Result<std::string> {
            if (has_value) {
                return value;
            }
            if (i + 1 >= args.size()) {
                return zqoutput::Fail(Usage(fmt::format("option {} needs a value", arg)));
            }
            return args[++i];
        };
        // These flags do not stop parsing, so later arguments are still checked.
        if (arg == "-v" || arg == "--version") {
            o.show_version = true;
        } else if (arg == "-h" || arg == "--help") {
            o.show_help = true;
        } else if (arg == "--port") {
            auto v = take();
            if (!v) {
                return zqoutput::Fail(v.error());
            }
            char* end = nullptr;
            long port = std::strtol(v->c_str(), &end, 10);
            // strtol must consume the whole text. "80x" fails on the end check and "0" fails the
            // range check.
            if (v->empty() || *end != '\0' || port < 1 || port > 65535) {
                return zqoutput::Fail(Usage(fmt::format("invalid port '{}': expected 1-65535", *v)));
            }
            o.port = static_cast<int>(port);
        } else if (arg == "--state-dir") {
            auto v = take();
            // An empty directory is rejected whether it came inline or as the next argument.
            if (!v || v->empty()) {
                return zqoutput::Fail(v ? Usage("--state-dir needs a directory") : v.error());
            }
            o.state_dir = *v;
        } else if (arg == "--inventory") {
            auto v = take();
            if (!v) {
                return zqoutput::Fail(v.error());
            }
            o.inventory_path = *v;
        } else if (arg == "--sync-rate") {
            auto v = take();
            if (!v) {
                return zqoutput::Fail(v.error());
            }
            char* end = nullptr;
            double rate = std::strtod(v->c_str(), &end);
            // "!(rate > 0)" also rejects NaN, along with 0 and negative values.
            if (v->empty() || *end != '\0' || !(rate > 0) || rate > 1e12) {
                return zqoutput::Fail(
                    Usage(fmt::format("invalid sync rate '{}': expected a positive number of MB/s", *v)));
            }
            o.sync_rate_mb = rate;
        } else if (arg == "--seed-events") {
            auto v = take();
            if (!v) {
                return zqoutput::Fail(v.error());
            }
            char* end = nullptr;
            unsigned long long n = std::strtoull(v->c_str(), &end, 10);
            // The leading-digit check rejects "-1", "+5" and " 5", which strtoull would otherwise
            // accept.
            if (v->empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(v->front())) ||
                n > k_max_seed_events) {
                return zqoutput::Fail(
                    Usage(fmt::format("invalid event count '{}': expected 0-{}", *v, k_max_seed_events)));
            }
            o.seed_events = static_cast<size_t>(n);
        } else if (arg == "--ping-mask") {
            auto v = take();
            if (!v) {
                return zqoutput::Fail(v.error());
            }
            if (zqoutput::Status s = o.faults.set_ping_mask(*v); !s.ok()) {
                return zqoutput::Fail(s);
            }
        } else if (arg == "--fail" || arg == "--delay" || arg == "--fail-device" || arg == "--fail-id") {
            auto v = take();
            if (!v) {
                return zqoutput::Fail(v.error());
            }
            // Each call adds one entry, so these options can be repeated.
            zqoutput::Status s = arg == "--fail"          ? o.faults.add_failure(*v)
                                 : arg == "--delay"       ? o.faults.add_delay(*v)
                                 : arg == "--fail-device" ? o.faults.add_device_failure(*v)
                                                          : o.faults.add_id_failure(*v);
            if (!s.ok()) {
                return zqoutput::Fail(s);
            }
        } else {
            // The message shows the argument as typed, including any "=value".
            return zqoutput::Fail(Usage(fmt::format("unknown argument '{}' (see --help)", args[i])));
        }
    }
    // For single-valued options, a later occurrence overrides an earlier one.
    return o;
}

}  // namespace zqdaemon
