// verorize describe virtual_drive: one daemon virtual drive with its exports, or an
// MD array of an MD drive group, as labelled lines.

#include <fmt/core.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "internal/mdutil/mdutil.h"
#include "internal/subcmd/group_support.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/nouns.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/table.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"

namespace subcmd {

namespace {

// The NVMe qualified-name prefix under which the product presents MD arrays.
constexpr const char* k_product_nqn_prefix = "nqn.2023-06.com.orvexraid:";
// RunMD reports this same model text for every MD virtual drive instead of reading a model from
// the array or its configuration.
constexpr const char* k_md_vd_model = "ZORQA MD";

// CheckArgs fills these fields and Run reads them. The factory shares one instance between both
// lambdas through a shared_ptr, so the IDs parsed in the check reach the run.
struct DescribeVirtualDriveOptions {
    // Filled by the argument check.
    int32_t DgId = 0;
    int32_t VdId = 0;
};

// One export of a daemon virtual drive. Its members are copied from the reply's exported targets
// in ResultOfDaemonVD.
struct VirtualDriveExportedTarget {
    int32_t Port = 0;
    std::string TransType;
    std::string Address;
    std::string Interface;
    std::string AddrFamily;
    std::string ServiceId;
};

// The JSON keys spell out two member names, TransType as "TransportType" and AddrFamily as
// "AddressFamily", so JSON output and the struct differ there.
void to_json(zqoutput::Json& j, const VirtualDriveExportedTarget& t) {
    j = zqoutput::Json::object();
    j["Port"] = t.Port;
    j["TransportType"] = t.TransType;
    j["Address"] = t.Address;
    j["Interface"] = t.Interface;
    j["AddressFamily"] = t.AddrFamily;
    j["ServiceId"] = t.ServiceId;
}

// A text-table row with the same fields as VirtualDriveExportedTarget. The tuple order in
// TableColumns sets the column order and headers that PrintTable shows.
struct ExportedTableData {
    int32_t Port = 0;
    std::string TransType;
    std::string Address;
    std::string Interface;
    std::string AddrFamily;
    std::string ServiceId;

    static constexpr auto TableColumns() {
        return std::tuple{zqoutput::Col("Port", &ExportedTableData::Port),
                          zqoutput::Col("Transport Type", &ExportedTableData::TransType),
                          zqoutput::Col("Address", &ExportedTableData::Address),
                          zqoutput::Col("Interface", &ExportedTableData::Interface),
                          zqoutput::Col("Address Family", &ExportedTableData::AddrFamily),
                          zqoutput::Col("Service Id", &ExportedTableData::ServiceId)};
    }
};

// The one result shape for both paths. RunMD leaves Description empty and Exported empty, while
// ResultOfDaemonVD fills every field from the daemon reply.
struct VirtualDriveDescribeResult {
    int32_t VdId = 0;
    int32_t DgId = 0;
    std::string Model;
    std::string NQN;
    std::string DevicePath;
    uint64_t Size = 0;
    std::string State;
    std::string Description;
    std::vector<VirtualDriveExportedTarget> Exported;  // an empty list, never null
};
ZQ_JSON_RECORD(VirtualDriveDescribeResult, VdId, DgId, Model, NQN, DevicePath, Size, State, Description, Exported)

void PrintVirtualDriveDescribeResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                                     const VirtualDriveDescribeResult& r) {
    std::ostream& out = sink.out;
    // Each label is left-aligned in 20 columns, so "DG ID:" is followed by 14 spaces and then the
    // value.
    out << fmt::format("{:<20}{}\n", "DG ID:", r.DgId);
    out << fmt::format("{:<20}{}\n", "VD ID:", r.VdId);
    out << fmt::format("{:<20}{}\n", "Model:", r.Model);
    out << fmt::format("{:<20}{}\n", "NQN:", r.NQN);
    out << fmt::format("{:<20}{}\n", "DevicePath:", r.DevicePath);
    // Sizes of 1000 bytes or more also show the exact byte count, for example "1.0 kB (1000 B)".
    out << fmt::format("{:<20}{}\n", "Size:", group::SizeWithExactBytes(r.Size));
    out << fmt::format("{:<20}{}\n", "State:", r.State);
    out << fmt::format("{:<20}{}\n", "Description:", r.Description);
    // With no exports the value column shows "[]" on the label line and the function returns, so
    // no table header is printed for an empty list.
    if (r.Exported.empty()) {
        out << fmt::format("{:<20}[]\n", "Exported:");
        return;
    }
    // When there are exports, the label stands on its own line and the table starts on the next
    // line.
    out << "Exported:\n";
    std::vector<ExportedTableData> rows;
    rows.reserve(r.Exported.size());
    for (const auto& t : r.Exported) {
        rows.push_back({t.Port, t.TransType, t.Address, t.Interface, t.AddrFamily, t.ServiceId});
    }
    zqoutput::PrintTable(out, rows, 0, false);
}

// Turns a daemon VirtualDriveInfo into the shared result. The numeric state and the block count
// are converted to text and to bytes here.
VirtualDriveDescribeResult ResultOfDaemonVD(const zqapi::VirtualDriveInfo& vd) {
    VirtualDriveDescribeResult r;
    r.VdId = vd.vd_id();
    r.DgId = vd.dg_id();
    r.Model = vd.model();
    r.NQN = vd.nqn();
    r.DevicePath = vd.dev_path();
    // The daemon counts 4096-byte blocks, so 262144 blocks become 1073741824 bytes.
    r.Size = vd.block_num() * group::k_block_size;
    // A state value with no enumeration name is shown as its number.
    r.State = group::VDStateText(vd.state());
    r.Description = vd.description();
    for (const auto& t : vd.exported_targets()) {
        // A target without an interface record reads as empty address and interface.
        r.Exported.push_back(
            {t.port_id(), t.trans_type(), t.iface_ip().ip(), t.iface_ip().interface(), t.addr_fam(), t.srvc_id()});
    }
    return r;
}

// Answers from the MD configuration on the host, not from the daemon, so this path never opens a
// client connection.
zqoutput::Status RunMD(const zqutils::Context& ctx, const cli::Command& cmd, const DescribeVirtualDriveOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    mdutil::Host host = leaf::MdHost(ctx);
    auto config = mdutil::LoadMDConfig(host);
    const zqapi::MDDriveGroup* dg = nullptr;
    // If the configuration cannot be loaded, dg stays null and the command reports a missing DG,
    // the same as an ID that is not in the map.
    if (config) {
        // The map is keyed by unsigned IDs. Only IDs of 4 or more reach this function, so the cast
        // keeps the value.
        auto it = config->dg_map().find(static_cast<uint32_t>(o.DgId));
        dg = it != config->dg_map().end() ? &it->second : nullptr;
    }
    if (dg == nullptr) {
        return zqoutput::OutputCommandResult(sink, names, zqoutput::NonExistError("DG{} does not exist", o.DgId));
    }
    auto vd = dg->vds().find(o.VdId);
    if (vd == dg->vds().end()) {
        return zqoutput::OutputCommandResult(sink, names, zqoutput::NonExistError("VD{} does not exist", o.VdId));
    }
    const zqapi::MDVirtualDrive& md = vd->second;
    VirtualDriveDescribeResult r;
    r.VdId = md.id();
    r.DgId = md.dg_id();
    r.Model = k_md_vd_model;
    // The NQN is the product prefix followed directly by the array UUID.
    r.NQN = k_product_nqn_prefix + md.md_uuid();
    // Both lookups go to the host. The device path is empty if the by-id link cannot be read, and
    // the state is "OFFLINE" if the array cannot be inspected.
    r.DevicePath = group::MDVDDevicePath(md.md_uuid(), host);
    r.Size = md.capacity();
    r.State = group::MDVDStateText(md.md_uuid(), host);
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), r, PrintVirtualDriveDescribeResult);
}

