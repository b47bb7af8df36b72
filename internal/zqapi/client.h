#pragma once
// The daemon behind one interface: one method per RPC of ZorqaAPIPublic and
// ZorqaAPIPrivate. No gRPC header here, only the generated message headers.

#include "internal/zqoutput/status.h"
#include "zorqaapi_private.pb.h"
#include "zorqaapi_public.pb.h"

namespace zqapi {

// One method per daemon RPC, named like the RPC. Each returns the reply, or the
// daemon's status (gRPC code and message, unchanged) when the call failed.
// Implementations: ZorqaAPIClientImpl (gRPC, see GetAPIClient) and the test fake.
class ZorqaAPIClient {
public:
    virtual ~ZorqaAPIClient() = default;

#define ZQAPI_RPC(service, method, request_type, reply_type) \
    virtual zqoutput::Result<reply_type> method(const request_type& request) = 0;
#include "internal/zqapi/rpc_methods.def"
#undef ZQAPI_RPC
};

}  // namespace zqapi
