// DNS-SD on the local network, as the key lights need it: browse one service type in the
// default domain and resolve what is found to an IPv4 address and port.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

class Scheduler;

class ServiceDiscovery {
public:
    // One announcement: a service name may be seen once per interface.
    struct Service {
        std::string name;
        std::string type;
        std::string domain;
        int interfaceIndex = 0;
        bool operator==(const Service&) const = default;
    };
    struct Endpoint {
        std::string host;  // dotted IPv4, no scope suffix
        int port = 0;
        bool operator==(const Endpoint&) const = default;
    };
    struct Handlers {
        // The complete current set of announcements, on the main thread, after each change.
        std::function<void(std::vector<Service>)> results{};
        // On the main thread, at most once, when browsing cannot go on: why, in a few words
        // ("the Avahi daemon (avahi-daemon) is not running").
        std::function<void(std::string)> failed{};
    };
    // Browsing lasts as long as this handle; once it is gone no callback of it runs.
    class Browser {
    public:
        virtual ~Browser() = default;
        // Resolves an announcement to IPv4; `done` runs once on the main thread, with none when
        // it cannot be resolved. Never blocks.
        virtual void resolve(const Service& service, std::function<void(std::optional<Endpoint>)> done) = 0;
    };

    virtual ~ServiceDiscovery() = default;
    // Starts browsing `type` ("_elg._tcp") in the default domain, IPv4 only. Never blocks.
    virtual std::unique_ptr<Browser> browse(std::string_view type, Handlers handlers) = 0;
};

// The Avahi client library over the system's avahi-daemon (found on the system bus), on a
// thread of its own; results go to the main thread through `main`.
std::unique_ptr<ServiceDiscovery> makeLinuxServiceDiscovery(Scheduler& main);

}  // namespace panelwick
