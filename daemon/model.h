#pragma once
// The storage model of the stand-in daemon: drives, physical drives (PD), drive
// groups (DG), virtual drives (VD), hot spares, the consistency check (CC), stored
// LED/SED settings and the event log. It knows nothing of gRPC or protobuf; the
// service layer translates. It is not thread-safe: the owner holds one lock over it.
//
// Units: drive capacities in bytes, PD sizes in 512-byte sectors, DG and VD sizes
// and every progress position in 4096-byte blocks (per member drive).

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "daemon/clock.h"
#include "daemon/event_catalog.h"
#include "daemon/inventory.h"
#include "internal/zqoutput/status.h"

namespace zqdaemon {

using zqoutput::Result;
using zqoutput::Status;

// gRPC status codes the model answers with.
inline constexpr int k_grpc_invalid_argument = 3;
inline constexpr int k_grpc_not_found = 5;
inline constexpr int k_grpc_already_exists = 6;
inline constexpr int k_grpc_resource_exhausted = 8;
inline constexpr int k_grpc_failed_precondition = 9;
inline constexpr int k_grpc_internal = 13;

inline constexpr int k_max_pds = 32;
inline constexpr int k_max_dgs = 4;
inline constexpr int k_max_vds_per_dg = 16;
inline constexpr uint64_t k_block_size = 4096;
inline constexpr uint64_t k_metadata_reserve = 64ULL * 1024 * 1024;
inline constexpr uint64_t k_min_restricted_size = 100ULL * 1024 * 1024;

// Enumerations numbered as on the wire.
enum class PdState : int {
    unknown = 0,
    online = 1,
    failed = 3,
    offline = 4,
    rebuild = 5,
    missing = 6,
    unconfigured_good = 7,
    unconfigured_bad = 8,
    foreign = 9
};
enum class DgState : int {
    unknown = 0,
    offline = 1,
    optimal = 2,
    degraded = 3,
    partially_degraded = 4,
    recovery = 5,
    failed = 6,
    init = 7,
    resync = 8,
    rescue = 9
};
enum class RaidMode : int { unknown = 0, raid0 = 1, raid1 = 2, raid10 = 3, raid5 = 4, raid6 = 5 };
enum class InitType : int { default_init = 0, background = 1, foreground = 2, force_clean = 3 };
enum class RebuildSpeed : int { placeholder = 0, low = 1, normal = 4, high = 16, extreme = 32 };
enum class CcMode : int { off = 0, continuously = 1, hourly = 2, daily = 3, weekly = 4, monthly = 5 };
enum class CcPolicy : int { none = 0, stop_on_error = 1, auto_fix = 2 };

// Names as the listings show them ("UNCONFIGURED_GOOD", "RAID5", ...).
std::string PdStateName(PdState s);
std::string DgStateName(DgState s);
std::string RaidModeName(RaidMode m);

struct Pd {
    int id = -1;
    std::string guid;  // the drive's NQN (or WWID): its identity in the stored configuration
    int dg_id = -1;
    PdState state = PdState::unconfigured_good;
    uint64_t rebuild_pos = 0;  // blocks
    bool locating = false;
    bool dblfwd = false;
    uint64_t restricted_bytes = 0;  // 0: the whole drive
    bool global_spare = false;
    std::vector<int> spare_dgs;  // dedicated hot spare of these DGs
    uint64_t uuid = 0;
    uint32_t timeout_ms = 30000;

