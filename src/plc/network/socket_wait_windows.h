// One Winsock socket's wait, for the port probe and the HTTPS connection.
#pragma once

#include <winsock2.h>

namespace quelbar::net {

// Waits up to timeoutMs until the socket can be written (`write`; a
// non-blocking connect has an outcome) or read. Windows reports a failed
// connect in the exception set, not as writable, so that set counts too.
// select's result: 1 when ready, 0 when the time ran out, SOCKET_ERROR.
int WaitForSocket(SOCKET socket, bool write, int timeoutMs);

}  // namespace quelbar::net
