// verorize describe physical_drive: one PD with its attributes and SMART log.

#include <fmt/core.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "internal/subcmd/nouns.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/state.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// PD IDs above this one are MD members, described from the bookkeeping file.
constexpr int32_t k_last_daemon_pd_id = 31;

// Shared through a shared_ptr between the argument check, which fills PdId, and the run lambda,
// which reads it.
struct DescribePhysicalDriveOptions {
    int32_t PdId = 0;  // filled by the argument check
};

// One SMART row; its JSON keys are "Key" and "Value", not the member names.
struct KeyValue {
    std::string K;
    std::string V;
};

void to_json(zqoutput::Json& j, const KeyValue& kv) {
    j = zqoutput::Json::object();
    j["Key"] = kv.K;
    j["Value"] = kv.V;
}

// One record for both sources. The daemon path fills Attrs always and SMARTLog when the drive has
// a log; the MD path leaves Serial, Progress, Status and Numa empty, SlotId at -1 and both
// optionals absent.
struct PhysicalDriveResult {
    int32_t SlotId = -1;
    int32_t DgId = -1;
    int32_t PdId = 0;
    std::string Guid;
    std::string Model;
    std::string Serial;
    uint64_t Capacity = 0;
    std::string State;
    std::string Progress;
    std::string Status;
    std::string Devpath;
    std::optional<std::map<std::string, std::string>> Attrs;  // none (null) for MD members
    std::string Numa;
    std::optional<std::vector<KeyValue>> SMARTLog;  // none (null) for MD members
};

void to_json(zqoutput::Json& j, const PhysicalDriveResult& r) {
    j = zqoutput::Json::object();
    j["SlotId"] = r.SlotId;
    j["DgId"] = r.DgId;
    j["PdId"] = r.PdId;
    // Several JSON keys differ from the member names: GUID, DevicePath, Attributes and NumaNode.
    j["GUID"] = r.Guid;
    j["Model"] = r.Model;
    j["Serial"] = r.Serial;
    j["Capacity"] = r.Capacity;
    j["State"] = r.State;
    j["Progress"] = r.Progress;
    j["Status"] = r.Status;
    j["DevicePath"] = r.Devpath;
    j["Attributes"] = r.Attrs ? zqoutput::Json(*r.Attrs) : zqoutput::Json(nullptr);
    j["NumaNode"] = r.Numa;
    j["SMARTLog"] = r.SMARTLog ? zqoutput::Json(*r.SMARTLog) : zqoutput::Json(nullptr);
}

