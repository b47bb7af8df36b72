/*
 * Connects the command line to the daemon on the local machine: dialing with normal or short
 * deadlines, a Ping challenge that proves a live daemon, removal of failed IDs from a request's ID
 * list, and ID lists for shell completion. Each completion list comes in two forms, one asking a
 * given client and one that dials a fresh client by port and drops it after that single call.
 * Every list turns a missing client or a failed call into an empty list, so callers cannot tell an
 * error from nothing to offer.
 */
#include "internal/zqapi/api_utils.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <fmt/format.h>

#include "internal/zqapi/grpc_client.h"
#include "internal/zqapi/handshake.h"

namespace zqapi {
namespace {

// Scans all of `failed` once per ID, so the cost is ids times failed entries; e.g. ids {1,2,2,3}
// with failed {2} gives {1,3}.
template <typename Ids>
std::vector<uint32_t> filter_failed(const Ids& ids, const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed) {
    std::vector<uint32_t> kept;
    for (uint32_t id : ids) {
        const bool has_failed = std::any_of(failed.begin(), failed.end(),
                                            [id](const FailedIDStatus& entry) { return entry.id() == id; });
        if (!has_failed) {
            kept.push_back(id);
        }
    }
    return kept;
}

template <typename Ids>
std::vector<std::string> ids_as_text(const Ids& ids) {
    std::vector<std::string> texts;
    // One text per ID, so the size is known in advance.
    texts.reserve(ids.size());
    for (uint32_t id : ids) {
        texts.push_back(fmt::format("{}", id));
    }
    return texts;
}

// Runs `list` on a fresh client for `port`; empty when the daemon cannot be reached.
template <typename List>
std::vector<std::string> with_port_client(int port, List list) {
    // The client lives only until this function returns, so `list` must not keep the pointer it is
    // given.
    auto client = GetAPIClient(port);
    if (!client) {
        return {};
    }
    return list(client->get());
}

}  // namespace

// The int32 is checked before it is stored in an int; e.g. 0 and 65536 are rejected, while 1 and
// 65535 are stored.
zqoutput::Status SetPort(int32_t port, int& stored_port) {
    if (port < 1 || port > 65535) {
        return zqoutput::Status::Plain("port number must be between 0 and 65535");
    }
    stored_port = port;
    return {};
}

zqoutput::Result<std::unique_ptr<ZorqaAPIClient>> GetAPIClient(int port) {
    // Always the loopback address; only a daemon on this machine can be reached.
    return DialZorqaAPI(fmt::format("127.0.0.1:{}", port), k_dial_deadline);
}

zqoutput::Result<std::unique_ptr<ZorqaAPIClient>> GetCompletionClient(int port) {
    return DialZorqaAPI(fmt::format("127.0.0.1:{}", port), k_lookup_dial_deadline, k_lookup_call_deadline);
}

bool CheckZorqaServer(int port) {
    auto client = GetAPIClient(port);
    if (!client) {
        return false;
    }
    // A clock-derived seed makes each check send a different challenge, so a reply fixed in
    // advance cannot pass.
    const auto seed = static_cast<std::mt19937::result_type>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    std::mt19937 generator(seed);
    const uint32_t challenge = static_cast<uint32_t>(generator());
    PingRequest request;
    request.set_seed(challenge);
    const auto reply = (*client)->Ping(request);
    // False both when the call fails and when the reply's seed is not the expected answer.
    return reply && reply->seed() == PingAnswer(challenge);
}

std::string ZorqaServerBin(const common::EnvLookup& env) { return common::ZorqaServerBinPath(env); }

std::vector<uint32_t> FilterFailedIds(const std::vector<uint32_t>& ids,
                                      const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed) {
    return filter_failed(ids, failed);
}

std::vector<uint32_t> FilterFailedIds(const google::protobuf::RepeatedField<uint32_t>& ids,
                                      const google::protobuf::RepeatedPtrField<FailedIDStatus>& failed) {
    return filter_failed(ids, failed);
}

// Each of the four client forms checks for null first, so a failed dial can pass its null straight
// in.
std::vector<std::string> GetExistPDIDs(ZorqaAPIClient* client) {
    if (client == nullptr) {
        return {};
    }
    const auto reply = client->PhysicalDriveListID(PhysicalDriveListIDRequest{});
    // The daemon's numeric IDs become decimal texts, e.g. 7 becomes "7".
    return reply ? ids_as_text(reply->pd_ids()) : std::vector<std::string>{};
}

std::vector<std::string> GetExistDGIDs(ZorqaAPIClient* client) {
    if (client == nullptr) {
        return {};
    }
    const auto reply = client->DriveGroupListID(DriveGroupListIDRequest{});
    return reply ? ids_as_text(reply->dg_ids()) : std::vector<std::string>{};
}

std::vector<std::string> GetExistVDIDs(ZorqaAPIClient* client, uint32_t dg) {
    if (client == nullptr) {
        return {};
    }
    VirtualDriveListIDRequest request;
    // Only the VDs of drive group `dg` are listed.
    request.set_dg_id(dg);
    const auto reply = client->VirtualDriveListID(request);
    return reply ? ids_as_text(reply->vd_ids()) : std::vector<std::string>{};
}

std::vector<std::string> GetAvailableNVMes(ZorqaAPIClient* client) {
    if (client == nullptr) {
        return {};
    }
    const auto reply = client->NVMeDriveListPath(NVMeDriveListPathRequest{});
    if (!reply) {
        return {};
    }
    // The paths are copied out of the reply into a plain vector.
    return {reply->nvme_paths().begin(), reply->nvme_paths().end()};
}

std::vector<std::string> GetExistPDIDs(int port) {
    // These port forms dial through GetAPIClient with its normal deadline, not through
    // GetCompletionClient.
    return with_port_client(port, [](ZorqaAPIClient* c) { return GetExistPDIDs(c); });
}

std::vector<std::string> GetExistDGIDs(int port) {
    return with_port_client(port, [](ZorqaAPIClient* c) { return GetExistDGIDs(c); });
}

std::vector<std::string> GetExistVDIDs(int port, uint32_t dg) {
    return with_port_client(port, [dg](ZorqaAPIClient* c) { return GetExistVDIDs(c, dg); });
}

std::vector<std::string> GetAvailableNVMes(int port) {
    return with_port_client(port, [](ZorqaAPIClient* c) { return GetAvailableNVMes(c); });
}

}  // namespace zqapi
