// The network links, their routers, and the networks the user trusts.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/NetworkPolicy.hpp"

namespace panelwick {

// A network the user trusts, known by its router's hardware address.
struct TrustedNetwork {
    std::string router;  // hardware address, normal form
    std::string label;
    bool operator==(const TrustedNetwork&) const = default;
};

class NetworkWatcher {
public:
    // Nothing runs until start().
    NetworkWatcher() = default;
    virtual ~NetworkWatcher() = default;
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

    // After each network check, on the main thread.
    std::function<void()> onChange;

    // Watches the links, checks every 15 s and at once.
    virtual void start();
    // One per Wi-Fi or Ethernet interface with a trusted router and an IPv4 address.
    virtual std::vector<ListenTarget> trustedTargets() const;
    // The last check's links and notes; continuation lines indented by two spaces.
    virtual std::string summary() const;
    virtual std::vector<std::string> untrustedRouters() const;
    virtual std::vector<NetworkLink> links() const;
    virtual std::vector<TrustedNetwork> trusted() const;
    virtual void trustCurrentNetworks();
    virtual void forgetAllNetworks();

    // This machine's name on the local network: lower-cased, ending in ".local".
    static std::string hostName();
    // The same rule over a given system host name.
    static std::string hostName(std::string_view systemName);
};

}  // namespace panelwick
