#pragma once
// Fault injection for tests: make a named method fail with a status, delay a named
// method, make one named device fail inside a multi-device PD create, make one ID
// fail inside a multi-ID delete, or answer the liveness handshake with another mask.

#include <cstdint>
#include <map>
#include <string>

#include "internal/zqapi/handshake.h"
#include "internal/zqoutput/status.h"

namespace zqdaemon {

struct FaultPlan {
    std::map<std::string, zqoutput::Status> fail_methods;                  // method name -> status
    std::map<std::string, int> delay_ms;                                   // method name -> delay
    std::map<std::string, zqoutput::Status> fail_devices;                  // device text -> status
    std::map<std::string, std::map<uint32_t, zqoutput::Status>> fail_ids;  // method -> ID -> status
    // XORed onto the Ping challenge: any other value than the shared mask makes the
    // daemon look like a peer built with another mask.
    uint32_t ping_mask = zqapi::k_ping_mask;

    // Adds "METHOD=CODE[:MESSAGE]"; CODE is a number (1-16) or a gRPC code name
    // such as UNAVAILABLE. The method must be one of both services' methods.
    zqoutput::Status add_failure(const std::string& spec);
    // Adds "METHOD=MILLISECONDS".
    zqoutput::Status add_delay(const std::string& spec);
    // Adds "DEVICE[=CODE[:MESSAGE]]"; the default is INTERNAL "injected failure".
    zqoutput::Status add_device_failure(const std::string& spec);
    // Adds "METHOD:ID[=CODE[:MESSAGE]]" for PhysicalDriveDelete, DriveGroupDelete or
    // VirtualDriveDelete (ID: a PD, DG or VD ID); the default is INTERNAL "injected
    // failure". CODE may also be 0: a failed entry that carries only its message.
    zqoutput::Status add_id_failure(const std::string& spec);
    // Sets the Ping mask from 1 to 8 hexadecimal digits, with or without "0x".
    zqoutput::Status set_ping_mask(const std::string& hex);
};

// True for the name of a method of ZorqaAPIPublic or ZorqaAPIPrivate.
bool IsKnownMethod(const std::string& name);

// Parses a status code given as a number (1-16) or a name ("NOT_FOUND").
zqoutput::Result<int> ParseStatusCode(const std::string& text);

}  // namespace zqdaemon
