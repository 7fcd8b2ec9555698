// Who owns the other end of a loopback TCP connection, read from the kernel's socket tables
// (/proc/net/tcp, and /proc/net/tcp6 where IPv4 shows as mapped addresses). Any local
// process, of any user, can listen on a loopback port before the app meant to.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace panelwick::ListenerOwner {

// The user id owning the socket at 127.0.0.1:`localPort` whose peer is 127.0.0.1:`remotePort`
// (the server's side of our connection); none when no row of `table` names it. Rows that do
// not read are skipped.
std::optional<std::uint32_t> find(std::string_view table, std::uint16_t localPort, std::uint16_t remotePort);

}  // namespace panelwick::ListenerOwner
