// Fuzzes the decoding of mdadm's "--detail -Y" report and of the kernel's array
// state texts. The input is the report, then (after NUL bytes) array_state,
// degraded and sync_completed.

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/mdutil/helpers.h"
#include "tests/common/fuzz/fuzz_common.h"

namespace {

// Cuts at the first parts-1 NUL bytes; the last part keeps everything after them, later NULs
// included, and missing parts come out empty. Example: "A\0B" with 4 parts gives {"A", "B", "",
// ""}.
std::vector<std::string> split_nul(std::string_view text, size_t parts) {
    std::vector<std::string> out;
    while (out.size() + 1 < parts) {
        auto nul = text.find('\0');
        if (nul == std::string_view::npos) {
            break;
        }
        out.emplace_back(text.substr(0, nul));
        text.remove_prefix(nul + 1);
    }
    out.emplace_back(text);
    out.resize(parts);
    return out;
}

// Exact match against the five state names the deriver may set.
bool OneOf(const std::string& state) {
    for (const char* s : {"OFFLINE", "OPTIMAL", "DEGRADED", "REBUILD (pending)", "REBUILD"}) {
        if (state == s) {
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = split_nul(std::string_view(reinterpret_cast<const char*>(data), size), 4);

    mdutil::MD md = mdutil::ParseMDDetail(parts[0]);
    // The report is also split into pairs directly, so the fields ParseMDDetail kept can be
    // cross-checked. No key may hold a line break or '=', and no value a line break.
    const auto pairs = mdutil::parseKeyValuePair(parts[0]);
    for (const auto& [key, value] : pairs) {
        fuzzcommon::check(key.find('\n') == std::string::npos && key.find('=') == std::string::npos,
                          "key holds a line break or '='");
        fuzzcommon::check(value.find('\n') == std::string::npos, "value holds a line break");
    }
    // A missing key gives an empty string, so a report without MD_LEVEL must leave md.Level empty.
    auto field = [&pairs](const char* key) {
        auto it = pairs.find(key);
        return it == pairs.end() ? std::string() : it->second;
    };
    fuzzcommon::check(md.Level == field("MD_LEVEL") && md.UUID == field("MD_UUID") && md.Name == field("MD_NAME") &&
                          md.Metadata == field("MD_METADATA"),
                      "report field lost");
    // A nonzero member count must come from an MD_DEVICES text made only of digits, with at most
    // one leading '-'. A lone "-" fails because the text must be longer than that sign.
    if (md.NrDevices != 0) {
        const std::string count = field("MD_DEVICES");
        const size_t digits = count.starts_with('-') ? 1 : 0;
        fuzzcommon::check(count.size() > digits && count.find_first_not_of("0123456789", digits) == std::string::npos,
                          "member count from a text that is no number");
    }

    // The three state texts are trimmed before use.
    mdutil::DeriveArrayState(md, mdutil::trim_space(parts[1]), mdutil::trim_space(parts[2]),
                             mdutil::trim_space(parts[3]));
    fuzzcommon::check(OneOf(md.State), "unknown array state");
    fuzzcommon::check(std::isfinite(md.SyncStatus) && md.SyncStatus >= 0, "sync percentage not a number");
    // The sync position and percentage stay zero unless the state is REBUILD.
    fuzzcommon::check(md.State == "REBUILD" || (md.SyncPos == 0 && md.SyncStatus == 0),
                      "sync progress outside a rebuild");
    return 0;
}