// The 128-bit counter high * 2^64 + low in decimal.
std::string parseBigIntToString(uint64_t low, uint64_t high) {
    // The high word is shifted into the upper 64 bits and OR-ed with the low word: high 1 and low
    // 5 give 18446744073709551621.
    unsigned __int128 value = (static_cast<unsigned __int128>(high) << 64) | low;
    // Zero is handled first because the digit loop would leave the string empty.
    if (value == 0) {
        return "0";
    }
    std::string digits;
    // Digits come out least significant first and are inserted at the front: 120 builds "0", then
    // "20", then "120".
    while (value != 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return digits;
}

std::vector<KeyValue> parseSMARTLog(const zqapi::NVMeSMARTLog& log) {
    auto percent = [](uint32_t v) { return fmt::format("{}%", v); };
    // Rows come out in this fixed order; the 128-bit counters are built from their low and high
    // halves by parseBigIntToString, while the smaller fields go through std::to_string or the
    // percent helper.
    return {
        {"Critical Warning", std::to_string(log.critical_warning())},
        {"Composite Temperature",
         fmt::format("{}\u00b0C ({} Kelvin)", log.temperature(), uint64_t{log.temperature()} + 273)},
        {"Available Spare", percent(log.available_spare())},
        {"Available Spare Threshold", percent(log.spare_thresh())},
        {"Percentage Used", percent(log.percent_used())},
        {"Endurance Group Critical Warning Summary", std::to_string(log.endurance_group_critical_warning_summary())},
        {"Data Units Read", parseBigIntToString(log.data_units_read_low(), log.data_units_read_high())},
        {"Data Units Written", parseBigIntToString(log.data_units_written_low(), log.data_units_written_high())},
        {"Host Read Commands", parseBigIntToString(log.host_reads_low(), log.host_reads_high())},
        {"Host Write Commands", parseBigIntToString(log.host_writes_low(), log.host_writes_high())},
        {"Controller Busy Time", parseBigIntToString(log.controller_busy_time_low(), log.controller_busy_time_high())},
        {"Power Cycles", parseBigIntToString(log.power_cycles_low(), log.power_cycles_high())},
        {"Power On Hours", parseBigIntToString(log.power_on_hours_low(), log.power_on_hours_high())},
        {"Unsafe Shutdown", parseBigIntToString(log.unsafe_shutdown_low(), log.unsafe_shutdown_high())},
        {"Media and Data Integrity Errors", parseBigIntToString(log.media_errors_low(), log.media_errors_high())},
        {"Number of Error Information Log Entries",
         parseBigIntToString(log.number_of_error_log_entries_low(), log.number_of_error_log_entries_high())},
        {"Warning Composite Temperature Time", std::to_string(log.warning_composite_temperature_time())},
        {"Critical Composite Temperature Time", std::to_string(log.critical_composite_temperature_time())},
        {"Thermal Management T1 Transition Count", std::to_string(log.thermal_temperature_1_transition_count())},
        {"Thermal Management T2 Transition Count", std::to_string(log.thermal_temperature_2_transition_count())},
        {"Thermal Management T1 Total Time", std::to_string(log.thermal_temperature_1_total_time())},
        {"Thermal Management T2 Total Time", std::to_string(log.thermal_temperature_2_total_time())},
    };
}

void PrintPhysicalDriveResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                              const PhysicalDriveResult& r) {
    // Progress and status are added only when a progress exists, the same rule as for drive
    // groups.
    std::string state = r.State;
    if (!r.Progress.empty()) {
        state += " (" + r.Progress + " " + r.Status + ")";
    }
    std::ostream& out = sink.out;
    out << fmt::format("{:<20}{}\n", "PD ID:", r.PdId);
    out << fmt::format("{:<20}{}\n", "DG ID:", r.DgId);
    out << fmt::format("{:<20}{}\n", "Slot ID:", r.SlotId);
    out << fmt::format("{:<20}{}\n", "GUID:", r.Guid);
    out << fmt::format("{:<20}{}\n", "Model:", r.Model);
    out << fmt::format("{:<20}{}\n", "Serial:", r.Serial);
    out << fmt::format("{:<20}{}\n", "Capacity:", zqoutput::SizeText(r.Capacity));
    out << fmt::format("{:<20}{}\n", "State:", state);
    out << fmt::format("{:<20}{}\n", "Device Path:", r.Devpath);
    out << fmt::format("{:<20}{}\n", "Numa Node:", r.Numa);
    // Both headers are always printed; an MD member, whose optionals are absent, shows only the
    // headers with no rows under them.
    out << fmt::format("{:<20}\n", "Attributes:");
    if (r.Attrs) {
        for (const auto& [key, value] : *r.Attrs) {
            out << fmt::format("{:<20}{} = {}\n", "", key, value);
        }
    }
    out << fmt::format("{:<20}\n", "SMART Log:");
    if (r.SMARTLog) {
        for (const auto& kv : *r.SMARTLog) {
            // Each SMART row is 20 blanks, the key padded to 40 columns, " : ", then the value
            // padded to 30.
            out << fmt::format("{:>20}{:<40} : {:<30}\n", "", kv.K, kv.V);
        }
    }
}

PhysicalDriveResult ResultOfDaemonPD(const zqapi::PhysicalDriveDescribeReply& reply, int32_t requested) {
    PhysicalDriveResult r;
    // A reply without a detail record still describes the requested ID, from
    // empty fields; a detail without a SMART log has no SMART rows.
    const zqapi::PhysicalDriveDetailInfo& pd = reply.physical_drive_detail();
    zqoutput::StateText state = zqoutput::GetPDIState(pd);
    r.SlotId = pd.slot_id();
    r.DgId = pd.dg_id();
    // Without a detail record the PD ID falls back to the requested one, so asking for PD 3 still
    // prints "PD ID: 3".
    r.PdId = reply.has_physical_drive_detail() ? pd.pd_id() : requested;
    r.Guid = pd.guid();
    // Model and serial are trimmed with TrimBlanks before they are shown.
    r.Model = leaf::TrimBlanks(pd.model());
    r.Serial = leaf::TrimBlanks(pd.serial());
    // Capacity is the sector count times 512 bytes: 1000 sectors give 512000.
    r.Capacity = pd.sector_num() * 512;
    r.State = std::move(state.state);
    r.Progress = std::move(state.progress);
    r.Status = std::move(state.status);
    r.Devpath = pd.devpath();
    // A daemon PD always has exactly these two attributes; std::map ordering prints hotspare
    // before locating.
    r.Attrs = std::map<std::string, std::string>{{"locating", pd.is_locating() ? "true" : "false"},
                                                 {"hotspare", pd.hotspare()}};
    r.Numa = zqoutput::NumaNodeStr(pd.numa_node());
    // Without a SMART log the optional stays empty, giving null in JSON and no rows in text.
    if (pd.has_smart_log()) {
        r.SMARTLog = parseSMARTLog(pd.smart_log());
    }
    return r;
}

