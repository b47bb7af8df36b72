#pragma once
// The daemon's event codes and their message templates. The same table is shipped
// as the message catalogue (l10n/en-us.json) that the tool reads; a test keeps the
// two in step.

#include <cstdint>
#include <string>
#include <vector>

namespace zqdaemon {

// Event severities, numbered as the wire enumeration.
enum class Severity : int { all = 0, info = 10, warn = 20, error = 30, critical = 40, fatal = 50 };

// Event type codes.
enum class EventCode : uint64_t {
    daemon_started = 1001,
    daemon_stopped = 1002,
    pd_created = 2001,
    pd_deleted = 2002,
    pd_state_changed = 2003,
    pd_hotspare_set = 2004,
    pd_hotspare_cleared = 2005,
    pd_locate_started = 2006,
    pd_locate_stopped = 2007,
    pd_replaced = 2008,
    pd_rebuild_started = 2009,
    pd_rebuild_completed = 2010,
    pd_create_failed = 2011,
    dg_created = 3001,
    dg_deleted = 3002,
    dg_state_changed = 3003,
    dg_init_started = 3004,
    dg_init_completed = 3005,
    dg_attr_changed = 3006,
    vd_created = 4001,
    vd_deleted = 4002,
    cc_schedule_set = 5001,
    cc_policy_set = 5002,
    cc_exclusions_set = 5003,
    cc_task_started = 5004,
    cc_dg_completed = 5005,
    cc_task_stopped = 5006,
    cc_task_completed = 5007,
    sed_keys_added = 6001,
    sed_key_deleted = 6002,
    led_config_changed = 6003,
    events_deleted = 7001,
};

// One catalogue entry: code, severity word and the message template of version 1.
struct CatalogEntry {
    EventCode code;
    const char* name;      // member name in the catalogue file
    const char* severity;  // "INFO", "WARNING", ...
    const char* message;   // template with ${key} placeholders
};

// Every event code the daemon emits, in code order.
const std::vector<CatalogEntry>& EventCatalog();

// The catalogue as the JSON document installed as l10n/en-us.json.
std::string EventCatalogJson();

}  // namespace zqdaemon
