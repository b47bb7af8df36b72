/*
 * Serves the daemon's public and private gRPC APIs over one in-memory Model and its on-disk Store.
 * Every RPC in Public and Private goes through Impl::call, which applies injected delays and
 * failures, then takes the single mutex. Once load() has succeeded it advances the model, counts
 * the request, runs the method's body and saves the state if anything changed. Before that, calls
 * answer UNAVAILABLE. The owner calls load() once, may then call seed_events() and
 * announce_start(), calls tick() repeatedly to let time-driven work progress and save, and calls
 * shutdown() last. public_service() and private_service() hand out the two services for
 * registration with a gRPC server.
 */
#include "daemon/service.h"

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "daemon/config_codec.h"
#include "daemon/store.h"
#include "zorqaapi_private_service.grpc.pb.h"
#include "zorqaapi_public_service.grpc.pb.h"

namespace zqdaemon {

namespace {

// Casts the code number straight across, so the daemon's Status codes must use the same numbering
// as grpc::StatusCode for the client to see the right code.
grpc::Status ToGrpc(const Status& s) {
    if (s.ok()) {
        return grpc::Status::OK;
    }
    return grpc::Status(static_cast<grpc::StatusCode>(s.code()), s.message());
}

// Shorthand for the INVALID_ARGUMENT replies that the method bodies give on malformed requests.
grpc::Status Invalid(const std::string& message) { return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, message); }

// Appends one reply entry per failure in the given order, with the status code as a plain integer
// beside its message, so callers can merge injected and model-side failures before filling.
void FillFailed(const std::vector<FailedId>& failed, google::protobuf::RepeatedPtrField<zqapi::FailedIDStatus>* out) {
    for (const FailedId& f : failed) {
        auto* e = out->Add();
        e->set_id(f.id);
        e->set_code(static_cast<uint32_t>(f.status.code()));
        e->set_error_message(f.status.message());
    }
}

// Deterministic 64-bit mixer of xor-shift and multiply steps, so seeds that differ by a small salt
// give unrelated values.
uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// A plausible SMART / health log, stable per drive.
void FillSmart(const PdView& v, zqapi::NVMeSMARTLog* log) {
    // The same guid always hashes to the same seed within one build, so repeated describes of a
    // drive show the same figures.
    uint64_t seed = std::hash<std::string>{}(v.pd.guid);
    // Returns a value in [lo, hi] inclusive, and each salt draws an independent field. For
    // example, pick(2, 31, 44) is 31 + Mix(seed + 2) % 14, which always lands between 31 and 44.
    auto pick = [&](uint64_t salt, uint64_t lo, uint64_t hi) { return lo + Mix(seed + salt) % (hi - lo + 1); };
    // Failed and unconfigured-bad drives report a nonzero critical warning, spare below its
    // threshold, media errors and a long error log. Every other state looks healthy.
    bool failing = v.pd.state == PdState::failed || v.pd.state == PdState::unconfigured_bad;
    // Power-on hours also scale every throughput counter below, so an older drive shows
    // proportionally more reads, writes and busy time.
    uint64_t hours = pick(1, 2000, 26000);
    log->set_critical_warning(failing ? 0x04 : 0);
    log->set_temperature(static_cast<uint32_t>(pick(2, 31, 44)));
    // A failing drive's spare of 9 is just under the threshold of 10 set next, while a healthy
    // drive sits at 100.
    log->set_available_spare(failing ? 9 : 100);
    log->set_spare_thresh(10);
    // Derives wear from age rather than drawing it: 13000 hours gives 5, and the largest pick of
    // 26000 gives 10.
    log->set_percent_used(static_cast<uint32_t>(hours / 2600));
    // Data units are thousands of 512-byte units; the 128-bit counters keep their
    // upper half for drives that live far longer than these.
    log->set_data_units_read_low(hours * pick(3, 9000, 40000));
    log->set_data_units_written_low(hours * pick(4, 6000, 30000));
    log->set_host_reads_low(hours * pick(5, 400000, 2000000));
    log->set_host_writes_low(hours * pick(6, 300000, 1500000));
    log->set_controller_busy_time_low(hours * pick(7, 2, 20));
    log->set_power_cycles_low(pick(8, 12, 140));
    log->set_power_on_hours_low(hours);
    log->set_unsafe_shutdown_low(pick(9, 0, 9));
    // Only failing drives have media errors. A healthy drive reports zero regardless of its seed.
    log->set_media_errors_low(failing ? pick(10, 17, 400) : 0);
    // Both branches use salt 11, so only the range depends on health: 40..900 entries when
    // failing, 0..3 otherwise.
    log->set_number_of_error_log_entries_low(failing ? pick(11, 40, 900) : pick(11, 0, 3));
    log->set_warning_composite_temperature_time(static_cast<uint32_t>(pick(12, 0, 2)));
    // The critical-temperature time and the second thermal sensor's fields are always zero. Only
    // the warning level and first sensor vary.
    log->set_critical_composite_temperature_time(0);
    log->set_thermal_temperature_1_transition_count(static_cast<uint32_t>(pick(13, 0, 4)));
    log->set_thermal_temperature_2_transition_count(0);
    log->set_thermal_temperature_1_total_time(static_cast<uint32_t>(pick(14, 0, 300)));
    log->set_thermal_temperature_2_total_time(0);
}

// Templated so the list entry and the describe detail, which share these setter names, are filled
// by the same code. The enum casts rely on the model's state values matching the API's numbering.
template <typename Info>
void FillPdCommon(const PdView& v, Info* info) {
    info->set_pd_id(v.pd.id);
    info->set_dg_id(v.pd.dg_id);
    info->set_guid(v.pd.guid);
    info->set_sector_num(v.sector_num);
    info->set_state(static_cast<zqapi::PhysicalDriveState>(v.pd.state));
    info->set_rebuilding_dg_id(v.rebuilding_dg_id);
    info->set_dg_state(static_cast<zqapi::DriveGroupState>(v.dg_state));
    // Rebuild progress is set only while the drive is rebuilding, and is left unset in every other
    // state.
    if (v.pd.state == PdState::rebuild) {
        info->set_rebuild_cur_pos(v.pd.rebuild_pos);
        info->set_rebuild_end_pos(v.rebuild_end_pos);
    }
    info->set_is_locating(v.pd.locating);
    info->set_hotspare(v.hotspare_text);
    info->set_uuid(v.pd.uuid);
    // A PD with no backing drive reports slot and NUMA node as -1 and leaves model, serial,
    // devpath and type unset.
    info->set_slot_id(v.drive ? v.drive->slot : -1);
    info->set_numa_node(v.drive ? v.drive->numa_node : -1);
    if (v.drive) {
        info->set_model(v.drive->model);
        info->set_serial(v.drive->serial);
        info->set_devpath(v.drive->dev_path);
        // Any drive kind other than SCSI is reported as NVMe over PCI.
        info->set_type(v.drive->kind == DriveKind::scsi ? zqapi::PDT_SCSI : zqapi::PDT_NVME_PCI);
    }
    // The volatile write cache is reported enabled for every drive, whatever its state.
    info->set_vwc(zqapi::ES_ENABLED);
}

// The LED configuration that load() stores in a freshly created state when nothing was saved
// before. All values are fixed.
zqapi::LedConfig DefaultLedConfig() {
    zqapi::LedConfig led;
    led.set_vendor("OrvexSim");
    led.set_product("BP-8 NVMe backplane");
    led.set_init_all_led(true);
    led.add_led_bdf(0x4100);
    led.add_led_domain(0);
    led.mutable_pwr_reg()->set_addr(0x60);
    led.mutable_pwr_reg()->set_mask(0x3);
    led.mutable_attn_reg()->set_addr(0x64);
    led.mutable_attn_reg()->set_mask(0xc);
    return led;
}

}  // namespace

