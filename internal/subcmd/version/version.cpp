// verorize version: the versions of this tool, of the daemon and of the kernel driver.

#include <string>

#include <fmt/core.h>

#include "internal/subcmd/verb.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "pkg/common/process.h"

namespace subcmd {

// The three texts one version run reports; without a daemon the kernel driver's stays empty, since
// QueryExecutable never sets it.
struct VersionResult {
    std::string VerorIzeVersion;
    std::string ZorqaServerVersion;
    std::string ZorqaKernelDriverVersion;
};
ZQ_JSON_RECORD(VersionResult, VerorIzeVersion, ZorqaServerVersion, ZorqaKernelDriverVersion)

namespace {

// Each label is left-aligned in 30 columns so the three values start in the same column; the
// command names are not used by this printer.
void PrintVersionResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&, const VersionResult& r) {
    sink.out << fmt::format("{:<30}{}\n", "verorize version:", r.VerorIzeVersion);
    sink.out << fmt::format("{:<30}{}\n", "zorqa_server version:", r.ZorqaServerVersion);
    sink.out << fmt::format("{:<30}{}\n", "zorqa kernel driver version:", r.ZorqaKernelDriverVersion);
}

// Asks the running daemon for its version and its kernel driver's.
zqoutput::Status QueryDaemon(const zqutils::Context& ctx, VersionResult& result) {
    // Any failure returns early; OutputCommandResult then reports only the status and never prints
    // this partly filled result.
    auto client = ctx.client();
    if (!client) {
        return client.error();
    }
    auto version = (*client)->Version(zqapi::VersionRequest());
    if (!version) {
        return version.error();
    }
    // Both replies are needed before either field is set, so a failing second call leaves both
    // daemon fields empty.
    auto extended = (*client)->ExtendedVersion(zqapi::ExtendedVersionRequest());
    if (!extended) {
        return extended.error();
    }
    // The product line and the server version are joined with one space.
    result.ZorqaServerVersion = fmt::format("{} {}", version->product_line(), version->server_version());
    result.ZorqaKernelDriverVersion = extended->kmod_version();
    return {};
}

// Without a daemon the executable itself reports its version.
zqoutput::Status QueryExecutable(const zqutils::Context& ctx, VersionResult& result) {
    common::ProcessOptions options;
    // Merging stderr captures the version text whichever stream the executable writes it to.
    options.merge_stderr = true;
    // The child gets the command's own environment, the same one ZorqaServerBinPath uses to locate
    // the executable.
    options.env = ctx.env;
    auto output = common::RunProcessOutput({common::ZorqaServerBinPath(ctx.env), "-v"}, options);
    if (!output) {
        return output.error();
    }
    // The executable's output is stored as it came, unparsed.
    result.ZorqaServerVersion = *output;
    return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewVersionCmd(zqutils::Context& ctx) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "version";
    cmd->short_desc = "Display the version information of the OrvexRAID™";
    cmd->long_desc = cmd->short_desc;
    cmd->run = [&ctx](cli::Command& self, const std::vector<std::string>&) -> zqoutput::Status {
        VersionResult result;
        // The tool's own version needs no daemon, so it is set before either query.
        result.VerorIzeVersion = std::string("OrvexRAID ") + VERORIZE_VERSION;
        zqoutput::Status status =
            ctx.daemon_alive(ctx.port) ? QueryDaemon(ctx, result) : QueryExecutable(ctx, result);
        if (!status.ok()) {
            // On failure only the status goes out, with no result and no printer.
            return zqoutput::OutputCommandResult(zqutils::Sink(ctx), zqutils::NamesOf(self), status);
        }
        return zqoutput::OutputCommandResult(zqutils::Sink(ctx), zqutils::NamesOf(self), status, result,
                                             PrintVersionResult);
    };
    return cmd;
}

}  // namespace subcmd
