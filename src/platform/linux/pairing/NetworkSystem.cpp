/*
 * Answers questions about the machine's network from sysfs, procfs and getifaddrs(), and reports
 * changes through netlink sockets. Queries read the current state on each call and keep nothing.
 * listen() opens and binds one socket per watch and hands it to a NetlinkWatch, which either waits
 * on the io_context and calls back after draining, or sits idle until heard() is called. The
 * kernel's messages are not parsed, so whoever is told of a change has to query again. The
 * io_context must outlive the system and its watches.
 */
#include "platform/pairing/NetworkSystem.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

// stat() follows links, so a link whose target is gone counts as missing.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// sysfs values end in a newline, which stol() ignores: a 3 and a newline give 3. Text that doesn't
// begin with a number gives no value.
std::optional<long> number(const std::string& path) {
    auto text = files::read(path);
    if (!text) return std::nullopt;
    try {
        return std::stol(*text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Reads the address as IPv4 whatever its family, so addresses() filters for AF_INET first.
std::string dotted(const sockaddr* address) {
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    if (!::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return {};
    return text;
}

// Reads what the kernel says and asks for nothing: a change of any kind is reported once
// per burst of messages. Without `changed` nothing waits on the socket; `heard()` drains it.
class NetlinkWatch final : public NetworkSystem::Watch {
public:
    NetlinkWatch(asio::io_context& context, int fd, std::function<void()> changed)
        : alive_(std::make_shared<bool>(true)), descriptor_(context, fd), changed_(std::move(changed)) {
        if (changed_) wait();
    }
    ~NetlinkWatch() override {
        *alive_ = false;
        asio::error_code ignored;
        descriptor_.cancel(ignored);
        descriptor_.close(ignored);
    }
    bool heard() override { return drain(); }

private:
    // async_wait() fires once, so each report has to start the next wait.
    void wait() {
        descriptor_.async_wait(asio::posix::stream_descriptor::wait_read,
                               [this, alive = alive_](const asio::error_code& error) {
                                   // The handler can run after the watch is gone, so it looks at
                                   // its own copy of the flag before it touches a member.
                                   if (!*alive || error) return;
                                   // Drained before the callback, so a message that comes during
                                   // it stays queued and brings another report.
                                   drain();
                                   changed_();
                                   // The callback may have destroyed the watch.
                                   if (*alive) wait();
                               });
    }
    // Everything queued, so that one burst gives one report. An overflow (ENOBUFS) lost
    // messages, which only ever meant "something changed".
    bool drain() {
        // Only the arrival counts, so a message longer than the buffer may be cut.
        char buffer[16384];
        bool any = false;
        for (;;) {
            // With MSG_DONTWAIT an empty queue gives EAGAIN, which ends the loop.
            const ssize_t n = ::recv(descriptor_.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0 || (n < 0 && errno == ENOBUFS)) any = true;
            if (n > 0 || (n < 0 && (errno == EINTR || errno == ENOBUFS))) continue;
            return any;
        }
    }

    std::shared_ptr<bool> alive_;
    asio::posix::stream_descriptor descriptor_;
    std::function<void()> changed_;
};

class LinuxNetworkSystem final : public NetworkSystem {
public:
    // With "/sys" as root the interfaces are read from "/sys/class/net".
    LinuxNetworkSystem(asio::io_context& context, std::string sysRoot, std::string procRoot)
        : context_(context), net_(std::move(sysRoot) + "/class/net"), proc_(std::move(procRoot)) {}

    std::vector<Interface> hardwareInterfaces() override {
        struct Found {
            long index;
            Interface interface;
        };
        std::vector<Found> found;
        DIR* dir = ::opendir(net_.c_str());
        if (!dir) return {};
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            auto kind = kindOf(net_ + "/" + name);
            if (!kind) continue;
            // An index that cannot be read becomes 0, which sorts first.
            found.push_back({number(net_ + "/" + name + "/ifindex").value_or(0), {name, *kind}});
        }
        ::closedir(dir);
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
            return a.index != b.index ? a.index < b.index : a.interface.name < b.interface.name;
        });
        std::vector<Interface> out;
        for (auto& f : found) out.push_back(std::move(f.interface));
        return out;
    }

    // No value means that the query failed; an empty list, that there is no IPv4 address. An
    // interface with two addresses comes twice.
    std::optional<std::vector<Address>> addresses() override {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) return std::nullopt;
        std::vector<Address> out;
        for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
            if (!entry->ifa_name || !entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
                continue;
            Address address{entry->ifa_name, dotted(entry->ifa_addr), dotted(entry->ifa_netmask)};
            if (!address.address.empty() && !address.mask.empty()) out.push_back(std::move(address));
        }
        ::freeifaddrs(list);
        return out;
    }

    std::optional<std::string> routeTable() override { return files::read(proc_ + "/net/route"); }
    std::optional<std::string> neighbourTable() override { return files::read(proc_ + "/net/arp"); }

    // Null when the socket cannot be opened or bound. The callback runs on the thread that runs
    // the io_context.
    std::unique_ptr<Watch> watch(std::function<void()> changed) override {
        return listen(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE, std::move(changed));
    }

    // A socket of its own that nothing waits on: the frequent neighbour states wake no one.
    std::unique_ptr<Watch> watchNeighbours() override { return listen(RTMGRP_NEIGH, nullptr); }

private:
    std::unique_ptr<Watch> listen(std::uint32_t groups, std::function<void()> changed) {
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd < 0) return nullptr;
        // nl_pid stays 0, so the kernel assigns an id and several watches can exist side by side.
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = groups;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<NetlinkWatch>(context_, fd, std::move(changed));
    }

    // Wi-Fi when the interface has wireless extensions or an 802.11 PHY; Ethernet when it
    // has the Ethernet hardware type and sits on a device of its own (bridges, bonds, virtual
    // pairs and the like have none).
    static std::optional<NetworkLink::Kind> kindOf(const std::string& folder) {
        // Asked first, because Wi-Fi interfaces also report the Ethernet type and would pass for
        // Ethernet below.
        if (exists(folder + "/wireless") || exists(folder + "/phy80211")) return NetworkLink::Kind::wifi;
        // An unreadable type is no value, which differs from ARPHRD_ETHER, so the interface is
        // left out.
        if (number(folder + "/type") != ARPHRD_ETHER || !exists(folder + "/device")) return std::nullopt;
        if (exists(folder + "/bridge") || exists(folder + "/bonding")) return std::nullopt;
        return NetworkLink::Kind::ethernet;
    }

    asio::io_context& context_;
    std::string net_;
    std::string proc_;
};

}  // namespace

std::unique_ptr<NetworkSystem> makeLinuxNetworkSystem(asio::io_context& context, std::string sysRoot,
                                                      std::string procRoot) {
    return std::make_unique<LinuxNetworkSystem>(context, std::move(sysRoot), std::move(procRoot));
}

}  // namespace panelwick
