// The floor for one-command figures: the least a client of our own can do to match
// what verorize does on the wire for a command that makes one daemon call. It dials
// twice, as the tool does (a liveness connection, then the command's connection),
// sends the Ping handshake on the first and one RPC on the second, using the
// generated stubs directly and none of the tool's layers.
//
// Usage: bench_min_client [--port N] [--release-first]
//            ping|test|nvme_drive|physical_drive|event|drive_group|virtual_drive
//        bench_min_client [--port N] create DEV...   (sets up PDs for the benchmarks)
//        bench_min_client none   (exits at once: the start-up cost of a binary that links
//                                 gRPC, protobuf and absl statically)
// --release-first drops the liveness connection before the second dial, the way a
// client does that lets its first channel go out of scope: gRPC then shuts its
// runtime down (threads joined) and starts it again for the second connection.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include "internal/zqapi/handshake.h"
#include "zorqaapi_private_service.grpc.pb.h"
#include "zorqaapi_public_service.grpc.pb.h"

namespace {

// The tool's deadlines, so that both sides wait under the same rules.
constexpr std::chrono::seconds k_dial_deadline{3};
constexpr std::chrono::seconds k_ping_deadline{1};
constexpr std::chrono::seconds k_call_deadline{300};
constexpr int k_default_port = 39214;
constexpr int k_exit_usage = 3;
constexpr int k_exit_unavailable = 14;

void discard_grpc_log(gpr_log_func_args*) {}

std::shared_ptr<grpc::Channel> dial(const std::string& target) {
    auto channel = grpc::CreateChannel(target, grpc::InsecureChannelCredentials());
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + k_dial_deadline)) {
        return nullptr;
    }
    return channel;
}

void set_deadline(grpc::ClientContext& context, std::chrono::seconds deadline) {
    context.set_deadline(std::chrono::system_clock::now() + deadline);
}

int report(const grpc::Status& status, std::string_view method) {
    if (status.ok()) {
        return 0;
    }
    std::fprintf(stderr, "%.*s failed: %d %s\n", static_cast<int>(method.size()), method.data(),
                 static_cast<int>(status.error_code()), status.error_message().c_str());
    return static_cast<int>(status.error_code());
}

