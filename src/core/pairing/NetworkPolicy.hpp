// Network trust: which interfaces paired devices may reach, the same-subnet test, and
// the readers of the network tools' output. Every function is total: text of an
// unexpected shape gives none, false or an empty list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

// One network interface as one network check saw it.
struct NetworkLink {
    enum class Kind { wifi, ethernet, loopback, other };
    // "wifi", "ethernet", "loopback", "other".
    static std::string_view rawValue(Kind);

    std::string name;                   // the interface name (en0, wlp2s0, ...)
    Kind kind = Kind::other;
    std::optional<std::string> router;  // the default router's hardware address, normal form

    bool operator==(const NetworkLink&) const = default;
};

// One interface to listen on for devices.
struct ListenTarget {
    std::string name;
    std::string address;  // dotted IPv4
    std::string mask;     // dotted IPv4

    bool operator==(const ListenTarget&) const = default;
};

// A hardware address in normal form is six groups of two lower-case hex digits joined
// by ":" (00:1b:2c:03:4e:5f). IPv4 text is four dot-separated decimal numbers 0...255.
namespace NetworkPolicy {

// Names of the Wi-Fi and Ethernet links whose router is in `trustedRouters` (which the
// caller lower-cases), in link order, duplicates kept.
std::vector<std::string> listenOn(const std::vector<NetworkLink>&, const std::set<std::string>& trustedRouters);

// Whether (remote XOR local) AND mask is zero in every octet. False when any text is not
// IPv4 or the mask is 0.0.0.0. Any mask bit pattern is applied as it is.
bool onSameNetwork(std::string_view remote, std::string_view local, std::string_view mask);

// The "gateway: <IPv4>" line of `route -n get -ifscope <interface> default`.
std::optional<std::string> gatewayFromRoute(std::string_view output);
// The first "default <IPv4> <flags> ... <interface>" row of `netstat -rn -f inet`.
std::optional<std::string> gatewayFromNetstat(std::string_view output, std::string_view interface);
// The word after the first "at" of one `arp -n <address>` entry, normalised.
std::optional<std::string> hardwareAddressFromArp(std::string_view entry);
// From the whole `arp -an` table: the first entry "(<address>) at ... on <interface> ".
std::optional<std::string> hardwareAddressFromArpTable(std::string_view table, std::string_view address,
                                                       std::string_view interface);
// The first "IPv4.RouterHardwareAddress=" item of a ";"-separated network signature.
std::optional<std::string> hardwareAddressFromSignature(std::string_view signature);

// Any case, groups of one or two hex digits; none unless exactly six groups.
std::optional<std::string> normalisedHardwareAddress(std::string_view);

// Leading zeros allowed (010 is 10), no blanks.
bool isIPv4(std::string_view);
std::optional<std::array<std::uint8_t, 4>> octets(std::string_view);

}  // namespace NetworkPolicy

}  // namespace panelwick
