/*
 * Checks LoopbackPortTaken against a real socket. A port counts as taken while anything listens on
 * it, even a listener that never accepts, and as free once the listener is closed.
 */
#include "internal/platform/port_probe.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zqplatform {
namespace {

// A listener on an ephemeral loopback port that never accepts nor speaks.
struct SilentListener {
    int fd = -1;
    int port = 0;
    SilentListener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        // Binding port 0 lets the kernel pick a free port, and getsockname reads the choice back.
        // If any step fails, port stays 0, which the test refuses.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 4) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port = ntohs(addr.sin_port);
        }
    }
    ~SilentListener() { close(); }
    // Resetting fd to -1 makes a second close, such as the one from the destructor, do nothing.
    void close() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

TEST(LoopbackPortTaken, AnyListenerCountsOnlyARefusalIsFree) {
    SilentListener listener;
    ASSERT_NE(listener.port, 0);
    EXPECT_TRUE(LoopbackPortTaken(listener.port));
    listener.close();
    EXPECT_FALSE(LoopbackPortTaken(listener.port));
}

}  // namespace
}  // namespace zqplatform
