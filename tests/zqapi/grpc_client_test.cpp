// The client against real sockets: an in-process gRPC daemon stand-in, a listener
// that speaks something else, and one that accepts and never answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include "internal/zqapi/api_utils.h"
#include "internal/zqapi/handshake.h"
#include "zorqaapi_public_service.grpc.pb.h"

namespace zqapi {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Answers Ping by XORing the request seed with m_mask after an optional delay, fails Version with
// NOT_FOUND, and returns a fixed PD list. Other methods keep the generated base behaviour, which
// the tests see as code 12.
class PingService final : public ZorqaAPIPublic::Service {
public:
    PingService(uint32_t mask, milliseconds delay) : m_mask(mask), m_delay(delay) {}

    grpc::Status Ping(grpc::ServerContext*, const PingRequest* request, PingReply* reply) override {
        // Counted before the delay, so a Ping the client abandons at its deadline still shows as
        // received.
        ++m_pings;
        std::this_thread::sleep_for(m_delay);
        reply->set_seed(request->seed() ^ m_mask);
        return grpc::Status::OK;
    }
    grpc::Status Version(grpc::ServerContext*, const VersionRequest*, VersionReply*) override {
        return {grpc::StatusCode::NOT_FOUND, "version record gone"};
    }
    grpc::Status PhysicalDriveListID(grpc::ServerContext*, const PhysicalDriveListIDRequest*,
                                     PhysicalDriveListIDReply* reply) override {
        reply->add_pd_ids(4);
        reply->add_pd_ids(0);
        return grpc::Status::OK;
    }

    int pings() const { return m_pings; }

private:
    uint32_t m_mask;
    milliseconds m_delay;
    // Atomic because handlers run on gRPC server threads while the test thread reads the count.
    std::atomic<int> m_pings{0};
};

// A daemon stand-in on a free 127.0.0.1 port.
class FakeDaemon {
public:
    explicit FakeDaemon(uint32_t mask, milliseconds delay = milliseconds(0)) : m_service(mask, delay) {
        grpc::ServerBuilder builder;
        // Port 0 lets the system pick a free port. gRPC writes the chosen number into m_port once
        // BuildAndStart binds it.
        builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &m_port);
        builder.RegisterService(&m_service);
        m_server = builder.BuildAndStart();
    }
    // Calls still running after 100 ms are cancelled, so a slow Ping does not hold up the test.
    ~FakeDaemon() { m_server->Shutdown(std::chrono::system_clock::now() + milliseconds(100)); }
    int port() const { return m_port; }
    int pings() const { return m_service.pings(); }

private:
    // Declared before m_server, so it is destroyed after the server that dispatches to it.
    PingService m_service;
    int m_port = 0;
    std::unique_ptr<grpc::Server> m_server;
};

// A TCP listener that is no gRPC server: it answers like an HTTP/1 server and
// hangs up, or (silent) accepts and never writes a byte.
class RawListener {
public:
    explicit RawListener(bool silent) : m_silent(silent) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        // Port 0 asks the kernel for a free port, which getsockname then reads back.
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_fd, 16);
        // The thread starts only once the socket listens. The destructor joins it before closing
        // any descriptor, so m_accepted is never touched by two threads at once.
        m_thread = std::thread([this] { serve(); });
    }
    ~RawListener() {
        m_stop = true;
        m_thread.join();
        for (int fd : m_accepted) {
            close(fd);
        }
        close(m_fd);
    }
    int port() const { return m_port; }

private:
    void serve() {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            // The 50 ms poll timeout lets the loop notice m_stop within about that long.
            if (poll(&pfd, 1, 50) <= 0) {
                continue;
            }
            const int fd = accept(m_fd, nullptr, nullptr);
            if (fd < 0) {
                continue;
            }
            if (m_silent) {
                // Accepted connections stay open until the destructor, so the client waits on a
                // peer that never replies.
                m_accepted.push_back(fd);
            } else {
                static constexpr char k_answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                (void)!write(fd, k_answer, sizeof(k_answer) - 1);
                close(fd);
            }
        }
    }

    bool m_silent;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_accepted;
    std::thread m_thread;
};

