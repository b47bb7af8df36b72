#pragma once
// The daemon's gRPC services over the model: one lock over the model, fault
// injection, persistence after every change. gRPC headers stay in service.cpp.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "daemon/clock.h"
#include "daemon/faults.h"
#include "daemon/inventory.h"
#include "daemon/model.h"
#include "internal/zqoutput/status.h"

namespace grpc {
class Service;
}

namespace zqdaemon {

struct ServerSettings {
    std::vector<Drive> inventory;
    ModelOptions model;
    std::string state_dir;
    std::string host_root;
    FaultPlan faults;
};

// Both services over one model. Problems the daemon cannot hand to a caller (a
// failed background save) are written to `log`.
class ZorqaServices {
public:
    ZorqaServices(ServerSettings settings, const Clock& clock, std::ostream& log);
    ~ZorqaServices();
    ZorqaServices(const ZorqaServices&) = delete;
    ZorqaServices& operator=(const ZorqaServices&) = delete;

    // Loads the stored state, then creates the drive images and host entries. An
    // undecodable state file is an error, and then nothing on disk has changed. Until
    // it succeeds every call answers UNAVAILABLE.
    zqoutput::Status load();
    // Adds `count` synthetic events (see Model::seed_events); saved with the start.
    void seed_events(size_t count);
    // Records the start and saves; call once the daemon is reachable.
    zqoutput::Status announce_start();
    // Moves background work on and saves what changed; called a few times a second.
    void tick();
    // Records the stop and saves.
    void shutdown();

    grpc::Service* public_service();
    grpc::Service* private_service();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zqdaemon
