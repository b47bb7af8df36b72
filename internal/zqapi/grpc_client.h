#pragma once
// The gRPC implementation of ZorqaAPIClient. Only grpc_client.cpp sees the gRPC
// stubs; callers get the interface from GetAPIClient (api_utils.h).

#include <chrono>
#include <memory>
#include <string>

#include "internal/zqapi/client.h"

namespace zqapi {

// Deadlines: the liveness Ping must answer within its own second; all other calls
// of one client share one deadline, counted from the client's creation, as long as
// a drive-group creation may take.
inline constexpr std::chrono::seconds k_ping_deadline{1};
inline constexpr std::chrono::seconds k_call_deadline{300};
// How long a blocking dial waits for the connection to become ready.
inline constexpr std::chrono::seconds k_dial_deadline{3};
// A completion look-up runs while a shell waits on TAB: its dial and its calls each
// get one second, so a daemon that accepts and never answers costs two at most.
inline constexpr std::chrono::seconds k_lookup_dial_deadline{1};
inline constexpr std::chrono::seconds k_lookup_call_deadline{1};

// Dials `target` (for example "127.0.0.1:39214") over plain-text HTTP/2 and waits
// up to `dial_deadline` for the connection; on success returns a client whose calls
// all use that connection and share one deadline of `call_deadline` from now (the
// Ping keeps its own). Fails with code 14 (unavailable) when not ready in time.
zqoutput::Result<std::unique_ptr<ZorqaAPIClient>> DialZorqaAPI(
    const std::string& target, std::chrono::milliseconds dial_deadline = k_dial_deadline,
    std::chrono::milliseconds call_deadline = k_call_deadline);

// Makes gRPC print nothing of its own on standard error. Idempotent; called before
// the first gRPC object of the process is created.
void SilenceGrpcLogging();

}  // namespace zqapi
