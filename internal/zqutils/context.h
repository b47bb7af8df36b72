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
    int port = 39214;                // the validated port the client dials

    common::EnvLookup env;
    Clock now;
    ClientFactory dial;        // GetAPIClient
    DaemonCheck daemon_alive;  // CheckZorqaServer

    // A new client on a fresh connection, or the dial failure. Completion requests
    // run no pre-run, so the port typed on the line counts there too.
    zqoutput::Result<std::unique_ptr<zqapi::ZorqaAPIClient>> client() const {
        bool typed_port_valid = daemon_port >= 1 && daemon_port <= 65535;
        return dial(typed_port_valid ? daemon_port : port);
    }
};

}  // namespace zqutils
