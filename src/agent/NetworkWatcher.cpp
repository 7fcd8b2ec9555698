/*
 * Reports an empty network, with no links, routers or trusted networks, and works out the
 * machine's local name. hostName() reads the system name and leaves the rule to the overload that
 * takes a name.
 */
#include "agent/NetworkWatcher.hpp"

#include <climits>
#include <unistd.h>

#include "core/Text.hpp"

namespace panelwick {

// No link is looked at yet: nothing is seen, nothing is trusted.
void NetworkWatcher::start() {}
std::vector<ListenTarget> NetworkWatcher::trustedTargets() const { return {}; }
std::string NetworkWatcher::summary() const { return ""; }
std::vector<std::string> NetworkWatcher::untrustedRouters() const { return {}; }
std::vector<NetworkLink> NetworkWatcher::links() const { return {}; }
std::vector<TrustedNetwork> NetworkWatcher::trusted() const { return {}; }
void NetworkWatcher::trustCurrentNetworks() {}
void NetworkWatcher::forgetAllNetworks() {}

std::string NetworkWatcher::hostName(std::string_view systemName) {
    std::string name = text::toLowerASCII(systemName);
    if (name.empty()) name = "localhost";
    constexpr std::string_view suffix = ".local";
    // "Desk" becomes "desk.local", "desk.local" stays as it is, and an empty name ends as
    // "localhost.local".
    if (!name.ends_with(suffix)) name += suffix;
    return name;
}

std::string NetworkWatcher::hostName() {
    // The last byte is kept out of the call, so even a cut-off name ends in a zero.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) buffer[0] = '\0';
    return hostName(std::string_view(buffer));
}

}  // namespace panelwick
