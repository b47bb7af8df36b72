#pragma once
// The context every command runs in: output streams, the global flag values,
// the environment, the clock and the way to reach the daemon. The entry builds
// the real one; tests hand in string streams, a fixed clock and a fake client.
// Building a context never opens a connection.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/client.h"
#include "internal/zqoutput/status.h"
#include "pkg/common/paths.h"

namespace zqutils {

using Clock = std::function<std::chrono::system_clock::time_point()>;
using ClientFactory = std::function<zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>>(int port)>;
using DaemonCheck = std::function<bool(int port)>;

struct Context {
    std::istream* in = nullptr;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    bool in_is_terminal = false;
    bool out_is_terminal = false;

    // Global flag values ("--verbosity", "--format", "--daemon-port").
    bool verbosity = false;
    std::string format = "default";  // the configuration key "format"
    int32_t daemon_port = 39214;     // as given on the command line
    int port = 39214;                // the port the root pre-run accepted (liveness check)

    common::EnvLookup env;
    Clock now;
    ClientFactory dial;         // GetAPIClient: a command's calls (300 s)
    ClientFactory dial_lookup;  // GetCompletionClient: completion look-ups (short); `dial` when empty
    DaemonCheck daemon_alive;   // CheckZorqaServer

    // Set while answering a shell's completion request: client() then serves a
    // look-up, which must not keep the shell waiting.
    bool completing = false;

    // A new client on a fresh connection to the port given on the line, or why
    // there is none. Completion requests run no pre-run, so the port is checked
    // here: a port SetPort rejects leaves nothing to dial, and no other port is tried.
    zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> client() const {
        int checked_port = 0;
        if (zqoutput::Status status = zqapi::SetPort(daemon_port, checked_port); !status.ok()) {
            return zqoutput::Fail(status);
        }
        const ClientFactory& factory = completing && dial_lookup ? dial_lookup : dial;
        return factory(checked_port);
    }
};

}  // namespace zqutils
