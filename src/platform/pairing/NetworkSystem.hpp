// What the network watcher asks of the system: the Wi-Fi and Ethernet interfaces, their
// IPv4 addresses, the routing and neighbour tables, and word of network changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/pairing/NetworkPolicy.hpp"

namespace asio {
class io_context;
}

namespace panelwick {

class NetworkSystem {
public:
    struct Interface {
        std::string name;
        NetworkLink::Kind kind = NetworkLink::Kind::other;  // wifi or ethernet
        bool operator==(const Interface&) const = default;
    };
    struct Address {
        std::string interface;
        std::string address;  // dotted IPv4
        std::string mask;     // dotted IPv4
        bool operator==(const Address&) const = default;
    };
    // Word of changes lasts as long as this handle.
    struct Watch {
        virtual ~Watch() = default;
        // For a watch that is asked rather than calling back: whether any word came since the
        // last ask (a lost message counts as word).
        virtual bool heard() { return false; }
    };

    virtual ~NetworkSystem() = default;

    // The Wi-Fi and Ethernet interfaces in the system's order; bridges, virtual pairs,
    // tunnels and loopback are neither. Reads files: call from a worker queue.
    virtual std::vector<Interface> hardwareInterfaces() = 0;
    // Every IPv4 address that has a mask, in the system's order; none when the list
    // cannot be read. Call from a worker queue.
    virtual std::optional<std::vector<Address>> addresses() = 0;
    // The kernel's IPv4 routing table and neighbour (ARP) table as text, in the form of
    // /proc/net/route and /proc/net/arp; none when unreadable. Call from a worker queue.
    virtual std::optional<std::string> routeTable() = 0;
    virtual std::optional<std::string> neighbourTable() = 0;
    // Calls `changed` on the main thread whenever links, addresses or routes change, until
    // the handle goes; none when the system gives no such word (then only the timer checks).
    virtual std::unique_ptr<Watch> watch(std::function<void()> changed) = 0;
    // Word of the neighbour (ARP) table, kept until its `heard()` is asked, so that the
    // frequent neighbour states never wake the agent; none when the system gives no such word.
    virtual std::unique_ptr<Watch> watchNeighbours() { return nullptr; }
};

// /sys/class/net, getifaddrs, /proc/net and an rtnetlink socket on `context` (run by the
// main thread). The roots stand for "/sys" and "/proc" in tests.
std::unique_ptr<NetworkSystem> makeLinuxNetworkSystem(asio::io_context& context, std::string sysRoot = "/sys",
                                                      std::string procRoot = "/proc");

}  // namespace panelwick