// Holds everything the two services share. Public and Private keep only a reference to this
// object, and every read or change of model, store and loaded happens under mu.
struct ZorqaServices::Impl {
    class Public;
    class Private;

    // Members initialise in declaration order, and settings is declared before model and store.
    // Their initialisers therefore read the member settings, because s has already been moved from
    // at that point.
    Impl(ServerSettings s, const Clock& clock, std::ostream& log)
        : settings(std::move(s)),
          clock(clock),
          log(log),
          model(settings.inventory, clock, settings.model),
          store(settings.state_dir, settings.host_root) {}

    // Runs one call: injected delay and failure first, then the body under the
    // model lock, then a save when the model changed.
    grpc::Status call(const std::string& method, const std::function<grpc::Status(Model&)>& body) {
        // The delay sleeps before the mutex is taken, so a slowed method does not stall other
        // calls. It applies even before the state is loaded.
        if (auto d = settings.faults.delay_ms.find(method); d != settings.faults.delay_ms.end()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(d->second));
        }
        // An injected failure returns before the lock. The model is not advanced, the request is
        // not counted and nothing is saved.
        if (auto f = settings.faults.fail_methods.find(method); f != settings.faults.fail_methods.end()) {
            return ToGrpc(f->second);
        }
        std::lock_guard<std::mutex> lock(mu);
        // The port is bound before the state is loaded; until then nothing may run
        // on (or save) the empty model.
        if (!loaded) {
            return grpc::Status(grpc::StatusCode::UNAVAILABLE, "The daemon is still loading its state");
        }
        // These run for every call that gets past the load check, read-only ones included, and
        // always before the body.
        model.advance();
        model.count_request();
        grpc::Status st = body(model);
        // The save runs whatever the body returned, because only the model's dirty flag decides
        // whether anything is written.
        Status saved = persist_locked();
        // A failed save replaces only a successful status. If the body already failed, its own
        // error is returned and the save failure appears only in the log.
        if (!saved.ok() && st.ok()) {
            // The change stands in memory; say so rather than claim it is stored.
            return grpc::Status(grpc::StatusCode::INTERNAL,
                                "The change was applied but could not be saved: " + saved.message());
        }
        return st;
    }

    // The IDs of a delete request that fault injection leaves to the model; the
    // others go to `failed` with their injected status.
    std::vector<uint32_t> ids_for_model(const std::string& method, const std::vector<uint32_t>& ids,
                                        std::vector<FailedId>& failed) const {
        // With no per-ID plan for this method, the IDs pass through unchanged. Otherwise the
        // survivors keep their request order, and duplicate IDs are judged one by one.
        auto plan = settings.faults.fail_ids.find(method);
        if (plan == settings.faults.fail_ids.end()) {
            return ids;
        }
        std::vector<uint32_t> rest;
        for (uint32_t id : ids) {
            if (auto f = plan->second.find(id); f != plan->second.end()) {
                failed.push_back({id, f->second});
            } else {
                rest.push_back(id);
            }
        }
        return rest;
    }

    // The caller must already hold mu. When take_dirty reports no change, nothing is written and
    // OK is returned.
    Status persist_locked() {
        if (!model.take_dirty()) {
            return {};
        }
        // The store gets seconds: a clock reading of 1500 ms is passed as 1.
        Status s = store.save(model.state(), model.inventory(), clock.now_ms() / 1000);
        if (!s.ok()) {
            // The failure is logged here as well as returned, which is why tick() and shutdown()
            // can discard the status.
            log << "zorqa_server: saving the state failed: " << s.message() << std::endl;
        }
        return s;
    }

    ServerSettings settings;
    const Clock& clock;
    std::ostream& log;
    std::mutex mu;
    Model model;
    Store store;
    // Stays false until load() succeeds, so a failed load leaves every RPC answering UNAVAILABLE.
    bool loaded = false;  // under mu
    // Created by the ZorqaServices constructor once Impl exists, because each one binds a
    // reference to it.
    std::unique_ptr<Public> public_service;
    std::unique_ptr<Private> private_service;
};