// A port nothing listens on (bound, read, released).
int closed_port() {
    // No listen is done, so once this socket is closed nothing accepts connections on the port.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The dial (3 s) and the Ping (1 s) bound how long a failed check may take.
constexpr auto k_check_bound = std::chrono::seconds(6);

struct MaskCase {
    const char* name;
    uint32_t daemon_mask;
    bool accepted;
};

class HandshakeTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(HandshakeTest, AcceptsOnlyTheSharedMask) {
    FakeDaemon daemon(GetParam().daemon_mask);
    // Each case starts a daemon with its own mask, and only the mask the client shares is
    // accepted.
    EXPECT_EQ(CheckZorqaServer(daemon.port()), GetParam().accepted);
    EXPECT_EQ(daemon.pings(), 1) << "the answer, not the dial, decides";
}

// A proxy in the user's environment must not stand between the tool and the
// daemon on this host.
TEST(HandshakeProxyTest, ProxyVariablesAreIgnoredForTheLocalDaemon) {
    FakeDaemon daemon(k_ping_mask);
    const char* names[] = {"http_proxy", "https_proxy", "grpc_proxy", "HTTP_PROXY", "HTTPS_PROXY"};
    for (const char* name : names) {
        // The variables point at another local port. If the client followed them, the Ping would
        // miss the daemon and the count would stay zero.
        setenv(name, "http://127.0.0.1:9", 1);
    }
    // The result is kept so the variables are cleared before any expectation runs and cannot leak
    // into later tests.
    bool alive = CheckZorqaServer(daemon.port());
    for (const char* name : names) {
        unsetenv(name);
    }
    EXPECT_TRUE(alive);
    EXPECT_EQ(daemon.pings(), 1);
}

// other_build differs from the shared mask in a single bit, and echo makes the daemon return the
// seed unchanged.
INSTANTIATE_TEST_SUITE_P(Masks, HandshakeTest,
                         ::testing::Values(MaskCase{"shared", k_ping_mask, true},
                                           MaskCase{"other_build", k_ping_mask ^ 0x00010000u, false},
                                           MaskCase{"echo", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandshakeTest, PingAnswerIsChallengeXorMask) {
    EXPECT_EQ(PingAnswer(0), k_ping_mask);
    EXPECT_EQ(PingAnswer(k_ping_mask), 0u);
    // XOR with all ones flips every bit, hence the complement of the mask.
    EXPECT_EQ(PingAnswer(0xFFFFFFFFu), ~k_ping_mask);
}

TEST(HandshakeTest, RejectsListenersThatAreNoDaemon) {
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent listener" : "HTTP/1 listener");
        RawListener listener(silent);
        const auto start = steady_clock::now();
        // One listener answers with bytes that are not HTTP/2 and the other never answers. Both
        // must fail rather than count as alive.
        EXPECT_FALSE(CheckZorqaServer(listener.port()));
        // This bounds the silent case in particular, which can only end through the client's own
        // timeouts.
        EXPECT_LT(steady_clock::now() - start, k_check_bound);
    }
}

TEST(HandshakeTest, RejectsPingSlowerThanItsDeadline) {
    // A 1500 ms delay exceeds the 1 s Ping deadline, so the check fails although the mask matches.
    FakeDaemon daemon(k_ping_mask, milliseconds(1500));
    EXPECT_FALSE(CheckZorqaServer(daemon.port()));

    // Dialling still succeeds against the slow daemon; only the call itself runs out of time.
    auto client = GetAPIClient(daemon.port());
    ASSERT_TRUE(client.has_value());
    const auto reply = (*client)->Ping(PingRequest{});
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code(), 4);  // deadline exceeded
}

TEST(GetAPIClientTest, NothingListeningGivesNoClient) {
    // GetAPIClient dials when created, so nothing listening fails at creation with
    // k_code_unavailable rather than on a first call.
    const int port = closed_port();
    const auto client = GetAPIClient(port);
    ASSERT_FALSE(client.has_value());
    EXPECT_EQ(client.error().code(), zqoutput::k_code_unavailable);
    EXPECT_FALSE(CheckZorqaServer(port));
}

TEST(GrpcClientTest, DaemonStatusPassesThroughUnchanged) {
    FakeDaemon daemon(k_ping_mask);
    auto client = GetAPIClient(daemon.port());
    ASSERT_TRUE(client.has_value());

    const auto version = (*client)->Version(VersionRequest{});
    ASSERT_FALSE(version.has_value());
    // The daemon's NOT_FOUND arrives as code 5 with its message untouched.
    EXPECT_EQ(version.error(), zqoutput::Status(5, "version record gone"));

    // The stand-in has no private service: the call reaches the same connection and
    // comes back unimplemented (12) rather than being dressed up.
    const auto test = (*client)->Test(TestRequest{});
    ASSERT_FALSE(test.has_value());
    EXPECT_EQ(test.error().code(), 12);
}

TEST(GrpcClientTest, IdListsOverARealConnection) {
    FakeDaemon daemon(k_ping_mask);
    // This overload takes a port and builds its own client; the PD IDs come back in the daemon's
    // order.
    EXPECT_EQ(GetExistPDIDs(daemon.port()), (std::vector<std::string>{"4", "0"}));
    // Unimplemented on the stand-in: an empty candidate list, not an error.
    EXPECT_TRUE(GetExistDGIDs(daemon.port()).empty());
}

// Runs in a fresh child process (no gRPC object yet), as a command would.
TEST(GrpcClientDeathTest, GrpcPrintsNothingOnStderrEvenWhenAskedTo) {
    // The threadsafe style re-executes the test binary, so the variables set in the block are in
    // place before any gRPC object exists in that process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits 0 only if the check fails against the closed port. The "^$" pattern demands
    // that nothing at all reached stderr. _Exit skips destructors and exit handlers, so only the
    // check itself can write.
    EXPECT_EXIT(
        {
            setenv("GRPC_VERBOSITY", "DEBUG", 1);
            setenv("GRPC_TRACE", "all", 1);
            const bool alive = CheckZorqaServer(closed_port());
            std::_Exit(alive ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace zqapi
