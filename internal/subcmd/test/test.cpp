// verorize test (hidden): the daemon's request counters.

#include <fmt/core.h>

#include "internal/subcmd/verb.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/template.h"
#include "internal/zqutils/command_output.h"
#include "internal/zqutils/common_check.h"

namespace subcmd {

// The field names are listed again in ZQ_JSON_RECORD below, so the two lists go together when a
// counter is added or renamed.
struct TestResult {
    int32_t TotalGpuSubCnt = 0;
    int32_t InflightGpuSubCnt = 0;
    int32_t TotalCpuSubCnt = 0;
    int32_t InflightCpuSubCnt = 0;
};
ZQ_JSON_RECORD(TestResult, TotalGpuSubCnt, InflightGpuSubCnt, TotalCpuSubCnt, InflightCpuSubCnt)

namespace {

// The text form prints the totals before the in-flight counts, an order different from the
// struct's. Each label is left-aligned in 30 columns, so "total gpu request:" is padded with
// spaces up to column 30.
void PrintTestResult(const zqoutput::OutputSink& sink, const zqoutput::CommandNames&, const TestResult& r) {
    sink.out << fmt::format("{:<30}{}\n", "total gpu request:", r.TotalGpuSubCnt);
    sink.out << fmt::format("{:<30}{}\n", "total cpu request:", r.TotalCpuSubCnt);
    sink.out << fmt::format("{:<30}{}\n", "inflight gpu request:", r.InflightGpuSubCnt);
    sink.out << fmt::format("{:<30}{}\n", "inflight cpu request:", r.InflightCpuSubCnt);
}

}  // namespace

std::unique_ptr<cli::Command> NewTestCmd(zqutils::Context& ctx) {
    auto cmd = std::make_unique<cli::Command>();
    cmd->use = "test";
    cmd->short_desc = "Print the test information";
    cmd->long_desc = cmd->short_desc;
    cmd->hidden = true;
    // This command is built by hand rather than through NewVerbCmd, so it installs the common
    // check as its own persistent pre-run.
    cmd->persistent_pre_run = zqutils::CommonCheck(ctx);
    cmd->run = [&ctx](cli::Command& self, const std::vector<std::string>&) -> zqoutput::Status {
        auto sink = zqutils::Sink(ctx);
        auto names = zqutils::NamesOf(self);
        auto client = ctx.client();
        if (!client) {
            return zqoutput::OutputCommandResult(sink, names, client.error());
        }
        auto reply = (*client)->Test(zqapi::TestRequest());
        if (!reply) {
            return zqoutput::OutputCommandResult(sink, names, reply.error());
        }
        // Aggregate initialization follows the struct's field order: total gpu, in-flight gpu,
        // total cpu, in-flight cpu.
        TestResult result{reply->total_gpu_request(), reply->inflight_gpu_request(), reply->total_cpu_request(),
                          reply->inflight_cpu_request()};
        return zqoutput::OutputCommandResult(sink, names, zqoutput::Status(), result, PrintTestResult);
    };
    return cmd;
}

}  // namespace subcmd
