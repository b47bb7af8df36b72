/*
 * Converts between the daemon's in-memory model and its persisted protobuf configuration and event
 * records. EncodeConfig writes each physical drive three ways (by ID, by drive identifier, and an
 * ID-to-identifier map), folding drive state into flag bits and deriving group usage. DecodeConfig
 * reads the ID-keyed map when it has entries and otherwise the identifier-keyed one, then turns
 * identifiers in spare and member lists back into PD IDs and recomputes per-member sizes.
 * Consistency-check tasks and events are copied field by field in both directions.
 */
#include "daemon/config_codec.h"

#include <algorithm>

namespace zqdaemon {

namespace {

// Written into every encoded config; DecodeConfig does not read it back and picks the layout by
// which map has entries.
constexpr uint32_t k_config_ver = 3;
constexpr uint64_t k_zorqa_ver = 0x010000;  // 1.0.0
// Key of the hot-spare list holding global spares; dedicated spares are listed under the
// drive-group ID they serve.
constexpr int32_t k_global_spare_key = -1;

// Drive membership (dg_id >= 0) gives PDF_USED; only the failed, unconfigured_bad, offline and
// rebuild states set a state bit. For example, a rebuilding group member that is a spare and
// locating yields USED|DEGRADED|HOTSPARE|LOCATING.
uint32_t PdFlags(const Pd& pd) {
    uint32_t f = 0;
    if (pd.dg_id >= 0) {
        f |= zqapi::PDF_USED;
    }
    switch (pd.state) {
        case PdState::failed:
        case PdState::unconfigured_bad:
            f |= zqapi::PDF_ERROR;
            break;
        case PdState::offline:
            f |= zqapi::PDF_DISABLED;
            break;
        case PdState::rebuild:
            f |= zqapi::PDF_DEGRADED;
            break;
        default:
            break;
    }
    if (pd.is_spare()) {
        f |= zqapi::PDF_HOTSPARE;
    }
    if (pd.locating) {
        f |= zqapi::PDF_LOCATING;
    }
    if (pd.dblfwd) {
        f |= zqapi::PDF_DBLFWD;
    }
    return f;
}

// A drive outside any group decodes as unconfigured, bad only with PDF_ERROR; inside one, ERROR
// wins over DISABLED and DISABLED over DEGRADED, so ERROR plus DEGRADED decodes as failed.
// PDF_USED is not read: dg_id decides.
PdState PdStateFromFlags(uint32_t f, int dg_id) {
    if (dg_id < 0) {
        return (f & zqapi::PDF_ERROR) ? PdState::unconfigured_bad : PdState::unconfigured_good;
    }
    if (f & zqapi::PDF_ERROR) {
        return PdState::failed;
    }
    if (f & zqapi::PDF_DISABLED) {
        return PdState::offline;
    }
    if (f & zqapi::PDF_DEGRADED) {
        return PdState::rebuild;
    }
    return PdState::online;
}

// The policy number is cast without a range check, so CCPolicy and CcPolicy must share their
// numbering.
CcTask DecodeTask(const zqapi::CCTask& t) {
    CcTask out;
    out.running = t.running();
    out.started_epoch = t.started_epoch();
    out.end_epoch = t.end_epoch();
    out.policy = static_cast<CcPolicy>(t.policy());
    out.manual = t.manual();
    out.cur_idx = t.cur_idx();
    for (const auto& s : t.sub_tasks()) {
        CcSubTask sub;
        sub.dg_id = s.dg_id();
        sub.cur_pos = s.cur_pos();
        sub.end_pos = s.end_pos();
        sub.started_epoch = s.started_epoch();
        sub.end_epoch = s.end_epoch();
        sub.aborted = s.aborted();
        sub.errors = s.nr_cc_errors();
        sub.dg_uuid = s.dg_uuid();
        out.sub_tasks.push_back(sub);
    }
    return out;
}

}  // namespace

// Appends one sub-task per model sub-task, so out should start without sub-tasks, as the fresh
// cur_task in EncodeConfig does.
void EncodeTask(const CcTask& t, zqapi::CCTask* out) {
    out->set_running(t.running);
    out->set_started_epoch(t.started_epoch);
    out->set_end_epoch(t.end_epoch);
    out->set_policy(static_cast<zqapi::CCPolicy>(t.policy));
    out->set_manual(t.manual);
    out->set_cur_idx(t.cur_idx);
    for (const CcSubTask& s : t.sub_tasks) {
        auto* sub = out->add_sub_tasks();
        sub->set_dg_id(s.dg_id);
        sub->set_cur_pos(s.cur_pos);
        sub->set_end_pos(s.end_pos);
        sub->set_started_epoch(s.started_epoch);
        sub->set_end_epoch(s.end_epoch);
        sub->set_aborted(s.aborted);
        sub->set_nr_cc_errors(s.errors);
        sub->set_dg_uuid(s.dg_uuid);
    }
}

zqapi::ZorqaConfig EncodeConfig(const ModelState& state, const std::vector<Drive>& inventory, uint64_t epoch) {
    zqapi::ZorqaConfig c;
    c.set_config_ver(k_config_ver);
    c.set_config_epoch(epoch);
    c.set_uuid_low(state.uuid_low);
    c.set_uuid_high(state.uuid_high);
    c.set_zorqa_ver(k_zorqa_ver);
    for (const auto& [id, pd] : state.pds) {
        zqapi::PhysicalDriveConfig p;
        p.set_pd_id(id);
        p.set_dg_id(pd.dg_id);
        p.set_guid(pd.guid);
        p.set_flags(PdFlags(pd));
        p.set_rebuild_pos(pd.rebuild_pos);
        // Finds the inventory drive whose nqn equals the PD's identifier; a drive missing from the
        // inventory is recorded as NVMe PCI.
        auto drive = std::find_if(inventory.begin(), inventory.end(), [&](const Drive& d) { return d.nqn == pd.guid; });
        p.set_pd_type(drive != inventory.end() && drive->kind == DriveKind::scsi ? zqapi::PDT_SCSI
                                                                                 : zqapi::PDT_NVME_PCI);
        p.set_timeout_ms(pd.timeout_ms);
        // Stored in 512-byte sectors with the remainder dropped: 1000 restricted bytes become 1
        // sector and decode back as 512.
        p.set_restricted_nr_sects(pd.restricted_bytes / 512);
        p.set_uuid(pd.uuid);
        (*c.mutable_pd_map_v3())[id] = p;
        (*c.mutable_pd_map())[pd.guid] = p;
        (*c.mutable_pd_id_map())[id] = pd.guid;
        // A global spare goes under key -1 and a dedicated spare under each group it serves, so
        // one drive can sit in several lists.
        if (pd.global_spare) {
            (*c.mutable_hotspares())[k_global_spare_key].add_pd_guids(pd.guid);
        }
        for (int dg : pd.spare_dgs) {
            (*c.mutable_hotspares())[dg].add_pd_guids(pd.guid);
        }
    }
    for (const auto& [id, dg] : state.dgs) {
        zqapi::DriveGroupConfig g;
        g.set_dg_id(id);
        g.set_name(dg.name);
        g.set_description(dg.description);
        g.set_mode(static_cast<zqapi::DriveGroupMode>(dg.mode));
        g.set_block_num(dg.block_num);
        // Used blocks are the sum of the group's virtual drives and free is clamped at zero:
        // block_num 100 with VDs of 60 and 50 gives used 110 and free 0, not a wrapped unsigned
        // value.
        uint64_t used = 0;
        for (const auto& [vd_id, vd] : dg.vds) {
            used += vd.block_num;
        }
        g.set_used_block_num(used);
        g.set_free_block_num(dg.block_num - std::min(used, dg.block_num));
        uint32_t flags = 0;
        if (dg.initializing) {
            flags |= zqapi::DGF_INIT;
        }
        // DGF_ZERO_INIT follows the init type alone; DecodeConfig ignores this bit and restores
        // init_type from its own field.
        if (dg.init_type == InitType::foreground) {
            flags |= zqapi::DGF_ZERO_INIT;
        }
        if (dg.rescue) {
            flags |= zqapi::DGF_RESCUE;
        }
        if (dg.readonly) {
            flags |= zqapi::DGF_READONLY;
        }
        g.set_flags(flags);
        // Member positions become keys 0..n-1; a member ID with no PD is written as an empty
        // identifier, which decodes as -1 unless some PD has an empty identifier.
        for (size_t i = 0; i < dg.members.size(); ++i) {
            auto pd = state.pds.find(dg.members[i]);
            (*g.mutable_physical_drives_map())[static_cast<int32_t>(i)] =
                pd != state.pds.end() ? pd->second.guid : std::string();
        }
        for (const auto& [vd_id, vd] : dg.vds) {
            zqapi::VirtualDriveConfig v;
            v.set_dg_id(id);
            v.set_vd_id(vd_id);
            v.set_name(vd.name);
            v.set_nqn(vd.nqn);
            // The vendor is always this fixed string and is not read back by DecodeConfig.
            v.set_vender("OrvexRAID");
            v.set_model(vd.model);
            v.set_serial(vd.serial);
            v.set_fw_rev(vd.fw_rev);
            v.set_block_num(vd.block_num);
            v.set_dev_path(vd.dev_path);
            v.set_description(vd.description);
            v.set_block_offset(vd.block_offset);
            v.set_exported(vd.exported);
            v.set_uuid(vd.uuid);
            (*g.mutable_virtual_drives_map())[vd_id] = v;
        }
        g.set_rebuild_speed(static_cast<zqapi::RebuildSpeed>(dg.speed));
        g.set_sync_pos(dg.sync_pos);
        g.set_init_type(static_cast<zqapi::DriveGroupInitType>(dg.init_type));
        g.set_uuid(dg.uuid);
        (*c.mutable_dg_map())[id] = g;
    }
    // The model keeps the LED configuration as serialized bytes; an empty string leaves led_conf
    // unset, which decodes back as empty.
    if (!state.led_conf.empty()) {
        c.mutable_led_conf()->ParseFromString(state.led_conf);
    }
    for (const auto& [guid, ranges] : state.sed_keys) {
        auto& key = (*c.mutable_sed_conf()->mutable_key_map())[guid];
        for (const auto& [range, text] : ranges) {
            (*key.mutable_range_key())[range] = text;
        }
    }
    auto* cc = c.mutable_cc_conf();
    cc->set_schedule_mode(static_cast<zqapi::CCScheduleMode>(state.cc.mode));
    cc->set_base_epoch(state.cc.base_epoch);
    cc->set_policy(static_cast<zqapi::CCPolicy>(state.cc.policy));
    for (uint32_t id : state.cc.excluded) {
        cc->add_excluded_dgs(id);
    }
    // A task is written only when the model holds one, so has_cur_task tells the two cases apart
    // on decode.
    if (state.cc.task) {
        EncodeTask(*state.cc.task, cc->mutable_cur_task());
    }
    for (const auto& [id, err] : state.cc.dg_cc_error) {
        (*cc->mutable_dg_cc_error())[id] = err;
    }
    return c;
}

ModelState DecodeConfig(const zqapi::ZorqaConfig& c) {
    ModelState s;
    s.config_epoch = c.config_epoch();
    s.uuid_low = c.uuid_low();
    s.uuid_high = c.uuid_high();
    // The newer layout keyed by PD ID, else the one keyed by drive identifier.
    std::vector<zqapi::PhysicalDriveConfig> pds;
    // EncodeConfig fills both maps with the same drives, so reading only one keeps each drive
    // once.
    if (!c.pd_map_v3().empty()) {
        for (const auto& [id, p] : c.pd_map_v3()) {
            pds.push_back(p);
        }
    } else {
        for (const auto& [guid, p] : c.pd_map()) {
            pds.push_back(p);
        }
    }
    // Maps each identifier to its PD ID, since spare and member lists name drives by identifier; a
    // later drive with the same identifier replaces an earlier one here.
    std::map<std::string, int> id_of_guid;
    for (const auto& p : pds) {
        Pd pd;
        pd.id = p.pd_id();
        pd.guid = p.guid();
        pd.dg_id = p.dg_id();
        pd.state = PdStateFromFlags(p.flags(), p.dg_id());
        pd.rebuild_pos = p.rebuild_pos();
        pd.locating = (p.flags() & zqapi::PDF_LOCATING) != 0;
        pd.dblfwd = (p.flags() & zqapi::PDF_DBLFWD) != 0;
        pd.restricted_bytes = p.restricted_nr_sects() * 512;
        pd.uuid = p.uuid();
        pd.timeout_ms = p.timeout_ms();
        s.pds[pd.id] = pd;
        id_of_guid[pd.guid] = pd.id;
    }
    for (const auto& [key, spares] : c.hotspares()) {
        for (const auto& guid : spares.pd_guids()) {
            auto it = id_of_guid.find(guid);
            if (it == id_of_guid.end()) {
                continue;
            }
            Pd& pd = s.pds[it->second];
            if (key == k_global_spare_key) {
                pd.global_spare = true;
            } else {
                pd.spare_dgs.push_back(key);
            }
        }
    }
    for (const auto& [id, g] : c.dg_map()) {
        Dg dg;
        dg.id = id;
        dg.name = g.name();
        dg.description = g.description();
        dg.mode = static_cast<RaidMode>(g.mode());
        dg.block_num = g.block_num();
        dg.initializing = (g.flags() & zqapi::DGF_INIT) != 0;
        dg.rescue = (g.flags() & zqapi::DGF_RESCUE) != 0;
        dg.readonly = (g.flags() & zqapi::DGF_READONLY) != 0;
        // Copied into an ordered map because protobuf map iteration order is unspecified: members
        // come back in position order, and gaps in the keys close up.
        std::map<int32_t, std::string> ordered(g.physical_drives_map().begin(), g.physical_drives_map().end());
        for (const auto& [idx, guid] : ordered) {
            auto it = id_of_guid.find(guid);
            dg.members.push_back(it != id_of_guid.end() ? it->second : -1);
        }
        for (const auto& [vd_id, v] : g.virtual_drives_map()) {
            Vd vd;
            vd.id = vd_id;
            vd.dg_id = id;
            vd.name = v.name();
            vd.nqn = v.nqn();
            vd.model = v.model();
            vd.serial = v.serial();
            vd.fw_rev = v.fw_rev();
            vd.dev_path = v.dev_path();
            vd.description = v.description();
            vd.block_num = v.block_num();
            vd.block_offset = v.block_offset();
            vd.uuid = v.uuid();
            vd.exported = v.exported();
            dg.vds[vd_id] = vd;
        }
        dg.speed = static_cast<RebuildSpeed>(g.rebuild_speed());
        // The placeholder speed is never kept in the model; it is read as normal.
        if (dg.speed == RebuildSpeed::placeholder) {
            dg.speed = RebuildSpeed::normal;
        }
        dg.sync_pos = g.sync_pos();
        dg.init_type = static_cast<InitType>(g.init_type());
        dg.uuid = g.uuid();
        // Members' per-drive size is what the capacity was made from.
        int data = 0;
        // A RAID5 group of 4 members with block_num 3000 has 3 data drives, so member_blocks is
        // 1000; RAID10 with 4 members counts 2. An unknown mode or a count of zero or less, such
        // as RAID6 with 2 members, gives 0.
        int n = static_cast<int>(dg.members.size());
        switch (dg.mode) {
            case RaidMode::raid0:
                data = n;
                break;
            case RaidMode::raid1:
                data = 1;
                break;
            case RaidMode::raid10:
                data = n / 2;
                break;
            case RaidMode::raid5:
                data = n - 1;
                break;
            case RaidMode::raid6:
                data = n - 2;
                break;
            default:
                data = 0;
                break;
        }
        dg.member_blocks = data > 0 ? dg.block_num / static_cast<uint64_t>(data) : 0;
        s.dgs[id] = dg;
    }
    if (c.has_led_conf()) {
        s.led_conf = c.led_conf().SerializeAsString();
    }
    for (const auto& [guid, key] : c.sed_conf().key_map()) {
        for (const auto& [range, text] : key.range_key()) {
            s.sed_keys[guid][range] = text;
        }
    }
    const auto& cc = c.cc_conf();
    s.cc.mode = static_cast<CcMode>(cc.schedule_mode());
    s.cc.base_epoch = cc.base_epoch();
    // CCP_NONE counts as unset and falls back to stop_on_error; any other value is cast unchecked.
    s.cc.policy = cc.policy() == zqapi::CCP_NONE ? CcPolicy::stop_on_error : static_cast<CcPolicy>(cc.policy());
    s.cc.excluded.assign(cc.excluded_dgs().begin(), cc.excluded_dgs().end());
    if (cc.has_cur_task()) {
        s.cc.task = DecodeTask(cc.cur_task());
    }
    for (const auto& [id, err] : cc.dg_cc_error()) {
        s.cc.dg_cc_error[id] = err;
    }
    return s;
}

// Severity is cast as a plain number both ways, so Severity and EventSeverity must share their
// values.
zqapi::EventInfo EncodeEvent(const Event& e) {
    zqapi::EventInfo info;
    info.set_id(e.id);
    info.set_epoch(e.epoch);
    info.set_severity(static_cast<zqapi::EventSeverity>(e.severity));
    info.set_message_version(e.message_version);
    info.set_event_type(e.event_type);
    for (const auto& [k, v] : e.keys) {
        (*info.mutable_event_keys())[k] = v;
    }
    return info;
}

Event DecodeEvent(const zqapi::EventInfo& info) {
    Event e;
    e.id = info.id();
    e.epoch = info.epoch();
    e.severity = static_cast<Severity>(info.severity());
    e.message_version = info.message_version();
    e.event_type = info.event_type();
    for (const auto& [k, v] : info.event_keys()) {
        e.keys[k] = v;
    }
    return e;
}

}  // namespace zqdaemon
