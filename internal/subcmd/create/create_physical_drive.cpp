// verorize create physical_drive: turns host devices into PDs with one daemon call.

#include <fmt/core.h>
#include <glob.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/subcmd/nouns.h"
#include "internal/subcmd/leaf_support.h"
#include "internal/subcmd/progress_dots.h"
#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/size.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/args.h"
#include "pkg/common/paths.h"
#include "pkg/common/ranges.h"

namespace subcmd {

namespace {

// Arguments must begin with one of these prefixes to pass the prefix check. The last one is a host
// disk path written with escaped backslashes.
const std::vector<std::string> k_create_prefixes = {"/dev/nvme", "/dev/sd", "nqn.", "uuid.",
                                                    "\\\\?\\scsi#disk&ven_nvme"};
// Only /dev/nvme arguments go to the range expansion with the 0-127 bounds below.
const std::vector<std::string> k_range_prefixes = {"/dev/nvme"};
constexpr uint32_t k_nvme_id_min = 0;
constexpr uint32_t k_nvme_id_max = 127;
// A --size below this is refused as invalid.
constexpr uint64_t k_min_restricted_size = 104857600;  // 100 MiB

// CheckArgs fills restricted_size and devices from the flag and the arguments, and Run sends them
// in one request.
struct CreatePhysicalDriveOptions {
    bool dblfwd = false;
    bool quiet = false;
    std::string size;
    // Filled by the argument check.
    uint64_t restricted_size = 0;
    std::vector<std::string> devices;
};

// One requested device's outcome. Guid is shown in the success line but is not
// part of the JSON record.
struct PhysicalDriveCreateResult {
    // Taken from the reply's reqname, not from the local argument list.
    std::string RequestedDevice;
    std::string Guid;
    int32_t ErrorCode = 0;
    std::string ErrorMessage;
    int32_t PdId = 0;
};

// Written by hand so that Guid stays out of the JSON object; the keys match the field names.
void to_json(zqoutput::Json& j, const PhysicalDriveCreateResult& r) {
    j = zqoutput::Json::object();
    j["RequestedDevice"] = r.RequestedDevice;
    j["ErrorCode"] = r.ErrorCode;
    j["ErrorMessage"] = r.ErrorMessage;
    j["PdId"] = r.PdId;
}

using CreateResults = std::vector<PhysicalDriveCreateResult>;

void PrintPhysicalDriveCreateResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames& names,
                                    const CreateResults& results) {
    for (const auto& r : results) {
        // A failed device prints an error line whose subject is the requested device, with no PD
        // number.
        if (r.ErrorCode != 0) {
            zqoutput::PrintCommandResult(sink, names, zqoutput::Status(r.ErrorCode, r.ErrorMessage), r.RequestedDevice);
            continue;
        }
        // When the daemon's GUID equals the typed text (for an NQN, say), it is shown once.
        // Otherwise the line reads device: guid.
        std::string name = r.Guid == r.RequestedDevice ? r.Guid : fmt::format("{}: {}", r.RequestedDevice, r.Guid);
        zqoutput::PrintCommandResult(sink, names, zqoutput::Status(), "PD{} ({})", r.PdId, name);
    }
}

// True when the host path of `device`, read as a file-name pattern, names exactly
// one file. The host-root prefix is escaped so that only the typed text is a pattern.
bool DeviceExists(const common::EnvLookup& env, const std::string& device) {
    // HostPath with an empty name gives the host-root prefix that device paths are appended to.
    std::string root = common::HostPath(env, "");
    std::string pattern;
    for (char c : root) {
        // Escaping glob characters in the root makes it match literally, while the typed device
        // can still be a pattern such as /dev/nvme*n1.
        if (c == '*' || c == '?' || c == '[' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    pattern += device;
    glob_t matches{};
    int rc = glob(pattern.c_str(), 0, nullptr, &matches);
    // No match and several matches both count as missing, so a pattern naming two drives is
    // refused.
    bool one = rc == 0 && matches.gl_pathc == 1;
    // The matches are freed before returning, whatever glob returned.
    globfree(&matches);
    return one;
}

zqoutput::Status CheckArgs(const zqutils::Context& ctx, const cli::Command& cmd, CreatePhysicalDriveOptions& o,
                           const std::vector<std::string>& args) {
    if (std::string msg = common::MinArgs(args, 1); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // The daemon's messages carry UTF-8 text only: anything else would fail in the
    // encoder, with no word about which argument was at fault.
    if (std::string msg = common::CheckValidUTF8(args); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // Runs after the UTF-8 check, so prefixes are compared only on valid text.
    if (std::string msg = common::CheckValidPrefix(k_create_prefixes, args); !msg.empty()) {
        return leaf::Report(ctx, cmd, zqoutput::SyntaxError(msg));
    }
    // Reset so that a size from an earlier check is not reused when --size is absent.
    o.restricted_size = 0;
    if (!o.size.empty()) {
        auto size = zqoutput::ParseSize(o.size);
        // An unparseable size and one below 100 MiB give the same message.
        if (!size || *size < k_min_restricted_size) {
            return leaf::Report(ctx, cmd, zqoutput::SyntaxError(std::string("Size is not valid")));
        }
        o.restricted_size = *size;
    }
    o.devices.clear();
    for (const auto& arg : args) {
        // One argument may expand to several devices, as a /dev/nvme range does. An expansion
        // error stops the check with its own message.
        auto expanded = common::ExpandRangeArg(k_range_prefixes, arg, k_nvme_id_min, k_nvme_id_max);
        if (!expanded) {
            return leaf::Report(ctx, cmd, zqoutput::SyntaxError(expanded.error().ErrorMessage));
        }
        for (auto& device : *expanded) {
            // Only local device paths are looked up on the host. NQN, UUID and host disk path
            // forms are sent to the daemon unchecked.
            bool local = device.starts_with("/dev/nvme") || device.starts_with("/dev/sd");
            // Reported as a general error, since the text itself was well formed.
            if (local && !DeviceExists(ctx.env, device)) {
                return leaf::Report(ctx, cmd, zqoutput::GeneralError("Device does not exist: {}", device));
            }
            o.devices.push_back(std::move(device));
        }
    }
    return {};
}

zqoutput::Status Run(const zqutils::Context& ctx, const cli::Command& cmd, const CreatePhysicalDriveOptions& o) {
    auto sink = zqutils::Sink(ctx);
    auto names = zqutils::NamesOf(cmd);
    auto client = ctx.client();
    if (!client) {
        return zqoutput::OutputCommandResult(sink, names, client.error());
    }
    zqapi::PhysicalDriveCreateRequest request;
    for (const auto& device : o.devices) {
        // Devices are added in expansion order, one entry each.
        request.add_nvme_devs(device);
    }
    request.set_door_bell_forward(o.dblfwd);
    request.set_restricted_size(o.restricted_size);

    zqoutput::Result<zqapi::PhysicalDriveCreateReply> reply;
    {
        // In JSON the output stream must carry the document alone.
        std::unique_ptr<ProgressDots> dots;
        if (!o.quiet && !sink.json()) {
            dots = std::make_unique<ProgressDots>(sink.out);
        }
        reply = (*client)->PhysicalDriveCreate(request);
    }
    if (!reply) {
        return zqoutput::OutputCommandResult(sink, names, reply.error());
    }
    CreateResults results;
    bool failed = false;
    // One result per PD entry in the reply, in reply order. Any non-zero code marks the run as
    // failed.
    for (const auto& pd : reply->pds()) {
        results.push_back(
            PhysicalDriveCreateResult{pd.reqname(), pd.guid(), pd.code(), pd.error_message(), pd.pd_id()});
        failed = failed || pd.code() != 0;
    }
    // A partial failure is reported and exits like every other one (1001).
    zqoutput::Status status =
        failed ? zqoutput::CommandPartialError(std::string("Failed to create some PD(s)")) : zqoutput::Status();
    // The whole result list is passed along with the status, so successful PDs are handed to the
    // printer even on a partial failure.
    return zqoutput::OutputCommandResult(sink, names, status, results, PrintPhysicalDriveCreateResult);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreatePhysicalDriveCmd(zqutils::Context& ctx) {
    auto opts = std::make_shared<CreatePhysicalDriveOptions>();
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "physical_drive <nqn or devpath>...";
    cmd->aliases = {"pd"};
    cmd->short_desc = "Create a physical drive";
    cmd->long_desc = "Create a physical drive.";
    cmd->example =
        "  # Create a PD by NVMe qualified name\n"
        "    zorqactl create physical_drive nqn.2014-08.org.nvmexpress:uuid:5a1e0c2d-7f3b-4d1e-9c4a-2b6f8e0d1a37\n"
        "\n"
        "  # Create a PD by Windows disk device path\n"
        "    zorqactl create physical_drive "
        "\\\\?\\scsi#disk&ven_nvme&prod_samsung_ssd_980#5&2b1a0c3&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}\n"
        "\n"
        "  # Create two PDs at once\n"
        "    zorqactl create physical_drive nqn.2014-08.org.nvmexpress:uuid:5a1e0c2d-7f3b-4d1e-9c4a-2b6f8e0d1a37 "
        "/dev/nvme1n1";
    cmd->flags().add_bool(opts->dblfwd, "dblfwd", "f", false, "Door Bell Forwarding");
    cmd->flags().add_bool(opts->quiet, "quiet", "q", false, "Disable printing of dots");
    // --size is kept as text here and parsed and checked by CheckArgs.
    cmd->flags().add_string(opts->size, "size", "s", "", "specify restricted size for pd", true);
    cmd->args_check = [&ctx, opts](cli::Command& self, const std::vector<std::string>& args) {
        return CheckArgs(ctx, self, *opts, args);
    };
    cmd->run = [&ctx, opts](cli::Command& self, const std::vector<std::string>&) { return Run(ctx, self, *opts); };
    // Completion offers the daemon's available NVMe paths minus those already typed; with no
    // client a null pointer is passed.
    cmd->valid_args_function = [&ctx](cli::Command&, const std::vector<std::string>& args,
                                      const std::string& to_complete) {
        auto client = ctx.client();
        std::vector<std::string> paths = zqapi::GetAvailableNVMes(client ? client->get() : nullptr);
        std::vector<std::string> left = common::RemoveExistArgs(std::move(paths), args);
        // With one candidate or none left, the no-space directive is used; otherwise only file
        // completion is turned off.
        int directive = left.size() <= 1 ? cli::k_comp_no_space : cli::k_comp_no_file;
        return cli::Completion{common::GetAllMatchedPrefix(left, to_complete), directive};
    };
    return cmd;
}

}  // namespace subcmd
