#include "internal/platform/port_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zqplatform {

namespace {

enum class Probe { accepted, refused, unknown };

Probe Connect(int family, const sockaddr* addr, socklen_t len) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return Probe::unknown;
    }
    Probe result = Probe::unknown;
    if (::connect(fd, addr, len) == 0) {
        result = Probe::accepted;
    } else if (errno == ECONNREFUSED) {
        result = Probe::refused;
    } else if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) == 1) {
            int err = 0;
            socklen_t err_len = sizeof(err);
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &err_len);
            result = err == 0 ? Probe::accepted : err == ECONNREFUSED ? Probe::refused : Probe::unknown;
        }
    }
    ::close(fd);
    return result;
}

}  // namespace

bool LoopbackPortTaken(int port) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(static_cast<uint16_t>(port));
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only a refusal proves nothing is there; anything else may be a daemon that is
    // slow, busy or of another build.
    if (Connect(AF_INET, reinterpret_cast<const sockaddr*>(&v4), sizeof(v4)) != Probe::refused) {
        return true;
    }
    // A host without IPv6 cannot reach ::1 at all; only a listener there counts.
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(static_cast<uint16_t>(port));
    v6.sin6_addr = in6addr_loopback;
    return Connect(AF_INET6, reinterpret_cast<const sockaddr*>(&v6), sizeof(v6)) == Probe::accepted;
}

}  // namespace zqplatform
