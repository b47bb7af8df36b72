// A synthetic event history, so that event listings can be measured against a full
// log without driving thousands of real changes first.

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "daemon/model.h"
#include "daemon/model_detail.h"

namespace zqdaemon {

using detail::DgStateSeverity;
using detail::PdStateSeverity;

namespace {

// splitmix64 from a fixed start: the same count always gives the same history, so
// that measurements can be repeated.
class SeedRandom {
public:
    // The seed is the requested event count, so different counts give unrelated histories.
    explicit SeedRandom(uint64_t seed) : m_state(seed) {}
    // Returns a value in [0, n), and n must be nonzero. Each call advances the state once, so
    // every draw changes all later draws.
    size_t below(size_t n) {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<size_t>((z ^ (z >> 31)) % n);
    }
    // Picks one element of the array, with the array size fixed at compile time.
    template <typename T, size_t N>
    const T& pick(const std::array<T, N>& values) {
        return values[below(N)];
    }

private:
    uint64_t m_state;
};

// The ${key} placeholders of a catalogue message.
std::vector<std::string> Placeholders(const std::string& message) {
    // Collects keys in the order they appear, and keeps repeats.
    std::vector<std::string> keys;
    // Each search resumes from the closing brace. For example, "PD${pd_id} in DG${dg_id}" yields
    // pd_id and dg_id. A "${" with no later "}" ends the scan.
    for (size_t at = message.find("${"); at != std::string::npos; at = message.find("${", at)) {
        size_t end = message.find('}', at);
        if (end == std::string::npos) {
            break;
        }
        keys.push_back(message.substr(at + 2, end - at - 2));
        at = end;
    }
    return keys;
}

// A value of the kind the daemon itself writes for `key` in an event of `code`.
std::string SeedValue(EventCode code, const std::string& key, SeedRandom& rnd, const std::string& version) {
    static const std::array<const char*, 5> k_modes = {"RAID0", "RAID1", "RAID10", "RAID5", "RAID6"};
    static const std::array<const char*, 6> k_cc_modes = {"off",   "continuously", "hourly",
                                                          "daily", "weekly",       "monthly"};
    static const std::array<const char*, 3> k_policies = {"none", "stop_on_error", "auto_fix"};
    static const std::array<const char*, 4> k_init = {"default", "background", "foreground", "force_clean"};
    static const std::array<const char*, 3> k_attrs = {"rebuild_speed", "locating", "rescue_mode"};
    static const std::array<const char*, 3> k_values = {"high", "start", "on"};
    // Drawn on every call, even when unused, so each call consumes the same first draw. It is an
    // index from 0 to 7 that fills both the device path and the guid.
    const size_t drive = rnd.below(8);
    if (key == "pd_id" || key == "old_pd_id") {
        return std::to_string(rnd.below(k_max_pds));
    }
    if (key == "dg_id") {
        return std::to_string(rnd.below(k_max_dgs));
    }
    if (key == "vd_id") {
        return std::to_string(rnd.below(k_max_vds_per_dg));
    }
    // VD device paths use a group number and a VD number counted from 1.
    if (key == "dev_path" && code == EventCode::vd_created) {
        return fmt::format("/dev/zvd{}n{}", rnd.below(k_max_dgs), rnd.below(k_max_vds_per_dg) + 1);
    }
    if (key == "dev_path" || key == "dev") {
        return fmt::format("/dev/nvme{}n1", drive);
    }
    // For "which", the coin is flipped only when key is "which", because of short-circuiting. Half
    // of those draws get a guid and the rest fall through to "all". The serial is drive+1 padded
    // to four digits, so drive 0 gives SN0001.
    if (key == "guid" || (key == "which" && rnd.below(2) == 0)) {
        return fmt::format("nqn.2023-06.com.example:nvme:SN{:04}", drive + 1);
    }
    if (key == "which") {
        return "all";
    }
    if (key == "mode") {
        return code == EventCode::dg_created ? rnd.pick(k_modes) : rnd.pick(k_cc_modes);
    }
    if (key == "pd_ids" || key == "dg_ids") {
        // Drawing below k_max_dgs - 2 keeps first+2 under k_max_dgs. This needs k_max_dgs greater
        // than 2.
        const size_t first = rnd.below(k_max_dgs - 2);
        return fmt::format("{},{},{}", first, first + 1, first + 2);
    }
    if (key == "hotspare") {
        return rnd.below(2) == 0 ? "global" : fmt::format("DG {}", rnd.below(k_max_dgs));
    }
    if (key == "reason") {
        return code == EventCode::pd_create_failed ? "injected failure" : "hot spare took over";
    }
    if (key == "init_type") {
        return rnd.pick(k_init);
    }
    if (key == "attr") {
        return rnd.pick(k_attrs);
    }
    if (key == "value") {
        return rnd.pick(k_values);
    }
    if (key == "policy") {
        return rnd.pick(k_policies);
    }
    if (key == "kind") {
        return rnd.below(2) == 0 ? "manual" : "scheduled";
    }
    if (key == "size") {
        // The size is from 1 to 1024 GiB in bytes; a draw of 0 gives 1,073,741,824.
        return std::to_string((rnd.below(1024) + 1) * 1024ULL * 1024 * 1024);
    }
    if (key == "action") {
        return rnd.below(2) == 0 ? "changed" : "deleted";
    }
    if (key == "version") {
        return version;
    }
    // Any other key gets a number from 0 to 99.
    return std::to_string(rnd.below(100));  // counts and error numbers
}

}  // namespace

// Adds count events drawn at random from the catalogue. Each event has its placeholders filled,
// and state-change events get a distinct old and new state with the severity of the new one. A
// count of 0 does nothing and does not touch the generator.
void Model::seed_events(size_t count) {
    if (count == 0) {
        return;
    }
    static const std::array<PdState, 6> k_pd_states = {PdState::online,  PdState::failed,  PdState::offline,
                                                       PdState::rebuild, PdState::missing, PdState::unconfigured_bad};
    static const std::array<DgState, 6> k_dg_states = {DgState::optimal,  DgState::degraded,
                                                       DgState::recovery, DgState::failed,
                                                       DgState::init,     DgState::partially_degraded};
    const auto& catalog = EventCatalog();
    SeedRandom rnd(count);
    // Spread over the last 30 days, after anything already logged, oldest first.
    const int64_t now = now_s();
    // The window starts 30 days back. If events already exist, it starts at the newest one
    // instead, clamped into [30 days ago, now]. An event stamped in the future therefore moves the
    // start to now.
    int64_t from = now - 30 * 86400;
    if (!m_state.events.empty()) {
        from = std::clamp(static_cast<int64_t>(m_state.events.back().epoch), from, now);
    }
    for (size_t i = 0; i < count; ++i) {
        const CatalogEntry& entry = catalog[rnd.below(catalog.size())];
        std::map<std::string, std::string> keys;
        for (const std::string& key : Placeholders(entry.message)) {
            keys[key] = SeedValue(entry.code, key, rnd, m_options.version);
        }
        std::optional<Severity> severity;
        if (entry.code == EventCode::pd_state_changed) {
            const size_t from_at = rnd.below(k_pd_states.size());
            // The target index is from_at + 1 + r modulo 6, with r from 0 to 4, so the new state
            // always differs from the old one. For example, from_at 4 and r 3 give (4+1+3) % 6 =
            // 2.
            const PdState to = k_pd_states[(from_at + 1 + rnd.below(k_pd_states.size() - 1)) % k_pd_states.size()];
            keys["old_state"] = PdStateName(k_pd_states[from_at]);
            keys["new_state"] = PdStateName(to);
            severity = PdStateSeverity(to);
        } else if (entry.code == EventCode::dg_state_changed) {
            const size_t from_at = rnd.below(k_dg_states.size());
            const DgState to = k_dg_states[(from_at + 1 + rnd.below(k_dg_states.size() - 1)) % k_dg_states.size()];
            keys["old_state"] = DgStateName(k_dg_states[from_at]);
            keys["new_state"] = DgStateName(to);
            severity = DgStateSeverity(to);
        }
        // Relies on log_event appending the new event last, so back() is the event just logged.
        log_event(entry.code, std::move(keys), severity);
        // Events are spaced evenly and end exactly at now. For example, with count 4, from 0 and
        // now 100, the stamps are 25, 50, 75 and 100.
        m_state.events.back().epoch =
            static_cast<uint64_t>(from + (now - from) * static_cast<int64_t>(i + 1) / static_cast<int64_t>(count));
    }
}

}  // namespace zqdaemon
