/*
 * Holds the fixed table of event codes with their catalogue names, severity words and message
 * templates, and renders it as the JSON message catalogue. EventCatalog builds the table once and
 * hands every caller a reference to the same vector. EventCatalogJson walks that vector in table
 * order, so the JSON members follow code order.
 */
#include "daemon/event_catalog.h"

#include <nlohmann/json.hpp>

namespace zqdaemon {

const std::vector<CatalogEntry>& EventCatalog() {
    // A function-local static is initialised once, on the first call, and C++11 makes that
    // initialisation thread-safe; later callers get the same vector without a copy. The ${key}
    // placeholders stay literal text, since nothing in this file substitutes them.
    static const std::vector<CatalogEntry> k_catalog = {
        {EventCode::daemon_started, "DAEMON_STARTED", "INFO", "Storage service started, version ${version}"},
        {EventCode::daemon_stopped, "DAEMON_STOPPED", "INFO", "Storage service stopped"},
        {EventCode::pd_created, "PD_CREATED", "INFO", "PD${pd_id} created from ${dev_path} (${guid})"},
        {EventCode::pd_deleted, "PD_DELETED", "INFO", "PD${pd_id} (${guid}) deleted"},
        {EventCode::pd_state_changed, "PD_STATE_CHANGED", "INFO",
         "PD${pd_id} state changed from ${old_state} to ${new_state}"},
        {EventCode::pd_hotspare_set, "PD_HOTSPARE_SET", "INFO", "PD${pd_id} is now a hot spare (${hotspare})"},
        {EventCode::pd_hotspare_cleared, "PD_HOTSPARE_CLEARED", "INFO", "PD${pd_id} is no longer a hot spare"},
        {EventCode::pd_locate_started, "PD_LOCATE_STARTED", "INFO", "Locating PD${pd_id} started"},
        {EventCode::pd_locate_stopped, "PD_LOCATE_STOPPED", "INFO", "Locating PD${pd_id} stopped"},
        {EventCode::pd_replaced, "PD_REPLACED", "WARNING", "PD${old_pd_id} of DG${dg_id} replaced by PD${pd_id}"},
        {EventCode::pd_rebuild_started, "PD_REBUILD_STARTED", "INFO",
         "Rebuild of PD${pd_id} in DG${dg_id} started (${reason})"},
        {EventCode::pd_rebuild_completed, "PD_REBUILD_COMPLETED", "INFO",
         "Rebuild of PD${pd_id} in DG${dg_id} completed"},
        {EventCode::pd_create_failed, "PD_CREATE_FAILED", "WARNING", "Creating a PD from ${dev} failed: ${reason}"},
        {EventCode::dg_created, "DG_CREATED", "INFO", "DG${dg_id} created: ${mode} with PDs ${pd_ids}"},
        {EventCode::dg_deleted, "DG_DELETED", "INFO", "DG${dg_id} deleted"},
        {EventCode::dg_state_changed, "DG_STATE_CHANGED", "INFO",
         "DG${dg_id} state changed from ${old_state} to ${new_state}"},
        {EventCode::dg_init_started, "DG_INIT_STARTED", "INFO", "Initialisation of DG${dg_id} started (${init_type})"},
        {EventCode::dg_init_completed, "DG_INIT_COMPLETED", "INFO", "Initialisation of DG${dg_id} completed"},
        {EventCode::dg_attr_changed, "DG_ATTR_CHANGED", "INFO", "DG${dg_id} ${attr} set to ${value}"},
        {EventCode::vd_created, "VD_CREATED", "INFO", "VD${vd_id} created in DG${dg_id}: ${size} bytes at ${dev_path}"},
        {EventCode::vd_deleted, "VD_DELETED", "INFO", "VD${vd_id} of DG${dg_id} deleted"},
        {EventCode::cc_schedule_set, "CC_SCHEDULE_SET", "INFO", "Consistency check schedule set to ${mode}"},
        {EventCode::cc_policy_set, "CC_POLICY_SET", "INFO", "Consistency check policy set to ${policy}"},
        {EventCode::cc_exclusions_set, "CC_EXCLUSIONS_SET", "INFO", "Consistency check excludes DGs [${dg_ids}]"},
        {EventCode::cc_task_started, "CC_TASK_STARTED", "INFO",
         "Consistency check started on DGs [${dg_ids}] (${kind})"},
        {EventCode::cc_dg_completed, "CC_DG_COMPLETED", "INFO",
         "Consistency check of DG${dg_id} completed, ${errors} inconsistencies found"},
        {EventCode::cc_task_stopped, "CC_TASK_STOPPED", "WARNING", "Consistency check task stopped"},
        {EventCode::cc_task_completed, "CC_TASK_COMPLETED", "INFO", "Consistency check task completed"},
        {EventCode::sed_keys_added, "SED_KEYS_ADDED", "INFO", "SED keys stored for ${count} drive(s)"},
        {EventCode::sed_key_deleted, "SED_KEY_DELETED", "INFO", "SED key(s) deleted: ${which}"},
        {EventCode::led_config_changed, "LED_CONFIG_CHANGED", "INFO", "LED configuration ${action}"},
        {EventCode::events_deleted, "EVENTS_DELETED", "INFO", "${count} event(s) deleted"},
    };
    return k_catalog;
}

std::string EventCatalogJson() {
    // ordered_json keeps members in insertion order, so the dumped document lists entries in table
    // order rather than sorted by name.
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const CatalogEntry& e : EventCatalog()) {
        nlohmann::ordered_json entry;
        // The enum is cast so the code is written as a plain JSON number; pd_replaced, for
        // example, becomes 2008.
        entry["code"] = static_cast<uint64_t>(e.code);
        entry["severity"] = e.severity;
        // Messages are keyed by template version, and only version "1" exists, giving for example
        // "messages": {"1": "DG${dg_id} deleted"}.
        entry["messages"] = {{"1", e.message}};
        // Each entry is keyed by its catalogue name, such as "PD_CREATED", which is also the
        // member name in the output.
        doc[e.name] = entry;
    }
    // Four-space indentation plus a trailing newline, so the string can be written out as the
    // catalogue file unchanged.
    return doc.dump(4) + "\n";
}

}  // namespace zqdaemon
