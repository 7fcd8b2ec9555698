// Who is at the other end of a TCP connection on this machine.
#pragma once

#include <optional>
#include <sys/types.h>

#include "platform/pairing/Transport.hpp"

namespace panelwick {

// The uid owning the TCP socket whose local end is `remote` and whose remote end is `local`:
// the peer of our connection from `local` to `remote`. Looked up in the kernel's socket table
// over NETLINK_SOCK_DIAG (inet_diag), which holds only sockets of our own network namespace, so
// a peer on another machine, or in another namespace, gives none. Quick and never waits on
// anything outside the kernel.
std::optional<uid_t> tcpPeerUser(const IPv4Endpoint& local, const IPv4Endpoint& remote);

}  // namespace panelwick