    bool is_spare() const { return global_spare || !spare_dgs.empty(); }
};

struct Vd {
    int id = -1;
    int dg_id = -1;
    std::string name;
    std::string nqn;
    std::string model;
    std::string serial;
    std::string fw_rev;
    std::string dev_path;
    std::string description;
    uint64_t block_num = 0;
    uint64_t block_offset = 0;
    uint64_t uuid = 0;
    bool exported = false;
};

struct Dg {
    int id = -1;
    std::string name;
    std::string description;
    RaidMode mode = RaidMode::unknown;
    std::vector<int> members;    // PD IDs by member index
    uint64_t member_blocks = 0;  // blocks used on each member
    uint64_t block_num = 0;      // capacity
    std::map<int, Vd> vds;
    bool initializing = false;
    InitType init_type = InitType::default_init;
    uint64_t sync_pos = 0;  // initialisation position, blocks per member
    RebuildSpeed speed = RebuildSpeed::normal;
    bool rescue = false;
    bool readonly = false;
    uint64_t uuid = 0;
    uint64_t work_seq = 0;  // queue position of its background work; 0 = none queued
};

struct CcSubTask {
    uint32_t dg_id = 0;
    uint64_t cur_pos = 0;
    uint64_t end_pos = 0;
    int64_t started_epoch = 0;
    int64_t end_epoch = 0;
    bool aborted = false;
    uint32_t errors = 0;
    uint64_t dg_uuid = 0;
};

struct CcTask {
    bool running = false;
    int64_t started_epoch = 0;
    int64_t end_epoch = 0;
    CcPolicy policy = CcPolicy::none;
    std::vector<CcSubTask> sub_tasks;
    bool manual = false;
    int cur_idx = 0;
};

struct CcConfig {
    CcMode mode = CcMode::off;
    uint64_t base_epoch = 0;
    CcPolicy policy = CcPolicy::stop_on_error;
    std::vector<uint32_t> excluded;
    std::optional<CcTask> task;
    std::map<uint32_t, bool> dg_cc_error;
};

struct Event {
    uint64_t id = 0;
    uint64_t epoch = 0;
    Severity severity = Severity::info;
    uint64_t message_version = 1;
    uint64_t event_type = 0;
    std::map<std::string, std::string> keys;
};

// Everything the daemon keeps across restarts.
struct ModelState {
    std::map<int, Pd> pds;
    std::map<int, Dg> dgs;
    CcConfig cc;
    std::string led_conf;                                             // encoded LED configuration, opaque to the model
    std::map<std::string, std::map<uint32_t, std::string>> sed_keys;  // guid -> range -> key
    uint64_t config_epoch = 0;
    uint64_t uuid_low = 0;
    uint64_t uuid_high = 0;
    uint64_t work_counter = 0;
    uint64_t next_event_id = 1;
    std::vector<Event> events;  // oldest first
};

// A PD with the values derived from its drive and DG.
struct PdView {
    Pd pd;
    std::optional<Drive> drive;  // absent when the drive is gone from the host
    uint64_t sector_num = 0;
    DgState dg_state = DgState::unknown;
    int rebuilding_dg_id = -1;
    uint64_t rebuild_end_pos = 0;
    std::string hotspare_text;
};

struct DgView {
    Dg dg;
    DgState state = DgState::unknown;
    uint64_t free_blocks = 0;
    uint64_t used_blocks = 0;
    int rebuilding_dg_id = -1;
    uint64_t sync_end_pos = 0;
    bool cc_running = false;
    bool cc_error = false;
    std::vector<std::pair<uint64_t, uint64_t>> free_ranges;  // offset, length in blocks
    std::map<std::string, std::string> attrs;
};

struct VdView {
    Vd vd;
    DgState state = DgState::unknown;
};

struct DriveView {
    Drive drive;
    bool binded = false;
};

struct PdCreateOutcome {
    std::string reqname;
    int pd_id = -1;
    std::string guid;
    uint64_t uuid = 0;
    Status status;
};

struct FailedId {
    uint32_t id = 0;
    Status status;
};

struct CcDescription {
    CcMode mode = CcMode::off;
    int64_t base_epoch = 0;
    std::vector<uint32_t> excluded;
    CcPolicy policy = CcPolicy::none;
    int64_t next_epoch = 0;
    std::optional<CcTask> task;
    std::vector<uint64_t> excluded_uuids;
};

struct TestCounters {
    int32_t total_gpu = 0;
    int32_t total_cpu = 0;
    int32_t inflight_gpu = 0;
    int32_t inflight_cpu = 0;
};

struct ModelOptions {
    // Progress of initialisation, rebuild and consistency check, in bytes of each
    // member drive per second at normal speed.
    double sync_rate_bytes_per_s = 96e9;
    size_t max_events = 10000;
    std::string version = "1.0.0";
};

class Model {
public:
    Model(std::vector<Drive> inventory, const Clock& clock, ModelOptions options = {});