// MD group IDs (4 and up) are routed before any client is dialed. Every other ID, including
// negative ones, goes to the daemon in a single VirtualDriveDescribe call.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const DescribeVirtualDriveOptions& o) {
    if (group::IsMDGroupId(o.DgId)) {
        return RunMD(ctx, cmd, o);
    }
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::VirtualDriveDescribeRequest request;
    request.set_vd_id(o.VdId);
    request.set_dg_id(o.DgId);
    auto reply = (*client)->VirtualDriveDescribe(request);
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), ResultOfDaemonVD(reply->virtual_drive()),
                                         PrintVirtualDriveDescribeResult);
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, DescribeVirtualDriveOptions& o,
                           const std::vector<std::string>& args) {
    // Exactly two words are allowed: the DG ID and then the VD ID.
    if (std::string msg = common::ExactArgs(args, 2); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // Each ID must fit in 32 signed bits, so values such as -1 pass here and are left for the
    // daemon to judge.
    auto dg = leaf::ParseSignedBits(args[0], 32);
    if (!dg) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified DG ID incorrect format: {}", dg.error().message()));
    }
    auto vd = leaf::ParseSignedBits(args[1], 32);
    if (!vd) {
        return leaf::Report(ctx, cmd,
                            zqoutput::SyntaxError("Specified VD ID incorrect format: {}", vd.error().message()));
    }
    // The parse limits each value to 32 signed bits, so the narrowing casts keep it unchanged.
    o.DgId = static_cast<int32_t>(*dg);
    o.VdId = static_cast<int32_t>(*vd);
    return {};
}

}  // namespace

// Both lambdas capture ctx by reference, so the context must outlive the returned command.
std::unique_ptr<cli::Command> NewDescribeVirtualDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<DescribeVirtualDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "virtual_drive <DG_ID> <VD_ID>";
    cmd->aliases = {"vd"};
    cmd->short_desc = "Describe virtual drive information";
    cmd->long_desc = "Describe virtual drive information";
    cmd->example =
        "\n"
        "  # Describe VD1 from DG0\n"
        "    zorqactl describe vd 0 1";
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
