#pragma once
// The liveness handshake shared by the tool and the daemon: the client sends a
// random challenge in PingRequest.seed, a genuine daemon answers with the challenge
// XOR this mask.

#include <cstdint>

namespace zqapi {

// Build constant of both programs; changing it makes every older peer "not running".
inline constexpr uint32_t k_ping_mask = 0x7A6F7271;

// The answer a genuine daemon gives to `challenge`.
constexpr uint32_t PingAnswer(uint32_t challenge) { return challenge ^ k_ping_mask; }

}  // namespace zqapi
