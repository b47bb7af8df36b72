/*
 * Builds each verorize command line into a fresh command tree in-process, with standard streams as
 * string streams, the clock fixed, the daemon always reported alive and every dial answered by a
 * client forwarding to the harness's fake. Files the commands read are created under a temporary
 * host root through Touch and Write, and the environment map the test fills is read live on each
 * lookup. The root is removed when the harness is destroyed.
 */
#include "tests/subcmd/cmd_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "internal/cli/command.h"
#include "internal/subcmd/verb.h"
#include "internal/zqutils/context.h"

namespace subcmd_test {

namespace {

// Hands each command its own client object while every call lands on the one fake.
class ForwardingClient final : public zqapi::ZorqaAPIClient {
public:
    // Holds a reference only, so the harness's fake must outlive every client handed out.
    explicit ForwardingClient(zqapi::FakeZorqaAPIClient& fake) : m_fake(fake) {}

// Expands to one override per RPC listed in rpc_methods.def, each passing the request unchanged to
// the fake's method of the same name.
#define ZQAPI_RPC(service, method, request_type, reply_type)                                  \
    zqoutput::Result<zqapi::reply_type> method(const zqapi::request_type& request) override { \
        return m_fake.method(request);                                                        \
    }
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC

private:
    zqapi::FakeZorqaAPIClient& m_fake;
};

}  // namespace

nlohmann::ordered_json CmdRun::json() const {
    // Parsing with exceptions off yields a discarded value on bad input; the failure is non-fatal
    // and that value is still returned.
    auto doc = nlohmann::ordered_json::parse(out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << "standard output is not one JSON document:\n" << out;
    return doc;
}

CmdHarness::CmdHarness() {
    std::random_device rd;
    m_host_root = std::filesystem::temp_directory_path() / ("zq-subcmd-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(m_host_root);
    env["ZORQA_HOST_ROOT"] = m_host_root.string();
    // PATH points nowhere so the commands cannot run tools installed on the build machine.
    env["PATH"] = "/nonexistent";  // no mdadm of the build machine
}

CmdHarness::~CmdHarness() {
    std::error_code ec;
    std::filesystem::remove_all(m_host_root, ec);
}

void CmdHarness::Touch(const std::string& path) const { Write(path, ""); }

void CmdHarness::Write(const std::string& path, const std::string& content) const {
    // String concatenation keeps an absolute `path` such as "/sys/..." under the host root;
    // operator/ would replace the root with it.
    std::filesystem::path full = m_host_root.string() + path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << content;
}

CmdRun CmdHarness::Run(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    zqutils::Context ctx;
    ctx.in = &in;
    ctx.out = &out;
    ctx.err = &err;
    // Looks up `env` at call time, so entries set between runs take effect.
    ctx.env = [this](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    // The clock is fixed at 1700000000 (2023-11-14 22:13:20 UTC) so time-dependent output is
    // stable.
    ctx.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1700000000)); };
    ctx.daemon_alive = [](int) { return true; };
    // Each dial is counted, letting tests check whether a command contacted the daemon at all.
    ctx.dial = [this](int) -> zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> {
        ++dials;
        return std::make_unique<ForwardingClient>(fake);
    };

    cli::Command root;
    root.use = "verorize";
    // The global flags write into ctx, and a fresh tree per Run keeps flag values from one command
    // line out of the next.
    root.persistent_flags().add_string(ctx.format, "format", "", "default", "output format <default|json>");
    root.persistent_flags().add_int32(ctx.daemon_port, "daemon-port", "", 39214, "ZORQA Daemon Port");
    root.add_command(subcmd::NewCreateCmd(ctx));
    root.add_command(subcmd::NewListCmd(ctx));
    root.add_command(subcmd::NewDescribeCmd(ctx));
    root.add_command(subcmd::NewDeleteCmd(ctx));
    root.add_command(subcmd::NewEditCmd(ctx));
    root.add_command(subcmd::NewReplaceCmd(ctx));
    root.add_command(subcmd::NewSetCmd(ctx));
    root.add_command(subcmd::NewStartCmd(ctx));
    root.add_command(subcmd::NewStopCmd(ctx));

    cli::IO io{in, out, err};
    cli::ExecuteResult result = cli::Execute(root, args, io);
    return CmdRun{out.str(), err.str(), result.status.code()};
}

}  // namespace subcmd_test
