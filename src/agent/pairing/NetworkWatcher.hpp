// The network links, their routers, and the networks the user trusts: where paired
// devices may connect.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pairing/NetworkPolicy.hpp"
#include "platform/pairing/NetworkSystem.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

class AccessStore;
class WorkQueue;

// A network the user trusts, known by its router's hardware address.
struct TrustedNetwork {
    std::string router;  // hardware address, normal form
    std::string label;
    bool operator==(const TrustedNetwork&) const = default;
};

// networks.json: a pretty-printed array of {"router", "label"} objects.
namespace TrustedNetworks {
std::string encode(const std::vector<TrustedNetwork>&);
// None unless every element has both members as texts.
std::optional<std::vector<TrustedNetwork>> decode(std::string_view);
}  // namespace TrustedNetworks

class NetworkWatcher {
public:
    static constexpr std::chrono::seconds checkInterval{15};
    // While the system gives word of every change a check reads, a tick with no word since
    // the last check reports that check again; one in this many checks anyway.
    static constexpr int quietTicks = 4;

    // Reads the trust list from networks.json; nothing runs until start(). Checks run on
    // `queue` (a shared utility queue) and their results come back on the main thread.
    NetworkWatcher(Scheduler& scheduler, WorkQueue& queue, NetworkSystem& system, AccessStore& store);
    virtual ~NetworkWatcher();
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

    // After each network check (also when nothing changed) and after trusting or forgetting,
    // on the main thread.
    std::function<void()> onChange;

    // Watches the system's word of network changes, checks every 15 s, and checks at once.
    // Once only.
    virtual void start();
    // One per Wi-Fi or Ethernet interface with a trusted router and an IPv4 address.
    virtual std::vector<ListenTarget> trustedTargets() const;
    // The last check's links and notes; continuation lines indented by two spaces.
    virtual std::string summary() const;
    // Routers of the current links not yet trusted, in link order, repeats kept.
    virtual std::vector<std::string> untrustedRouters() const;
    virtual std::vector<NetworkLink> links() const { return links_; }
    virtual std::vector<TrustedNetwork> trusted() const { return trusted_; }
    // Trusts every untrusted router of the current links ("Trusted <date>"), saves and reports.
    virtual void trustCurrentNetworks();
    virtual void forgetAllNetworks();

    // This machine's name on the local network: lower-cased, ending in ".local".
    static std::string hostName();
    // The same rule over a given system host name.
    static std::string hostName(std::string_view systemName);

    // A tool's or table's text for a note: its non-empty lines joined by " / ", at most 400
    // characters; "(nothing)" when empty.
    static std::string shortened(std::string_view text);
    // "Dec 19, 2026": the medium date of the trust label, in local time.


    struct Address {
        std::string address;
        std::string mask;
    };
    // What one check saw: the links, each one's address and mask, and the notes.
    struct Result {
        std::vector<NetworkLink> links;
        std::map<std::string, Address> addresses;
        std::vector<std::string> notes;
    };
    // The check's work, off the main thread, from the system alone.
    static Result check(NetworkSystem& system);

private:
    void trigger();
    void tick();
    void apply(Result result);
    void save();

    Scheduler& scheduler_;
    WorkQueue& queue_;
    NetworkSystem& system_;
    AccessStore& store_;

    std::vector<NetworkLink> links_;
    std::map<std::string, Address> addresses_;
    std::vector<std::string> notes_;
    std::vector<TrustedNetwork> trusted_;

    std::unique_ptr<NetworkSystem::Watch> watch_;
    std::unique_ptr<NetworkSystem::Watch> neighbours_;
    TimerHandle timer_;
    bool started_ = false;
    bool checking_ = false;
    bool checked_ = false;
    // Word came since the last check began.
    bool heard_ = true;
    int quiet_ = 0;
    // Results that come back after the watcher is gone are dropped.
    std::shared_ptr<NetworkWatcher*> self_;
};

}  // namespace panelwick