bool handshake(const std::shared_ptr<grpc::Channel>& channel) {
    auto stub = zqapi::ZorqaAPIPublic::NewStub(channel);
    std::mt19937 generator(
        static_cast<std::mt19937::result_type>(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    const auto challenge = static_cast<uint32_t>(generator());
    zqapi::PingRequest request;
    request.set_seed(challenge);
    zqapi::PingReply reply;
    grpc::ClientContext context;
    set_deadline(context, k_ping_deadline);
    return stub->Ping(&context, request, &reply).ok() && reply.seed() == zqapi::PingAnswer(challenge);
}

// The second call. Prints a one-line summary on stdout so the reply is used.
int call(const std::shared_ptr<grpc::Channel>& channel, std::string_view rpc, const std::vector<std::string>& devs) {
    auto pub = zqapi::ZorqaAPIPublic::NewStub(channel);
    grpc::ClientContext context;
    set_deadline(context, rpc == "ping" ? k_ping_deadline : k_call_deadline);
    if (rpc == "ping") {
        zqapi::PingRequest request;
        zqapi::PingReply reply;
        const int rc = report(pub->Ping(&context, request, &reply), "Ping");
        std::printf("seed %u\n", reply.seed());
        return rc;
    }
    if (rpc == "test") {
        auto priv = zqapi::ZorqaAPIPrivate::NewStub(channel);
        zqapi::TestRequest request;
        zqapi::TestReply reply;
        const int rc = report(priv->Test(&context, request, &reply), "Test");
        std::printf("total gpu request %d\n", reply.total_gpu_request());
        return rc;
    }
    if (rpc == "nvme_drive") {
        zqapi::NVMeDriveListRequest request;
        zqapi::NVMeDriveListReply reply;
        const int rc = report(pub->NVMeDriveList(&context, request, &reply), "NVMeDriveList");
        std::printf("%d NVMe drives\n", reply.nvme_drives_size());
        return rc;
    }
    if (rpc == "physical_drive") {
        // The request `verorize list physical_drive` sends without filters.
        zqapi::PhysicalDriveListRequest request;
        request.set_dg_id(-1);
        zqapi::PhysicalDriveListReply reply;
        const int rc = report(pub->PhysicalDriveList(&context, request, &reply), "PhysicalDriveList");
        std::printf("%d physical drives\n", reply.physical_drives_size());
        return rc;
    }
    if (rpc == "event") {
        // The request `verorize list event` sends without flags: one calendar year back to now.
        const auto now = std::chrono::system_clock::now();
        const auto year = std::chrono::hours(24 * 365);
        zqapi::EventListRequest request;
        request.set_starttime(static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>((now - year).time_since_epoch()).count()));
        request.set_endtime(
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()));
        zqapi::EventListReply reply;
        const int rc = report(pub->EventList(&context, request, &reply), "EventList");
        std::printf("%d events\n", reply.event_list_size());
        return rc;
    }
    if (rpc == "drive_group") {
        // The request `verorize list drive_group` sends without filters.
        zqapi::DriveGroupListRequest request;
        request.set_all(true);
        zqapi::DriveGroupListReply reply;
        const int rc = report(pub->DriveGroupList(&context, request, &reply), "DriveGroupList");
        std::printf("%d drive groups\n", reply.drive_groups_size());
        return rc;
    }
    if (rpc == "virtual_drive") {
        // The request `verorize list virtual_drive` sends without filters.
        zqapi::VirtualDriveListRequest request;
        request.set_all(true);
        zqapi::VirtualDriveListReply reply;
        const int rc = report(pub->VirtualDriveList(&context, request, &reply), "VirtualDriveList");
        std::printf("%d virtual drives\n", reply.virtual_drives_size());
        return rc;
    }
    if (rpc == "create") {
        zqapi::PhysicalDriveCreateRequest request;
        for (const auto& dev : devs) {
            request.add_nvme_devs(dev);
        }
        zqapi::PhysicalDriveCreateReply reply;
        int rc = report(pub->PhysicalDriveCreate(&context, request, &reply), "PhysicalDriveCreate");
        // Per-drive failures come back inside an OK reply; the benchmark needs every drive.
        int created = 0;
        for (const auto& pd : reply.pds()) {
            if (pd.code() != 0) {
                std::fprintf(stderr, "PhysicalDriveCreate: %s failed: %d %s\n", pd.reqname().c_str(), pd.code(),
                             pd.error_message().c_str());
                rc = rc == 0 ? 1 : rc;
            } else {
                ++created;
            }
        }
        std::printf("%d physical drives created\n", created);
        return rc;
    }
    std::fprintf(stderr, "unknown RPC '%.*s'\n", static_cast<int>(rpc.size()), rpc.data());
    return k_exit_usage;
}

}  // namespace

int main(int argc, char** argv) {
    int port = k_default_port;
    std::string rpc;
    std::vector<std::string> devs;
    bool release_first = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
        } else if (arg == "--release-first") {
            release_first = true;
        } else if (rpc.empty()) {
            rpc = arg;
        } else {
            devs.emplace_back(arg);
        }
    }
    if (rpc == "none") {
        return 0;
    }
    if (rpc.empty() || port < 1 || port > 65535 || (rpc == "create") == devs.empty()) {
        std::fprintf(stderr,
                     "usage: bench_min_client [--port N] [--release-first]\n"
                     "           ping|test|nvme_drive|physical_drive|event|drive_group|virtual_drive\n"
                     "       bench_min_client [--port N] create DEV...\n"
                     "       bench_min_client none\n");
        return k_exit_usage;
    }

    // As the tool does: nothing of gRPC's own on standard error, whatever the environment says.
    setenv("GRPC_VERBOSITY", "NONE", 1);
    gpr_set_log_function(discard_grpc_log);

    const std::string target = "127.0.0.1:" + std::to_string(port);
    auto liveness = dial(target);
    if (!liveness || !handshake(liveness)) {
        std::fprintf(stderr, "daemon on %s is not running\n", target.c_str());
        return k_exit_unavailable;
    }
    if (release_first) {
        liveness.reset();
    }
    auto channel = dial(target);
    if (!channel) {
        std::fprintf(stderr, "connection to %s not ready\n", target.c_str());
        return k_exit_unavailable;
    }
    // Like the tool, leave with both connections open: they end with the process
    // (closing a channel waits on gRPC's threads).
    int rc = call(channel, rpc, devs);
    std::fflush(nullptr);
    std::_Exit(rc);
}
