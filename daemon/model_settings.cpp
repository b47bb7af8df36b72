// Stored LED and SED settings.

#include <fmt/format.h>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::Err;

// The encoded text is stored as given. The event records only that it changed.
void Model::set_led_conf(std::string encoded) {
    m_state.led_conf = std::move(encoded);
    log_event(EventCode::led_config_changed, {{"action", "changed"}});
}

// Logs a deletion even when nothing was stored.
void Model::delete_led_conf() {
    m_state.led_conf.clear();
    log_event(EventCode::led_config_changed, {{"action", "deleted"}});
}

// Every GUID must start with nqn., t10. or naa. All of them are checked before any is written, so
// a rejected request stores nothing. Ranges already stored for a GUID are overwritten only where
// the same range is given again. The logged count is the number of GUIDs, not of ranges.
Status Model::sed_add(const std::map<std::string, std::map<uint32_t, std::string>>& keys) {
    for (const auto& [guid, ranges] : keys) {
        if (guid.rfind("nqn.", 0) != 0 && guid.rfind("t10.", 0) != 0 && guid.rfind("naa.", 0) != 0) {
            return Err(k_grpc_invalid_argument, fmt::format("Invalid GUID: {}", guid));
        }
    }
    for (const auto& [guid, ranges] : keys) {
        for (const auto& [range, key] : ranges) {
            m_state.sed_keys[guid][range] = key;
        }
    }
    // Never the keys themselves.
    log_event(EventCode::sed_keys_added, {{"count", std::to_string(keys.size())}});
    return {};
}

std::vector<std::string> Model::sed_guids() const {
    std::vector<std::string> out;
    for (const auto& [guid, ranges] : m_state.sed_keys) {
        out.push_back(guid);
    }
    return out;
}

// Bit 0 of flags deletes every key and ignores guid. Otherwise only an exact GUID match is
// removed, and an unknown GUID is an error.
Status Model::sed_delete(uint32_t flags, const std::string& guid) {
    if (flags & 1U) {
        m_state.sed_keys.clear();
        log_event(EventCode::sed_key_deleted, {{"which", "all"}});
        return {};
    }
    auto it = m_state.sed_keys.find(guid);
    if (it == m_state.sed_keys.end()) {
        return Err(k_grpc_not_found, fmt::format("No SED key is stored for {}", guid));
    }
    m_state.sed_keys.erase(it);
    log_event(EventCode::sed_key_deleted, {{"which", guid}});
    return {};
}

}  // namespace zqdaemon