// Reads the MD bookkeeping for the host given by leaf::MdHost; a failed load and an unknown ID
// both end in "PD<n> does not exist" as a plain error.
zqoutput::Status RunMD(const zqutils::Context& ctx, const cli::Command& cmd, int32_t pd_id) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    mdutil::Host host = leaf::MdHost(ctx);
    auto config = mdutil::LoadMDConfig(host);
    const zqapi::MDPhysicalDrive* found = nullptr;
    if (config) {
        auto it = config->pd_map().find(static_cast<uint32_t>(pd_id));
        found = it != config->pd_map().end() ? &it->second : nullptr;
    }
    if (found == nullptr) {
        // Reported as a plain error on a line of its own, without an envelope.
        zqoutput::Status error = zqoutput::Status::Plain(fmt::format("PD{} does not exist", pd_id));
        return zqoutput::PrintCommandResult(sink, names, error, "PD{}", pd_id);
    }
    const zqapi::MDPhysicalDrive& md = *found;
    // The GUID is trimmed with TrimSpace and that trimmed value is both shown and used to look up
    // the state and device path.
    std::string guid = leaf::TrimSpace(md.guid());
    zqapi::MDDriveGroup none;
    auto dg = config->dg_map().find(static_cast<uint32_t>(md.dg_id()));

    PhysicalDriveResult r;
    // MD members have no slot, so -1 is shown.
    r.SlotId = -1;
    r.DgId = md.dg_id();
    r.PdId = pd_id;
    r.Guid = guid;
    r.Model = leaf::TrimBlanks(md.model());
    r.Capacity = md.capacity();
    r.State = mdutil::GetPDState(dg != config->dg_map().end() ? dg->second : none, guid, host);
    auto path = mdutil::GetNvmeDevicePath(guid, host);
    // If no device path is found the field stays empty.
    r.Devpath = path ? *path : std::string();
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), r, PrintPhysicalDriveResult);
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DescribePhysicalDriveOptions& o) {
    // IDs of 32 and up go to the MD bookkeeping; 31 and below, including negative IDs such as the
    // -1 from 4294967295, go to the daemon.
    if (o.PdId > k_last_daemon_pd_id) {
        return RunMD(ctx, cmd, o.PdId);
    }
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::PhysicalDriveDescribeRequest request;
    request.set_pd_id(o.PdId);
    auto reply = (*client)->PhysicalDriveDescribe(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), ResultOfDaemonPD(*reply, o.PdId),
                                         PrintPhysicalDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribePhysicalDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DescribePhysicalDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive <PD_ID>";
    cmd->aliases = {"pd"};
    cmd->short_desc = "Describe physical drive";
    cmd->long_desc = "Describe physical drive";
    cmd->example =
        "  # Describe PD0\n"
        "    zorqactl describe pd 0";
    // Exactly one argument is required.
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) -> zqoutput::Status {
        if (std::string msg = common::ExactArgs(args, 1); !msg.empty()) {
            return leaf::Report(ctx, self, zqoutput::SyntaxError(msg));
        }
        // 33 bits: 4294967295 is accepted and names PD -1 (its low 32 bits).
        auto id = leaf::ParseSignedBits(args[0], 33);
        if (!id) {
            return leaf::Report(ctx, self,
                                  zqoutput::SyntaxError("Specified PD ID incorrect format: {}", id.error().message()));
        }
        // Only the low 32 bits are kept and reinterpreted as signed: 4294967295 becomes 0xffffffff
        // and so -1, 2147483648 becomes -2147483648, and -5 stays -5.
        opts->PdId = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*id) & 0xffffffffu));
        return {};
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
