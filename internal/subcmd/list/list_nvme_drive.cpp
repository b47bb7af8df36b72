// verorize list nvme_drive: the NVMe drives that can still become PDs.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/nouns.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/state.h"
#include "internal/zqoutput/table.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"

namespace subcmd {

namespace {

// -1 means no NUMA filter; Run filters only on values of 0 and above.
struct NVMeDriveListOptions {
    int32_t NumaNode = -1;
};

// The structured record keeps Serial and the raw byte capacity; the table shows neither.
struct NVMeDrive {
    std::string DevPath;
    std::string Model;
    std::string Serial;
    std::string NQN;
    int32_t Nsid = 0;
    uint64_t Capacity = 0;
    std::string Numa;
    std::string Address;
};
ZQ_JSON_RECORD(NVMeDrive, DevPath, Model, Serial, NQN, Nsid, Capacity, Numa, Address)

struct NVMeDriveTableData {
    std::string DevPath;
    std::string Model;
    std::string NQN;
    int32_t Nsid = 0;
    std::string Capacity;
    std::string Numa;
    std::string Address;

    // Column headings in printing order. Capacity arrives as text from zqoutput::SizeText, and
    // Serial has no column.
    static constexpr auto TableColumns() {
        using T = NVMeDriveTableData;
        return std::tuple{zqoutput::Col("Device Path", &T::DevPath), zqoutput::Col("Model", &T::Model),
                          zqoutput::Col("NQN/WWID", &T::NQN),        zqoutput::Col("NSID", &T::Nsid),
                          zqoutput::Col("Capacity", &T::Capacity),   zqoutput::Col("Numa Node", &T::Numa),
                          zqoutput::Col("Address", &T::Address)};
    }
};

using NVMeDriveRows = std::vector<NVMeDrive>;

void PrintListNVMeDriveResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&,
                              const NVMeDriveRows& rows) {
    if (rows.empty()) {
        sink.err << "No NVMe drives can be listed\n";
        return;
    }
    std::vector<NVMeDriveTableData> table;
    table.reserve(rows.size());
    // Ends up as the length of the longest NQN: NQNs of 20 and 36 characters give 36, which goes
    // to PrintTable as its third argument.
    size_t limit = 0;
    for (const auto& r : rows) {
        limit = std::max(limit, r.NQN.size());
        table.push_back(
            NVMeDriveTableData{r.DevPath, r.Model, r.NQN, r.Nsid, zqoutput::SizeText(r.Capacity), r.Numa, r.Address});
    }
    zqoutput::PrintTable(sink.out, table, static_cast<int>(limit), false);
}

// Drives reported as binded are skipped, so only drives that can still become PDs remain. Model,
// serial and NQN have blanks trimmed by leaf::TrimBlanks.
zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const NVMeDriveListOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    // The request carries no filter; the NUMA filter is applied here on the client side.
    auto reply = (*client)->NVMeDriveList(zqapi::NVMeDriveListRequest());
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    NVMeDriveRows rows;
    for (const auto& d : reply->nvme_drives()) {
        if (d.binded()) {
            continue;
        }
        if (o.NumaNode >= 0 && d.numa_node() != o.NumaNode) {
            continue;
        }
        rows.push_back(NVMeDrive{d.dev_path(), leaf::TrimBlanks(d.model()), leaf::TrimBlanks(d.serial()),
                                 leaf::TrimBlanks(d.nqn()), d.nsid(), d.capacity(),
                                 zqoutput::NumaNodeStr(d.numa_node()), d.address()});
    }
    // A plain text comparison, so "/dev/nvme10n1" sorts before "/dev/nvme2n1".
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NVMeDrive& a, const NVMeDrive& b) { return a.DevPath < b.DevPath; });
    return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), rows, PrintListNVMeDriveResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewListNVMeDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<NVMeDriveListOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "nvme_drive";
    cmd->aliases = {"nd"};
    cmd->short_desc = "List NVMe drives";
    cmd->long_desc = "List NVMe drives";
    cmd->example =
        "  # List all NVMe drives that can be created as PD.\n"
        "    zorqactl list nvme_drive";
    cmd->flags().add_int32(opts->NumaNode, "numa-node", "n", -1, "Filter by numa node");
    // Only rejects positional arguments, because there is nothing to derive from the single flag.
    cmd->args_check = [&ctx](cli::Command& self, const std::vector<std::string>& args) -> zqoutput::Status {
        if (!args.empty()) {
            return leaf::Report(ctx, self, zqoutput::SyntaxError(std::string("Requires no argument")));
        }
        return {};
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    return cmd;
}

}  // namespace subcmd
