// Decoding what mdadm and the kernel report about an array; texts in, fields out, so
// the decoding is testable (and fuzzable) without a host.

#include <cstdint>

#include "internal/mdutil/helpers.h"

namespace mdutil {

MD ParseMDDetail(std::string_view report) {
    MD md;
    auto pairs = parseKeyValuePair(report);
    auto take = [&pairs](const char* key, std::string& field) {
        if (auto it = pairs.find(key); it != pairs.end()) {
            field = it->second;
        }
    };
    take("MD_LEVEL", md.Level);
    take("MD_UUID", md.UUID);
    take("MD_NAME", md.Name);
    take("MD_METADATA", md.Metadata);
    if (auto it = pairs.find("MD_DEVICES"); it != pairs.end()) {
        md.NrDevices = parse_decimal<int>(it->second).value_or(0);
    }
    return md;
}

void DeriveArrayState(MD& md, const std::string& array_state, const std::string& degraded,
                      const std::string& sync_completed) {
    if (array_state == "inactive") {
        md.State = "OFFLINE";
        return;
    }
    // Two or more missing members are at least as bad as one: never "OPTIMAL".
    auto missing = parse_decimal<std::uint64_t>(degraded);
    if (!missing || *missing == 0) {
        md.State = "OPTIMAL";
        return;
    }
    if (sync_completed == "none") {
        md.State = "DEGRADED";
        return;
    }
    if (sync_completed == "delayed") {
        md.State = "REBUILD (pending)";
        return;
    }
    md.State = "REBUILD";
    auto slash = sync_completed.find('/');
    if (slash == std::string::npos) {
        return;
    }
    auto done = parse_decimal<std::uint64_t>(trim_space(std::string_view(sync_completed).substr(0, slash)));
    auto total = parse_decimal<std::uint64_t>(trim_space(std::string_view(sync_completed).substr(slash + 1)));
    if (!done || !total) {
        return;
    }
    md.SyncPos = *done;
    if (*total != 0) {
        md.SyncStatus = 100.0 * static_cast<double>(*done) / static_cast<double>(*total);
    }
}

}  // namespace mdutil