// ---------------------------------------------------------------------------

class ZorqaServices::Impl::Public final : public zqapi::ZorqaAPIPublic::Service {
public:
    // Each override passes its method name to call(), and that same string is the key looked up in
    // the fault plans. It must therefore match the names used in settings.faults.
    explicit Public(Impl& impl) : m(impl) {}

    grpc::Status Version(grpc::ServerContext*, const zqapi::VersionRequest*, zqapi::VersionReply* reply) override {
        return m.call("Version", [&](Model& model) {
            // The version string is the compile-time VERORIZE_VERSION, while the uuid halves come
            // from the loaded state.
            reply->set_server_version(VERORIZE_VERSION);
            reply->set_product_line("OrvexRAID");
            reply->set_uuid_low(model.state().uuid_low);
            reply->set_uuid_high(model.state().uuid_high);
            return grpc::Status::OK;
        });
    }

    grpc::Status Ping(grpc::ServerContext*, const zqapi::PingRequest* req, zqapi::PingReply* reply) override {
        return m.call("Ping", [&](Model&) {
            // Echoes the seed xor-ed with the configured mask: seed 5 with mask 1 replies 4, and a
            // zero mask echoes the seed unchanged.
            reply->set_seed(req->seed() ^ m.settings.faults.ping_mask);
            return grpc::Status::OK;
        });
    }

    grpc::Status ConfigEdit(grpc::ServerContext*, const zqapi::ConfigEditRequest* req,
                            zqapi::ConfigEditReply*) override {
        return m.call("ConfigEdit", [&](Model& model) {
            switch (req->type()) {
                // Copies the request's nested protobuf maps into ordered std::maps, keyed by guid
                // and then by range number, before handing them to sed_add.
                case zqapi::CT_SED: {
                    if (!req->has_sed_conf()) {
                        return Invalid("A SED configuration edit needs sed_conf");
                    }
                    std::map<std::string, std::map<uint32_t, std::string>> keys;
                    for (const auto& [guid, key] : req->sed_conf().key_map()) {
                        auto& ranges = keys[guid];
                        for (const auto& [range, text] : key.range_key()) {
                            ranges[range] = text;
                        }
                    }
                    return ToGrpc(model.sed_add(keys));
                }
                case zqapi::CT_LED:
                    if (!req->has_led_conf()) {
                        return Invalid("An LED configuration edit needs led_conf");
                    }
                    // The LED message is stored as serialized bytes with no check beyond its
                    // presence. ConfigDescribe parses those bytes back.
                    model.set_led_conf(req->led_conf().SerializeAsString());
                    return grpc::Status::OK;
                default:
                    return Invalid(
                        fmt::format("Configuration type {} cannot be edited", static_cast<int>(req->type())));
            }
        });
    }

    grpc::Status ConfigDescribe(grpc::ServerContext*, const zqapi::ConfigDescribeRequest* req,
                                zqapi::ConfigDescribeReply* reply) override {
        return m.call("ConfigDescribe", [&](Model& model) {
            switch (req->type()) {
                case zqapi::CT_LED:
                    // The parse result is not checked. The bytes are whatever the last ConfigEdit
                    // stored or DefaultLedConfig gave a fresh state.
                    reply->mutable_led_conf()->ParseFromString(model.led_conf());
                    return grpc::Status::OK;
                case zqapi::CT_SED:
                    for (const std::string& guid : model.sed_guids()) {
                        reply->mutable_sed_reply()->add_guids(guid);
                    }
                    // Touches the field so the reply carries an sed_reply even when no guid was
                    // added above.
                    reply->mutable_sed_reply();
                    return grpc::Status::OK;
                default:
                    return Invalid(
                        fmt::format("Configuration type {} cannot be described", static_cast<int>(req->type())));
            }
        });
    }

    grpc::Status ConfigDelete(grpc::ServerContext*, const zqapi::ConfigDeleteRequest* req,
                              zqapi::ConfigDeleteReply*) override {
        return m.call("ConfigDelete", [&](Model& model) {
            switch (req->type()) {
                case zqapi::CT_LED:
                    model.delete_led_conf();
                    return grpc::Status::OK;
                case zqapi::CT_SED:
                    // Rejects a missing sed_req, and one whose flags are zero with an empty guid.
                    // Any nonzero flags pass even without a guid.
                    if (!req->has_sed_req() || (req->sed_req().flags() == 0 && req->sed_req().guid().empty())) {
                        return Invalid("A SED key deletion needs a drive identifier or the all flag");
                    }
                    return ToGrpc(model.sed_delete(req->sed_req().flags(), req->sed_req().guid()));
                default:
                    return Invalid(
                        fmt::format("Configuration type {} cannot be deleted", static_cast<int>(req->type())));
            }
        });
    }

