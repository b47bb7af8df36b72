#pragma once
// Connection to the local daemon, the liveness handshake, the daemon executable
// path and the ID lists used for argument completion.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/repeated_field.h>

#include "internal/zqapi/client.h"
#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace zqapi {

// The daemon's port when "--daemon-port" is not given.
inline constexpr int k_default_port = 39214;

// Accepts 1..65535 and stores it in `stored_port`; any other value leaves
// `stored_port` unchanged and fails with "port number must be between 0 and 65535".
zqoutput::Status SetPort(int32_t port, int& stored_port);

// Dials a new plain-text connection to 127.0.0.1:`port` (blocking, 3 s) and returns
// a client on it; an error and no client when the daemon is not ready in time.
// Creates no gRPC object before it is called, and silences gRPC's own logging.
zqoutput::Result<std::unique_ptr<ZorqaAPIClient>> GetAPIClient(int port);

// The same for a completion look-up: the dial and the calls each wait at most a
// second (k_lookup_*_deadline), so a shell never hangs on a daemon that does not answer.
zqoutput::Result<std::unique_ptr<ZorqaAPIClient>> GetCompletionClient(int port);

// True when the daemon on `port` answers a random Ping challenge (1 s deadline) with
// the challenge XOR k_ping_mask. A fresh connection per call.
bool CheckZorqaServer(int port);

// The daemon executable: <product dir>/bin/zorqa_server. Not checked for existence.
std::string ZorqaServerBin(const common::EnvLookup& env);

// The IDs of `ids`, in order and with repetitions, that are not the `id` of any
// entry of `failed`.
std::vector<uint32_t> FilterFailedIds(const std::vector<uint32_t>& ids,
                                      const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed);
std::vector<uint32_t> FilterFailedIds(const google::protobuf::RepeatedField<uint32_t>& ids,
                                      const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed);

// Completion candidates, in the daemon's order: existing PD IDs, DG IDs, VD IDs of
// drive group `dg` (as decimal text) and NVMe device paths that can become PDs.
// Each takes the client to ask (nullptr allowed); an empty list when there is no
// client or the call fails. Completion has nowhere to report errors.
std::vector<std::string> GetExistPDIDs(ZorqaAPIClient* client);
std::vector<std::string> GetExistDGIDs(ZorqaAPIClient* client);
std::vector<std::string> GetExistVDIDs(ZorqaAPIClient* client, uint32_t dg);
std::vector<std::string> GetAvailableNVMes(ZorqaAPIClient* client);

// The same, each over a new connection to the daemon on `port`.
std::vector<std::string> GetExistPDIDs(int port);
std::vector<std::string> GetExistDGIDs(int port);
std::vector<std::string> GetExistVDIDs(int port, uint32_t dg);
std::vector<std::string> GetAvailableNVMes(int port);

}  // namespace zqapi
