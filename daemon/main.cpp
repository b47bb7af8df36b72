// zorqa_server: the stand-in OrvexRAID storage daemon.

#include <fcntl.h>
#include <grpcpp/grpcpp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "daemon/options.h"
#include "daemon/service.h"

namespace {

// One daemon per state directory: a second one would interleave writes.
int LockStateDir(const std::string& dir) {
    // Errors creating the directory are ignored here; they surface as a failed open below.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string path = dir + "/zorqa_server.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -1;
    }
    // LOCK_NB makes an already held lock fail at once instead of waiting. A return of -2 means the
    // directory is in use, and -1 means the lock file could not be opened. The returned descriptor
    // must stay open, since closing it releases the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -2;
    }
    return fd;
}

bool Ipv6LoopbackUsable() {
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = 0;
    // Binding ::1 on port 0 tests whether the host has an IPv6 loopback without taking a real
    // port. The socket is closed straight away.
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // gRPC logs nothing unless asked; keep an operator's explicit choice.
    ::setenv("GRPC_VERBOSITY", "NONE", 0);

    std::vector<std::string> args(argv + 1, argv + argc);
    auto options = zqdaemon::ParseOptions(args, common::ProcessEnv());
    if (!options) {
        std::cerr << "zorqa_server: " << options.error().message() << "\n";
        // Bad options exit with status 2; the runtime failures below exit with 1.
        return 2;
    }
    // The version is checked before help, so when both are asked for, only the version is printed.
    if (options->show_version) {
        std::cout << zqdaemon::VersionText();
        return 0;
    }
    if (options->show_help) {
        std::cout << zqdaemon::HelpText();
        return 0;
    }

    zqdaemon::ServerSettings settings;
    if (options->inventory_path.empty()) {
        settings.inventory = zqdaemon::DemoInventory();
    } else {
        auto inventory = zqdaemon::LoadInventoryFile(options->inventory_path);
        if (!inventory) {
            std::cerr << "zorqa_server: " << inventory.error().message() << "\n";
            return 1;
        }
        settings.inventory = std::move(*inventory);
    }
    // Megabytes here are decimal: a sync rate of 200 gives 2e8 bytes per second.
    settings.model.sync_rate_bytes_per_s = options->sync_rate_mb * 1e6;
    settings.model.version = VERORIZE_VERSION;
    settings.state_dir = options->state_dir;
    settings.host_root = options->host_root;
    settings.faults = options->faults;

    // Signals go to the one thread that waits for them, not to gRPC's threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocking the signals before any other thread exists lets every later thread inherit the
    // mask. Only the waiter's sigwait then receives SIGINT and SIGTERM.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    zqdaemon::SystemClock clock;
    zqdaemon::ZorqaServices services(settings, clock, std::cerr);

    // The port and then the state directory's lock come first: a daemon that cannot
    // have both must leave every file (images, host entries) as the running one set it.
    const std::string port = std::to_string(options->port);
    grpc::ServerBuilder builder;
    // Without this a second daemon would silently share the port.
    builder.AddChannelArgument(GRPC_ARG_ALLOW_REUSEPORT, 0);
    int bound_v4 = 0;
    int bound_v6 = 0;
    builder.AddListeningPort("127.0.0.1:" + port, grpc::InsecureServerCredentials(), &bound_v4);
    bool v6 = Ipv6LoopbackUsable();
    if (v6) {
        builder.AddListeningPort("[::1]:" + port, grpc::InsecureServerCredentials(), &bound_v6);
    }
    builder.RegisterService(services.public_service());
    builder.RegisterService(services.private_service());
    std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
    // gRPC leaves a selected port at 0 when its address could not be bound, so each requested
    // listener is checked, not just whether the server started.
    if (!server || bound_v4 == 0 || (v6 && bound_v6 == 0)) {
        std::cerr << "zorqa_server: cannot listen on port " << port
                  << " of the loopback addresses (is another daemon running?)\n";
        if (server) {
            server->Shutdown();
        }
        return 1;
    }

    int lock_fd = LockStateDir(settings.state_dir);
    if (lock_fd < 0) {
        std::cerr << "zorqa_server: "
                  << (lock_fd == -2 ? "another zorqa_server uses the state directory "
                                    : "cannot lock the state directory ")
                  << settings.state_dir << "\n";
        server->Shutdown();
        return 1;
    }
    // State is loaded only once the lock is held; on failure the lock descriptor is closed as
    // well.
    if (auto s = services.load(); !s.ok()) {
        std::cerr << "zorqa_server: " << s.message() << "\n";
        server->Shutdown();
        ::close(lock_fd);
        return 1;
    }
    services.seed_events(options->seed_events);
    // A failed start announcement is only reported, and the daemon keeps running.
    if (auto s = services.announce_start(); !s.ok()) {
        std::cerr << "zorqa_server: " << s.message() << "\n";
    }
    std::cout << "zorqa_server listening on 127.0.0.1:" << port << std::endl;

    std::mutex mu;
    std::condition_variable cv;
    bool stopping = false;
    // Calls tick every 100 ms. The mutex is released during tick, so the main thread can set
    // stopping without waiting for a tick to finish.
    std::thread ticker([&] {
        std::unique_lock<std::mutex> lock(mu);
        while (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping; })) {
            lock.unlock();
            services.tick();
            lock.lock();
        }
    });
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        // Gives in-flight calls up to two seconds before they are cancelled. Shutdown is what
        // makes server->Wait return in the main thread.
        server->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
    });

    server->Wait();
    {
        std::lock_guard<std::mutex> lock(mu);
        stopping = true;
    }
    cv.notify_all();
    // The ticker is joined before services.shutdown, so no tick runs during or after shutdown.
    // Closing lock_fd last releases the state directory.
    ticker.join();
    waiter.join();
    services.shutdown();
    ::close(lock_fd);
    return 0;
}