    // Replaces the whole state (loaded from disk) and resumes its background work.
    void load_state(ModelState state);
    // The state as it stands, after bringing background work up to now.
    const ModelState& state() const { return m_state; }
    const std::vector<Drive>& inventory() const { return m_inventory; }

    // Moves initialisation, rebuild and consistency check forward to the clock's now;
    // completes what is done and starts scheduled checks.
    void advance();
    // True once after every change that must be persisted.
    bool take_dirty();
    // True when background work is running (the caller keeps ticking).
    bool busy() const;

    // --- drives and PDs
    std::vector<DriveView> drives() const;
    // One outcome per requested device, in request order. `injected` maps a device
    // text to a failure that must be reported for it (fault injection).
    std::vector<PdCreateOutcome> create_pds(const std::vector<std::string>& devs, uint64_t restricted_size, bool dblfwd,
                                            const std::map<std::string, Status>& injected = {});
    // PDs sorted by ID; dg_id >= 0 selects one DG (which must exist), free_only those in none.
    Result<std::vector<PdView>> list_pds(int dg_id, bool free_only) const;
    std::vector<int> pd_ids() const;
    Result<PdView> describe_pd(int pd_id) const;
    // Deletes what it can; returns the refusals.
    std::vector<FailedId> delete_pds(const std::vector<uint32_t>& ids);
    // attr "marker" (offline/online/bad/good), "hotspare" (none/global/"0,1"), "locating" (start/stop).
    Status edit_pd(int pd_id, const std::string& attr, const std::string& val);
    // Puts `new_dev` (a drive path or NQN, or an unused PD's drive) in the place of PD
    // `old_pd_id` in its DG and starts rebuilding it.
    Status replace_pd(int old_pd_id, const std::string& new_dev);

    // --- drive groups
    Result<Dg> create_dg(RaidMode mode, const std::vector<uint32_t>& pd_ids, InitType init_type,
                         const std::string& name = {});
    // attr "rebuild_speed" (low/normal/high), "locating" (start/stop), "rescue_mode" (on/off),
    // "readonly_mode" (on/off), "marker" (forced_online).
    Status edit_dg(int dg_id, const std::string& attr, const std::string& val);
    // Listed DGs by ID; with all_dgs false only `ids`, each of which must exist.
    Result<std::vector<DgView>> list_dgs(const std::vector<int>& ids, bool all_dgs) const;
    std::vector<int> dg_ids() const;
    Result<DgView> describe_dg(int dg_id) const;
    std::vector<FailedId> delete_dgs(const std::vector<uint32_t>& ids);

    // --- virtual drives
    // size_bytes is rounded up to whole blocks; all_size takes the largest free range.
    Result<Vd> create_vd(int dg_id, uint64_t size_bytes, bool all_size, const std::string& name = {},
                         const std::string& description = {});
    std::vector<VdView> list_vds(const std::vector<int>& dg_ids, const std::vector<int>& vd_ids, bool all) const;
    Result<std::vector<int>> vd_ids(int dg_id) const;
    Result<VdView> describe_vd(int dg_id, int vd_id) const;
    Result<std::vector<FailedId>> delete_vds(int dg_id, const std::vector<uint32_t>& vd_ids, bool force);