    grpc::Status NVMeDriveList(grpc::ServerContext*, const zqapi::NVMeDriveListRequest*,
                               zqapi::NVMeDriveListReply* reply) override {
        return m.call("NVMeDriveList", [&](Model& model) {
            for (const DriveView& v : model.drives()) {
                // SCSI drives are skipped, so this list holds NVMe drives only.
                if (v.drive.kind != DriveKind::nvme) {
                    continue;
                }
                auto* d = reply->add_nvme_drives();
                d->set_nqn(v.drive.nqn);
                d->set_slot_id(v.drive.slot);
                d->set_vendor(v.drive.vendor);
                d->set_model(v.drive.model);
                d->set_serial(v.drive.serial);
                d->set_fw_rev(v.drive.fw_rev);
                d->set_capacity(v.drive.capacity);
                d->set_dev_path(v.drive.dev_path);
                d->set_binded(v.binded);
                d->set_nsid(v.drive.nsid);
                d->set_address(v.drive.address);
                d->set_numa_node(v.drive.numa_node);
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status NVMeDriveListPath(grpc::ServerContext*, const zqapi::NVMeDriveListPathRequest*,
                                   zqapi::NVMeDriveListPathReply* reply) override {
        return m.call("NVMeDriveListPath", [&](Model& model) {
            for (const DriveView& v : model.drives()) {
                // Only NVMe drives that are not binded are listed, so the paths can be offered to
                // PhysicalDriveCreate.
                if (v.drive.kind == DriveKind::nvme && !v.binded) {
                    reply->add_nvme_paths(v.drive.dev_path);
                }
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status PhysicalDriveCreate(grpc::ServerContext*, const zqapi::PhysicalDriveCreateRequest* req,
                                     zqapi::PhysicalDriveCreateReply* reply) override {
        // An empty device list is refused outright. Otherwise each device gets its own outcome and
        // code, and the RPC itself returns OK even when every device failed.
        return m.call("PhysicalDriveCreate", [&](Model& model) {
            if (req->nvme_devs().empty()) {
                return Invalid("No device given");
            }
            std::vector<std::string> devs(req->nvme_devs().begin(), req->nvme_devs().end());
            // The configured device failures are passed into the model, which reports them per
            // device alongside real outcomes.
            for (const PdCreateOutcome& o : model.create_pds(devs, req->restricted_size(), req->door_bell_forward(),
                                                             m.settings.faults.fail_devices)) {
                auto* r = reply->add_pds();
                r->set_pd_id(o.pd_id);
                r->set_guid(o.guid);
                r->set_code(o.status.code());
                r->set_error_message(o.status.message());
                r->set_reqname(o.reqname);
                r->set_pd_uuid(o.uuid);
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status PhysicalDriveList(grpc::ServerContext*, const zqapi::PhysicalDriveListRequest* req,
                                   zqapi::PhysicalDriveListReply* reply) override {
        return m.call("PhysicalDriveList", [&](Model& model) {
            // Either flag widens the filter to -1. For example, all=false, free=false and dg_id=2
            // lists DG2, while free=true lists every free PD whatever dg_id says.
            int dg = req->all() || req->free() ? -1 : req->dg_id();
            auto pds = model.list_pds(dg, req->free());
            if (!pds) {
                return ToGrpc(pds.error());
            }
            for (const PdView& v : *pds) {
                FillPdCommon(v, reply->add_physical_drives());
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status PhysicalDriveListID(grpc::ServerContext*, const zqapi::PhysicalDriveListIDRequest*,
                                     zqapi::PhysicalDriveListIDReply* reply) override {
        return m.call("PhysicalDriveListID", [&](Model& model) {
            for (int id : model.pd_ids()) {
                reply->add_pd_ids(static_cast<uint32_t>(id));
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status PhysicalDriveDescribe(grpc::ServerContext*, const zqapi::PhysicalDriveDescribeRequest* req,
                                       zqapi::PhysicalDriveDescribeReply* reply) override {
        return m.call("PhysicalDriveDescribe", [&](Model& model) {
            // The detail adds a generated SMART log to the common fields. Critical warning and
            // wearout are copied from that log so the summary fields always agree with it.
            auto pd = model.describe_pd(req->pd_id());
            if (!pd) {
                return ToGrpc(pd.error());
            }
            auto* d = reply->mutable_physical_drive_detail();
            FillPdCommon(*pd, d);
            d->set_support_discard_zero(zqapi::ES_ENABLED);
            FillSmart(*pd, d->mutable_smart_log());
            d->set_critical_warning(static_cast<int32_t>(d->smart_log().critical_warning()));
            d->set_wearout(static_cast<int32_t>(d->smart_log().percent_used()));
            return grpc::Status::OK;
        });
    }

    grpc::Status PhysicalDriveDelete(grpc::ServerContext*, const zqapi::PhysicalDriveDeleteRequest* req,
                                     zqapi::PhysicalDriveDeleteReply* reply) override {
        return m.call("PhysicalDriveDelete", [&](Model& model) {
            std::vector<FailedId> failed;
            // Injected failures are taken out first and only the rest reach the model. The reply
            // lists injected failures before model refusals, and the RPC returns OK either way.
            auto ids = m.ids_for_model("PhysicalDriveDelete", {req->pd_ids().begin(), req->pd_ids().end()}, failed);
            auto refused = model.delete_pds(ids);
            failed.insert(failed.end(), refused.begin(), refused.end());
            FillFailed(failed, reply->mutable_failed_pds());
            return grpc::Status::OK;
        });
    }

    grpc::Status PhysicalDriveReplace(grpc::ServerContext*, const zqapi::PhysicalDriveReplaceRequest* req,
                                      zqapi::PhysicalDriveReplaceReply*) override {
        return m.call("PhysicalDriveReplace",
                      [&](Model& model) { return ToGrpc(model.replace_pd(req->old_pd_id(), req->new_dev())); });
    }

    grpc::Status PhysicalDriveEdit(grpc::ServerContext*, const zqapi::PhysicalDriveEditRequest* req,
                                   zqapi::PhysicalDriveEditReply*) override {
        return m.call("PhysicalDriveEdit",
                      [&](Model& model) { return ToGrpc(model.edit_pd(req->pd_id(), req->attr(), req->val())); });
    }

    grpc::Status DriveGroupCreate(grpc::ServerContext*, const zqapi::DriveGroupCreateRequest* req,
                                  zqapi::DriveGroupCreateReply* reply) override {
        return m.call("DriveGroupCreate", [&](Model& model) {
            std::vector<uint32_t> ids(req->pd_ids().begin(), req->pd_ids().end());
            // The request's mode and init type are cast numerically, so the model enums must share
            // the API's numbering.
            auto dg = model.create_dg(static_cast<RaidMode>(req->mode()), ids, static_cast<InitType>(req->init_type()),
                                      req->name());
            if (!dg) {
                return ToGrpc(dg.error());
            }
            reply->set_dg_id(dg->id);
            reply->set_dg_uuid(dg->uuid);
            return grpc::Status::OK;
        });
    }

    grpc::Status DriveGroupEdit(grpc::ServerContext*, const zqapi::DriveGroupEditRequest* req,
                                zqapi::DriveGroupEditReply*) override {
        return m.call("DriveGroupEdit",
                      [&](Model& model) { return ToGrpc(model.edit_dg(req->dg_id(), req->attr(), req->val())); });
    }

    // Sync positions are reported only while the group is initialising and are zero otherwise.
    // vd_num is the group's count of virtual drives.
    static void FillDgAbstract(const DgView& v, zqapi::DriveGroupAbstract* a) {
        a->set_dg_id(v.dg.id);
        a->set_block_num(v.dg.block_num);
        a->set_free_block_num(v.free_blocks);
        a->set_used_block_num(v.used_blocks);
        a->set_mode(static_cast<zqapi::DriveGroupMode>(v.dg.mode));
        a->set_state(static_cast<zqapi::DriveGroupState>(v.state));
        for (int id : v.dg.members) {
            a->add_pd_ids(id);
        }
        a->set_vd_num(static_cast<int32_t>(v.dg.vds.size()));
        a->set_sync_cur_pos(v.state == DgState::init ? v.dg.sync_pos : 0);
        a->set_sync_end_pos(v.state == DgState::init ? v.sync_end_pos : 0);
        a->set_rebuilding_dg_id(v.rebuilding_dg_id);
        a->set_cc_running(v.cc_running);
        a->set_cc_error(v.cc_error);
        a->set_uuid(v.dg.uuid);
    }

    grpc::Status DriveGroupList(grpc::ServerContext*, const zqapi::DriveGroupListRequest* req,
                                zqapi::DriveGroupListReply* reply) override {
        return m.call("DriveGroupList", [&](Model& model) {
            std::vector<int> ids(req->dg_ids().begin(), req->dg_ids().end());
            // An empty ID list lists every group, just as the all flag does.
            auto dgs = model.list_dgs(ids, req->all() || ids.empty());
            if (!dgs) {
                return ToGrpc(dgs.error());
            }
            for (const DgView& v : *dgs) {
                FillDgAbstract(v, reply->add_drive_groups());
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status DriveGroupListID(grpc::ServerContext*, const zqapi::DriveGroupListIDRequest*,
                                  zqapi::DriveGroupListIDReply* reply) override {
        return m.call("DriveGroupListID", [&](Model& model) {
            for (int id : model.dg_ids()) {
                reply->add_dg_ids(static_cast<uint32_t>(id));
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status DriveGroupDescribe(grpc::ServerContext*, const zqapi::DriveGroupDescribeRequest* req,
                                    zqapi::DriveGroupDescribeReply* reply) override {
        // Repeats the abstract fields and adds attributes, free ranges and mode flags. The strip
        // shift and the all-SSD flag are fixed, and manual online is offered only for a failed
        // group.
        return m.call("DriveGroupDescribe", [&](Model& model) {
            auto v = model.describe_dg(req->dg_id());
            if (!v) {
                return ToGrpc(v.error());
            }
            auto* i = reply->mutable_drive_group();
            i->set_dg_id(v->dg.id);
            i->set_block_num(v->dg.block_num);
            i->set_free_block_num(v->free_blocks);
            i->set_used_block_num(v->used_blocks);
            i->set_mode(static_cast<zqapi::DriveGroupMode>(v->dg.mode));
            i->set_state(static_cast<zqapi::DriveGroupState>(v->state));
            for (int id : v->dg.members) {
                i->add_pd_ids(id);
            }
            i->set_vd_num(static_cast<int32_t>(v->dg.vds.size()));
            for (const auto& [k, val] : v->attrs) {
                (*i->mutable_attrs())[k] = val;
            }
            i->set_sync_cur_pos(v->state == DgState::init ? v->dg.sync_pos : 0);
            i->set_sync_end_pos(v->state == DgState::init ? v->sync_end_pos : 0);
            i->set_rebuilding_dg_id(v->rebuilding_dg_id);
            i->set_cc_running(v->cc_running);
            i->set_cc_error(v->cc_error);
            i->set_strip_shift(8);
            for (const auto& [off, len] : v->free_ranges) {
                auto* r = i->add_free_ranges();
                r->set_offset(off);
                r->set_len(len);
            }
            i->set_uuid(v->dg.uuid);
            i->set_is_all_ssd(true);
            i->set_is_rescue_mode_enabled(v->dg.rescue);
            i->set_is_readonly_mode_enabled(v->dg.readonly);
            i->set_can_manual_online(v->state == DgState::failed);
            return grpc::Status::OK;
        });
    }

    grpc::Status DriveGroupDelete(grpc::ServerContext*, const zqapi::DriveGroupDeleteRequest* req,
                                  zqapi::DriveGroupDeleteReply* reply) override {
        return m.call("DriveGroupDelete", [&](Model& model) {
            std::vector<FailedId> failed;
            auto ids = m.ids_for_model("DriveGroupDelete", {req->dg_ids().begin(), req->dg_ids().end()}, failed);
            auto refused = model.delete_dgs(ids);
            failed.insert(failed.end(), refused.begin(), refused.end());
            FillFailed(failed, reply->mutable_failed_dgs());
            return grpc::Status::OK;
        });
    }

    grpc::Status VirtualDriveCreate(grpc::ServerContext*, const zqapi::VirtualDriveCreateRequest* req,
                                    zqapi::VirtualDriveCreateReply* reply) override {
        return m.call("VirtualDriveCreate", [&](Model& model) {
            // Both the size and the all_size flag go to the model, which decides how they combine.
            auto vd = model.create_vd(req->dg_id(), req->size(), req->all_size(), req->name(), req->description());
            if (!vd) {
                return ToGrpc(vd.error());
            }
            reply->set_vd_id(vd->id);
            reply->set_vd_uuid(vd->uuid);
            return grpc::Status::OK;
        });
    }

    static void FillVdAbstract(const VdView& v, zqapi::VirtualDriveAbstract* a) {
        a->set_dg_id(v.vd.dg_id);
        a->set_vd_id(v.vd.id);
        a->set_name(v.vd.name);
        a->set_block_num(v.vd.block_num);
        a->set_dev_path(v.vd.dev_path);
        a->set_state(static_cast<zqapi::DriveGroupState>(v.state));
        a->set_sc_state(zqapi::SCS_NOCACHE);
        a->set_exported(v.vd.exported);
        a->set_uuid(v.vd.uuid);
    }

    grpc::Status VirtualDriveList(grpc::ServerContext*, const zqapi::VirtualDriveListRequest* req,
                                  zqapi::VirtualDriveListReply* reply) override {
        return m.call("VirtualDriveList", [&](Model& model) {
            std::vector<int> dgs(req->dg_ids().begin(), req->dg_ids().end());
            std::vector<int> vds(req->vd_ids().begin(), req->vd_ids().end());
            // The request's DG and VD filters and the all flag are passed through as they are;
            // this call returns no error.
            for (const VdView& v : model.list_vds(dgs, vds, req->all())) {
                FillVdAbstract(v, reply->add_virtual_drives());
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status VirtualDriveListID(grpc::ServerContext*, const zqapi::VirtualDriveListIDRequest* req,
                                    zqapi::VirtualDriveListIDReply* reply) override {
        return m.call("VirtualDriveListID", [&](Model& model) {
            // Checked before the narrowing cast, so a huge unsigned ID such as 4294967295 gets
            // NOT_FOUND instead of turning into a negative int.
            if (req->dg_id() >= static_cast<uint32_t>(k_max_dgs)) {
                return grpc::Status(grpc::StatusCode::NOT_FOUND, fmt::format("DG{} does not exist", req->dg_id()));
            }
            auto ids = model.vd_ids(static_cast<int>(req->dg_id()));
            if (!ids) {
                return ToGrpc(ids.error());
            }
            for (int id : *ids) {
                reply->add_vd_ids(static_cast<uint32_t>(id));
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status VirtualDriveDescribe(grpc::ServerContext*, const zqapi::VirtualDriveDescribeRequest* req,
                                      zqapi::VirtualDriveDescribeReply* reply) override {
        return m.call("VirtualDriveDescribe", [&](Model& model) {
            auto v = model.describe_vd(req->dg_id(), req->vd_id());
            if (!v) {
                return ToGrpc(v.error());
            }
            auto* i = reply->mutable_virtual_drive();
            i->set_dg_id(v->vd.dg_id);
            i->set_vd_id(v->vd.id);
            i->set_name(v->vd.name);
            i->set_nqn(v->vd.nqn);
            i->set_vender("OrvexRAID");
            i->set_model(v->vd.model);
            i->set_serial(v->vd.serial);
            i->set_fw_rev(v->vd.fw_rev);
            i->set_block_num(v->vd.block_num);
            i->set_dev_path(v->vd.dev_path);
            i->set_state(static_cast<zqapi::DriveGroupState>(v->state));
            i->set_description(v->vd.description);
            // Each virtual drive is described as one contiguous extent starting at its block
            // offset and spanning its whole block count.
            auto* r = i->add_used_ranges();
            r->set_offset(v->vd.block_offset);
            r->set_len(v->vd.block_num);
            i->set_uuid(v->vd.uuid);
            return grpc::Status::OK;
        });
    }

    grpc::Status VirtualDriveDelete(grpc::ServerContext*, const zqapi::VirtualDriveDeleteRequest* req,
                                    zqapi::VirtualDriveDeleteReply* reply) override {
        return m.call("VirtualDriveDelete", [&](Model& model) {
            // The same bound check as VirtualDriveListID, done before the ID is narrowed to int.
            if (req->dg_id() >= static_cast<uint32_t>(k_max_dgs)) {
                return grpc::Status(grpc::StatusCode::NOT_FOUND, fmt::format("DG{} does not exist", req->dg_id()));
            }
            std::vector<FailedId> failed;
            auto ids = m.ids_for_model("VirtualDriveDelete", {req->vd_ids().begin(), req->vd_ids().end()}, failed);
            // When the model rejects the whole request, that error is returned and the injected
            // per-ID failures collected above are dropped.
            auto refused = model.delete_vds(static_cast<int>(req->dg_id()), ids, req->force());
            if (!refused) {
                return ToGrpc(refused.error());
            }
            failed.insert(failed.end(), refused->begin(), refused->end());
            FillFailed(failed, reply->mutable_failed_vds());
            return grpc::Status::OK;
        });
    }

    grpc::Status EventList(grpc::ServerContext*, const zqapi::EventListRequest* req,
                           zqapi::EventListReply* reply) override {
        return m.call("EventList", [&](Model& model) {
            std::vector<uint64_t> types(req->eventtypes().begin(), req->eventtypes().end());
            // Filtering by time window, severity and event types is left to the model, and each
            // event is encoded as it is appended.
            for (const Event& e : model.list_events(req->starttime(), req->endtime(), req->severity(), types)) {
                *reply->add_event_list() = EncodeEvent(e);
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status EventDelete(grpc::ServerContext*, const zqapi::EventDeleteRequest* req, zqapi::Void*) override {
        // The epoch and entry count are passed straight to the model, which decides which events
        // to remove.
        return m.call("EventDelete",
                      [&](Model& model) { return ToGrpc(model.delete_events(req->epoch(), req->entries())); });
    }

    grpc::Status CCSetScheduleMode(grpc::ServerContext*, const zqapi::CCSetScheduleModeRequest* req,
                                   zqapi::Void*) override {
        return m.call("CCSetScheduleMode",
                      [&](Model& model) { return ToGrpc(model.cc_set_schedule(req->mode(), req->base_epoch())); });
    }

    grpc::Status CCSetPolicy(grpc::ServerContext*, const zqapi::CCSetPolicyRequest* req, zqapi::Void*) override {
        return m.call("CCSetPolicy", [&](Model& model) { return ToGrpc(model.cc_set_policy(req->policy())); });
    }

    grpc::Status CCSetExcludedDGs(grpc::ServerContext*, const zqapi::CCSetExcludedDGsRequest* req,
                                  zqapi::Void*) override {
        return m.call("CCSetExcludedDGs", [&](Model& model) {
            std::vector<uint32_t> ids(req->dg_ids().begin(), req->dg_ids().end());
            return ToGrpc(model.cc_set_excluded(ids));
        });
    }

    // The current task, if any, is encoded under map key 0. With no task the map stays empty.
    grpc::Status CCDescribe(grpc::ServerContext*, const zqapi::Void*, zqapi::CCDescribeReply* reply) override {
        return m.call("CCDescribe", [&](Model& model) {
            CcDescription d = model.cc_describe();
            reply->set_schedule_mode(static_cast<zqapi::CCScheduleMode>(d.mode));
            reply->set_schedule_base_epoch(d.base_epoch);
            for (uint32_t id : d.excluded) {
                reply->add_excluded_dgs(id);
            }
            reply->set_cc_policy(static_cast<zqapi::CCPolicy>(d.policy));
            reply->set_next_schedule_epoch(d.next_epoch);
            if (d.task) {
                EncodeTask(*d.task, &(*reply->mutable_cur_tasks())[0]);
            }
            for (uint64_t uuid : d.excluded_uuids) {
                reply->add_excluded_dg_uuids(uuid);
            }
            return grpc::Status::OK;
        });
    }

    grpc::Status CCStartManualTask(grpc::ServerContext*, const zqapi::CCStartManualTaskRequest* req,
                                   zqapi::Void*) override {
        return m.call("CCStartManualTask", [&](Model& model) {
            std::vector<uint32_t> ids(req->dg_ids().begin(), req->dg_ids().end());
            // The DG list and policy go to the model unchanged, and its status becomes the reply.
            return ToGrpc(model.cc_start(ids, req->policy()));
        });
    }

    grpc::Status CCStopCurrentTask(grpc::ServerContext*, const zqapi::Void*, zqapi::Void*) override {
        return m.call("CCStopCurrentTask", [&](Model& model) { return ToGrpc(model.cc_stop()); });
    }

private:
    Impl& m;
};

// Private API served from the same Impl, so its calls share the lock, load check, request counting
// and saving with the public ones.
class ZorqaServices::Impl::Private final : public zqapi::ZorqaAPIPrivate::Service {
public:
    explicit Private(Impl& impl) : m(impl) {}

    grpc::Status Test(grpc::ServerContext*, const zqapi::TestRequest*, zqapi::TestReply* reply) override {
        return m.call("Test", [&](Model& model) {
            // The counters are read from the model at the time of the call and copied into the
            // reply.
            TestCounters c = model.test_counters();
            reply->set_total_gpu_request(c.total_gpu);
            reply->set_total_cpu_request(c.total_cpu);
            reply->set_inflight_gpu_request(c.inflight_gpu);
            reply->set_inflight_cpu_request(c.inflight_cpu);
            return grpc::Status::OK;
        });
    }

    grpc::Status ExtendedVersion(grpc::ServerContext*, const zqapi::ExtendedVersionRequest*,
                                 zqapi::ExtendedVersionReply* reply) override {
        return m.call("ExtendedVersion", [&](Model&) {
            // The module version is the daemon's own version string marked as simulated.
            reply->set_kmod_version(fmt::format("{} (simulated)", VERORIZE_VERSION));
            return grpc::Status::OK;
        });
    }

    grpc::Status ExtendedVirtualDriveCreate(grpc::ServerContext*, const zqapi::ExtendedVirtualDriveCreateRequest* req,
                                            zqapi::ExtendedVirtualDriveCreateReply* reply) override {
        return m.call("ExtendedVirtualDriveCreate", [&](Model& model) {
            // Behaves like the public VirtualDriveCreate but under its own method name, so fault
            // plans for the two are configured separately.
            auto vd = model.create_vd(req->dg_id(), req->size(), req->all_size(), req->name(), req->description());
            if (!vd) {
                return ToGrpc(vd.error());
            }
            reply->set_vd_id(vd->id);
            reply->set_vd_uuid(vd->uuid);
            return grpc::Status::OK;
        });
    }

private:
    Impl& m;
};

// ---------------------------------------------------------------------------

ZorqaServices::ZorqaServices(ServerSettings settings, const Clock& clock, std::ostream& log)
    : m_impl(std::make_unique<Impl>(std::move(settings), clock, log)) {
    // The services hold a reference to *m_impl, which lives as long as this object, so the
    // pointers handed out later stay valid for that long.
    m_impl->public_service = std::make_unique<Impl::Public>(*m_impl);
    m_impl->private_service = std::make_unique<Impl::Private>(*m_impl);
}

// Defaulted here, where Impl and its nested classes are complete types, as the unique_ptr members
// require.
ZorqaServices::~ZorqaServices() = default;

// Every early return leaves loaded false. An empty result from the store means there was no saved
// state, which selects the fresh branch.
Status ZorqaServices::load() {
    std::lock_guard<std::mutex> lock(m_impl->mu);
    // Decode first: a state that is refused leaves the images and host entries as
    // they were.
    auto loaded = m_impl->store.load();
    if (!loaded) {
        return loaded.error();
    }
    for (const std::string& notice : m_impl->store.notices()) {
        m_impl->log << "zorqa_server: " << notice << std::endl;
    }
    // Preparation for the inventory happens only after decoding succeeded, and before stale
    // metadata is cleared against the loaded state.
    if (auto s = m_impl->store.prepare(m_impl->settings.inventory); !s.ok()) {
        return s;
    }
    if (loaded->has_value()) {
        if (auto s = m_impl->store.clear_stale_metadata(**loaded, m_impl->settings.inventory); !s.ok()) {
            return s;
        }
        m_impl->model.load_state(std::move(**loaded));
    } else {
        ModelState fresh;
        // A fresh state starts with the default LED configuration so ConfigDescribe has something
        // to return.
        fresh.led_conf = DefaultLedConfig().SerializeAsString();
        m_impl->model.load_state(std::move(fresh));
    }
    m_impl->loaded = true;
    return {};
}

// Holds the lock but neither checks loaded nor saves. Any write of the added events comes from a
// later persist_locked.
void ZorqaServices::seed_events(size_t count) {
    std::lock_guard<std::mutex> lock(m_impl->mu);
    m_impl->model.seed_events(count);
}

// Records the start event with the version and saves at once. Unlike tick and shutdown, it returns
// the save status to the caller.
Status ZorqaServices::announce_start() {
    std::lock_guard<std::mutex> lock(m_impl->mu);
    m_impl->model.log_event(EventCode::daemon_started, {{"version", VERORIZE_VERSION}});
    return m_impl->persist_locked();
}

// Advances the model and saves if that changed anything. The status is discarded because
// persist_locked has already logged any failure.
void ZorqaServices::tick() {
    std::lock_guard<std::mutex> lock(m_impl->mu);
    m_impl->model.advance();
    (void)m_impl->persist_locked();
}

// Advances first so the final saved state includes progress up to now, then records the stop event
// and makes a last save.
void ZorqaServices::shutdown() {
    std::lock_guard<std::mutex> lock(m_impl->mu);
    m_impl->model.advance();
    m_impl->model.log_event(EventCode::daemon_stopped, {});
    (void)m_impl->persist_locked();
}

// Non-owning pointers into objects owned by Impl. They must not outlive this ZorqaServices.
grpc::Service* ZorqaServices::public_service() { return m_impl->public_service.get(); }
grpc::Service* ZorqaServices::private_service() { return m_impl->private_service.get(); }

}  // namespace zqdaemon
