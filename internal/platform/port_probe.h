#pragma once
// Whether anything holds a local TCP port, whatever it speaks.

namespace zqplatform {

// True unless a connection to 127.0.0.1:`port` is refused: a listener that never
// answers a handshake, or a connection attempt that cannot complete within a
// second, counts as taken. Also true when ::1:`port` accepts a connection.
bool LoopbackPortTaken(int port);

}  // namespace zqplatform
