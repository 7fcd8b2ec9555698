/*
 * Asks the kernel, through a netlink socket, which user owns the far end of a TCP connection on
 * this machine. The request names one connection by its two addresses and ports, and the first
 * reply of the expected type settles the result. Whatever goes wrong, from an address that does
 * not parse to an error reply or a timeout, ends in an empty optional, so a caller cannot tell the
 * causes apart.
 */
#include "platform/linux/pairing/PeerUser.hpp"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace panelwick {

std::optional<uid_t> tcpPeerUser(const IPv4Endpoint& local, const IPv4Endpoint& remote) {
    in_addr localAddress{}, remoteAddress{};
    if (::inet_pton(AF_INET, local.address.c_str(), &localAddress) != 1 ||
        ::inet_pton(AF_INET, remote.address.c_str(), &remoteAddress) != 1)
        return std::nullopt;

    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The kernel answers an exact lookup at once; the bound only guards against the unexpected.
    timeval limit{.tv_sec = 1, .tv_usec = 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP this asks for one exact socket instead of a listing.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The peer's socket: its source is our remote end, its destination our local end.
    message.request.id.idiag_sport = htons(remote.port);
    message.request.id.idiag_dport = htons(local.port);
    // inet_pton already stored the addresses in network byte order, so unlike the ports they are
    // copied as they are.
    message.request.id.idiag_src[0] = remoteAddress.s_addr;
    message.request.id.idiag_dst[0] = localAddress.s_addr;
    // Both halves say that no particular socket cookie is expected; other values would have to
    // match the socket's own.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do sent = ::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof message)) return std::nullopt;

    // The bytes are read in place as nlmsghdr, so the array needs that type's alignment.
    alignas(nlmsghdr) std::array<char, 8192> buffer;
    ssize_t received;
    do received = ::recv(fd, buffer.data(), buffer.size(), 0);
    while (received < 0 && errno == EINTR);
    if (received <= 0) return std::nullopt;

    auto size = static_cast<unsigned int>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, size);
         header = NLMSG_NEXT(header, size)) {
        // A lookup that finds no socket is answered with NLMSG_ERROR, so this is the ordinary
        // result for a peer elsewhere.
        if (header->nlmsg_type == NLMSG_ERROR || header->nlmsg_type == NLMSG_DONE) return std::nullopt;
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        // NLMSG_OK only vouches for the length the header states; this makes sure a whole
        // inet_diag_msg fits in it.
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
        const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // The kernel found it by these four values; a mismatch would be someone else's socket.
        if (answer->id.idiag_sport != htons(remote.port) || answer->id.idiag_dport != htons(local.port) ||
            answer->id.idiag_src[0] != remoteAddress.s_addr || answer->id.idiag_dst[0] != localAddress.s_addr)
            return std::nullopt;
        return static_cast<uid_t>(answer->idiag_uid);
    }
    return std::nullopt;
}

}  // namespace panelwick