    // --- events
    // Events with starttime <= epoch <= endtime (endtime 0: no upper bound), at least
    // `min_severity`, and of one of `types` when that is not empty; oldest first.
    std::vector<Event> list_events(uint64_t starttime, uint64_t endtime, int min_severity,
                                   const std::vector<uint64_t>& types) const;
    // Deletes events older than `epoch` (0: no limit), then keeps the `entries` newest
    // (-1: no limit).
    Status delete_events(int64_t epoch, int32_t entries);
    // Appends `count` synthetic events of catalogue types with their keys filled in,
    // varied severities and times spread over the last 30 days (after any logged
    // event), oldest first; the same count always gives the same events. For
    // measuring event listings against a full log.
    void seed_events(size_t count);
    // Appends an event (the daemon's own start and stop).
    void log_event(EventCode code, std::map<std::string, std::string> keys,
                   std::optional<Severity> severity = std::nullopt);

    // --- consistency check
    Status cc_set_schedule(int mode, uint64_t base_epoch);
    Status cc_set_policy(int policy);
    Status cc_set_excluded(const std::vector<uint32_t>& dg_ids);
    CcDescription cc_describe() const;
    Status cc_start(const std::vector<uint32_t>& dg_ids, int policy);
    Status cc_stop();

    // --- stored settings
    const std::string& led_conf() const { return m_state.led_conf; }
    void set_led_conf(std::string encoded);
    void delete_led_conf();
    // Adds or replaces keys; identifiers must start with nqn., t10. or naa.
    Status sed_add(const std::map<std::string, std::map<uint32_t, std::string>>& keys);
    std::vector<std::string> sed_guids() const;
    // flags 1: every key; otherwise the key of `guid`, which must exist.
    Status sed_delete(uint32_t flags, const std::string& guid);

    TestCounters test_counters() const;
    void count_request() { ++m_requests; }

    // Usable 4096-byte blocks of a PD as a DG member.
    uint64_t usable_blocks(const Pd& pd) const;

private:
    const Drive* drive_of(const Pd& pd) const;
    int find_drive(const std::string& dev) const;  // inventory index or -1
    const Pd* pd_by_guid(const std::string& guid) const;
    DgState compute_dg_state(const Dg& dg) const;
    PdView make_pd_view(const Pd& pd) const;
    DgView make_dg_view(const Dg& dg) const;
    int active_work_dg() const;
    bool has_work(const Dg& dg) const;
    void queue_work(Dg& dg);
    void refresh();  // hot-spare takeover, work queue, state-change events
    void start_rebuild(Dg& dg, size_t slot, Pd& newcomer, const std::string& reason);
    void set_pd_state(Pd& pd, PdState s);
    void detach_member(Pd& pd);
    void progress_work(int64_t budget_ms);
    void progress_cc(int64_t budget_ms);
    void finish_cc_task(bool stopped);
    void maybe_start_scheduled_cc();
    int64_t next_schedule_epoch() const;
    int64_t schedule_at_or_after(int64_t t) const;  // 0 when nothing is scheduled
    bool cc_eligible(const Dg& dg) const;
    Status start_cc_task(std::vector<uint32_t> dg_ids, CcPolicy policy, bool manual);
    uint64_t new_uuid();
    int64_t now_s() const { return m_clock.now_ms() / 1000; }
    double blocks_per_ms(RebuildSpeed speed) const;
    std::vector<std::pair<uint64_t, uint64_t>> free_ranges(const Dg& dg) const;
    void mark_dirty() { m_dirty = true; }

    std::vector<Drive> m_inventory;
    const Clock& m_clock;
    ModelOptions m_options;
    ModelState m_state;
    int64_t m_last_advance_ms = 0;
    int64_t m_cc_checked_until = 0;
    double m_work_carry = 0;
    double m_cc_carry = 0;
    bool m_dirty = false;
    uint64_t m_requests = 0;
    uint64_t m_blocks_processed = 0;
    uint64_t m_uuid_seed = 0;
    std::map<int, DgState> m_reported_dg_state;  // last state an event was written for
};

}  // namespace zqdaemon
