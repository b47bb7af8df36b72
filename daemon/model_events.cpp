// The event log: appending with catalogue codes, filtering and pruning.

#include <fmt/format.h>

#include <algorithm>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::Err;

// Keeps the daemon's event log in m_state.events. log_event appends an entry with the next ID, the
// current time and a severity, then trims the oldest entries past a cap. list_events returns a
// filtered copy, and delete_events prunes by age and then by count. log_event always marks the
// state dirty; delete_events does so only when it removed something.
void Model::log_event(EventCode code, std::map<std::string, std::string> keys, std::optional<Severity> severity) {
    Event e;
    e.id = m_state.next_event_id++;
    e.epoch = static_cast<uint64_t>(now_s());
    e.event_type = static_cast<uint64_t>(code);
    e.message_version = 1;
    e.keys = std::move(keys);
    if (severity) {
        e.severity = *severity;
    } else {
        e.severity = Severity::info;
        // With no explicit severity, the code is looked up in the catalogue. The loop does not
        // stop at a match, so the last matching entry wins; an unknown code or severity word stays
        // info.
        for (const CatalogEntry& c : EventCatalog()) {
            if (c.code == code) {
                std::string word = c.severity;
                e.severity = word == "WARNING"    ? Severity::warn
                             : word == "ERROR"    ? Severity::error
                             : word == "CRITICAL" ? Severity::critical
                             : word == "FATAL"    ? Severity::fatal
                                                  : Severity::info;
            }
        }
    }
    m_state.events.push_back(std::move(e));
    // Trimmed in batches so that the stored log is rewritten rarely.
    if (m_state.events.size() > m_options.max_events + m_options.max_events / 10) {
        m_state.events.erase(m_state.events.begin(),
                             m_state.events.begin() + static_cast<long>(m_state.events.size() - m_options.max_events));
    }
    mark_dirty();
}

std::vector<Event> Model::list_events(uint64_t starttime, uint64_t endtime, int min_severity,
                                      const std::vector<uint64_t>& types) const {
    std::vector<Event> out;
    for (const Event& e : m_state.events) {
        // starttime is inclusive, and endtime 0 means no upper bound. min_severity is compared
        // with the integer value of Severity, and an empty types list matches every type.
        if (e.epoch < starttime || (endtime != 0 && e.epoch > endtime)) {
            continue;
        }
        if (static_cast<int>(e.severity) < min_severity) {
            continue;
        }
        if (!types.empty() && std::find(types.begin(), types.end(), e.event_type) == types.end()) {
            continue;
        }
        out.push_back(e);
    }
    return out;
}

Status Model::delete_events(int64_t epoch, int32_t entries) {
    if (epoch < 0) {
        return Err(k_grpc_invalid_argument, "epoch must not be negative");
    }
    if (entries < -1) {
        return Err(k_grpc_invalid_argument, "entries must be -1 (no limit) or more");
    }
    auto& events = m_state.events;
    size_t before = events.size();
    // epoch 0 skips the age cut; entries -1 skips the count cut, and entries 0 removes every
    // remaining event.
    if (epoch > 0) {
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const Event& e) { return e.epoch < static_cast<uint64_t>(epoch); }),
                     events.end());
    }
    if (entries >= 0 && events.size() > static_cast<size_t>(entries)) {
        // Newest by time, then by ID.
        std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
            return a.epoch != b.epoch ? a.epoch < b.epoch : a.id < b.id;
        });
        events.erase(events.begin(), events.begin() + static_cast<long>(events.size() - static_cast<size_t>(entries)));
    }
    if (events.size() != before) {
        mark_dirty();
    }
    return {};
}

}  // namespace zqdaemon
