#include "internal/zqapi/grpc_client.h"

#include <cstdlib>
#include <mutex>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <grpcpp/grpcpp.h>

#include "zorqaapi_private_service.grpc.pb.h"
#include "zorqaapi_public_service.grpc.pb.h"

namespace zqapi {
namespace {

void discard_grpc_log(gpr_log_func_args*) {}

// Forwards each method to the stub of its service, both stubs on one connection.
// A command's calls share one deadline that starts when its client is made (the
// command's call context); the liveness Ping has its own short one.
class ZorqaAPIClientImpl final : public ZorqaAPIClient {
public:
    ZorqaAPIClientImpl(const std::shared_ptr<grpc::Channel>& channel, std::chrono::milliseconds call_deadline)
        : m_channel(channel),
          m_public_service(ZorqaAPIPublic::NewStub(channel)),
          m_private_service(ZorqaAPIPrivate::NewStub(channel)),
          m_command_deadline(std::chrono::system_clock::now() + call_deadline) {}

    ~ZorqaAPIClientImpl() override { KeepOpenUntilExit(std::move(m_channel)); }

    std::chrono::system_clock::time_point deadline_for(std::string_view method) const {
        return method == "Ping" ? std::chrono::system_clock::now() + k_ping_deadline : m_command_deadline;
    }

#define ZQAPI_RPC(service, method, request_type, reply_type)                                  \
    zqoutput::Result<reply_type> method(const request_type& request) override {               \
        grpc::ClientContext context;                                                           \
        context.set_deadline(deadline_for(#method));                                           \
        reply_type reply;                                                                      \
        const grpc::Status status = m_##service->method(&context, request, &reply);            \
        if (!status.ok()) {                                                                    \
            return zqoutput::Fail({static_cast<int>(status.error_code()), status.error_message()}); \
        }                                                                                      \
        return reply;                                                                          \
    }
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC

private:
    // Connections are not closed explicitly; they end with the process. Closing one
    // waits on gRPC's own threads for milliseconds, more than a command's work.
    static void KeepOpenUntilExit(std::shared_ptr<grpc::Channel> channel) {
        static std::mutex mutex;
        static auto* open_channels = new std::vector<std::shared_ptr<grpc::Channel>>();  // never freed
        std::lock_guard<std::mutex> lock(mutex);
        open_channels->push_back(std::move(channel));
    }

    std::shared_ptr<grpc::Channel> m_channel;
    std::unique_ptr<ZorqaAPIPublic::Stub> m_public_service;
    std::unique_ptr<ZorqaAPIPrivate::Stub> m_private_service;
    std::chrono::system_clock::time_point m_command_deadline;
};

}  // namespace

void SilenceGrpcLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        // GRPC_VERBOSITY from the user's environment would flood standard error,
        // which must carry only result lines. The variable is read when gRPC first
        // initialises; the log hook covers anything logged before or after.
        setenv("GRPC_VERBOSITY", "NONE", 1);
        gpr_set_log_function(discard_grpc_log);
    });
}

zqoutput::Result<std::unique_ptr<ZorqaAPIClient>> DialZorqaAPI(const std::string& target,
                                                               std::chrono::milliseconds dial_deadline,
                                                               std::chrono::milliseconds call_deadline) {
    SilenceGrpcLogging();
    // A command dials twice (liveness check, then its own calls); holding one
    // reference to the runtime keeps gRPC from shutting down and starting again
    // in between. The process end releases it.
    static std::once_flag runtime_once;
    std::call_once(runtime_once, [] { grpc_init(); });
    // The daemon is on this host: a proxy from the user's environment must not
    // stand between (gRPC honours http_proxy even for 127.0.0.1).
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
    std::shared_ptr<grpc::Channel> channel =
        grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), arguments);
    if (!channel->WaitForConnected(std::chrono::system_clock::now() + dial_deadline)) {
        return zqoutput::Fail({zqoutput::k_code_unavailable,
                               fmt::format("connection to {} not ready within {} ms", target, dial_deadline.count())});
    }
    return std::make_unique<ZorqaAPIClientImpl>(channel, call_deadline);
}

}  // namespace zqapi
