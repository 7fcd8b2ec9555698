/*
 * Finds which network interfaces have a usable address and which router each one reaches, and
 * works out from the trusted routers where to listen. Watch events and the timer lead to
 * trigger(), which runs check() on the work queue; apply() then replaces links, addresses and
 * notes together and calls onChange. check() is given the network system alone and touches no
 * field of the watcher. checking_ keeps it to one check at a time, while heard_ and quiet_ let a
 * tick pass without one. The trusted list is read at construction and saved after each change.
 */
#include "agent/pairing/NetworkWatcher.hpp"

#include <ctime>
#include <set>

#include "agent/pairing/AccessStore.hpp"
#include "agent/runtime/MediumDate.hpp"
#include "core/base/Json.hpp"
#include "core/pairing/ProcNet.hpp"
#include "core/base/Text.hpp"
#include "platform/common/Host.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

namespace {

constexpr std::string_view networksFile = "networks.json";

// Blank lines are dropped, so "a\r\n\nb" gives "a" and "b". Besides the ASCII breaks it knows the
// UTF-8 forms of U+0085, U+2028 and U+2029. The results are views into the text, which must
// outlive them.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    auto cut = [&](std::size_t end, std::size_t width) {
        if (end > start) lines.push_back(text.substr(start, end - start));
        i = end + width;
        start = i;
    };
    while (i < text.size()) {
        // Plain char may be signed, and then a byte such as 0xC2 would be negative and match none
        // of the tests below.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') cut(i, 2);
        else if (c == '\n' || c == '\r' || c == '\v' || c == '\f') cut(i, 1);
        else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) cut(i, 2);
        else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            cut(i, 3);
        else ++i;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The rows of a /proc/net table whose first field is `first`.
std::string rowsFor(std::string_view table, std::string_view first) {
    std::string out;
    for (std::string_view line : splitLines(table)) {
        const std::size_t end = line.find_first_of(" \t");
        // Without a blank in the line, end is npos and the whole line is compared.
        if (line.substr(0, end) != first) continue;
        out.append(line);
        out.push_back('\n');
    }
    return out;
}

bool isSelfAssigned(std::string_view address) { return address.starts_with("169.254."); }

// Hardware addresses may be written in either case; a stored "AA:BB:CC:00:11:22" is found here as
// "aa:bb:cc:00:11:22". Duplicates fall together in the set.
std::set<std::string> lowerCased(const std::vector<TrustedNetwork>& trusted) {
    std::set<std::string> routers;
    for (const auto& t : trusted) routers.insert(text::toLowerASCII(t.router));
    return routers;
}

}  // namespace

namespace TrustedNetworks {

std::string encode(const std::vector<TrustedNetwork>& networks) {
    if (networks.empty()) return "[]\n";
    std::string out = "[\n";
    for (std::size_t i = 0; i < networks.size(); ++i) {
        out += "  {\n    \"router\": ";
        json::writeTo(out, networks[i].router);
        out += ",\n    \"label\": ";
        json::writeTo(out, networks[i].label);
        // The comma follows all but the last entry: of two networks, index 0 closes with "}," and
        // index 1 with "}".
        out += i + 1 < networks.size() ? "\n  },\n" : "\n  }\n";
    }
    out += "]\n";
    return out;
}

// All or nothing: one element without both texts refuses the whole list. No value means
// unreadable, which differs from a valid empty list.
std::optional<std::vector<TrustedNetwork>> decode(std::string_view bytes) {
    auto document = json::parse(bytes);
    if (!document || !document->is_array()) return std::nullopt;
    std::vector<TrustedNetwork> networks;
    for (const auto& element : *document) {
        if (!element.is_object()) return std::nullopt;
        auto router = json::string(element, "router");
        auto label = json::string(element, "label");
        if (!router || !label) return std::nullopt;
        networks.push_back({std::move(*router), std::move(*label)});
    }
    return networks;
}

}  // namespace TrustedNetworks

NetworkWatcher::NetworkWatcher(Scheduler& scheduler, WorkQueue& queue, NetworkSystem& system, AccessStore& store)
    : scheduler_(scheduler), queue_(queue), system_(system), store_(store), self_(std::make_shared<NetworkWatcher*>(this)) {
    // When the file is missing or refused, the trusted list simply starts empty.
    if (auto bytes = store_.read(networksFile))
        if (auto networks = TrustedNetworks::decode(*bytes)) trusted_ = std::move(*networks);
}

// Queue results, watch events and timer calls hold the slot weakly and test it for null, so those
// that come later do nothing.
NetworkWatcher::~NetworkWatcher() { *self_ = nullptr; }

void NetworkWatcher::start() {
    if (started_) return;
    started_ = true;
    std::weak_ptr<NetworkWatcher*> weak = self_;
    watch_ = system_.watch([weak] {
        if (auto self = weak.lock(); self && *self) {
            (*self)->heard_ = true;
            (*self)->trigger();
        }
    });
    // The neighbour table changes often and only the routers' entries matter: its word is
    // asked for at the next tick.
    if (watch_) neighbours_ = system_.watchNeighbours();
    timer_ = scheduler_.every(checkInterval, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->tick();
    });
    // The first check runs at once; the timer alone would leave the links empty for a whole
    // interval.
    trigger();
}

// A check reads only links, addresses, routes and neighbours: with word of all of them and
// none since the last check began, a check would read what that one did.
void NetworkWatcher::tick() {
    // Kept in heard_ so that the news still counts if a check is running now and this tick cannot
    // start one.
    if (neighbours_ && neighbours_->heard()) heard_ = true;
    // ++quiet_ stands last, so it counts only ticks that meet the other conditions. Were
    // quietTicks 4, three quiet ticks in a row would be skipped and the fourth would check, which
    // bounds how long a missed event can go unnoticed. A skipped tick still calls onChange.
    if (watch_ && neighbours_ && checked_ && !checking_ && !heard_ && ++quiet_ < quietTicks) {
        if (onChange) onChange();
        return;
    }
    trigger();
}

void NetworkWatcher::trigger() {
    if (checking_) return;  // dropped, not queued: the running check sees the news too
    checking_ = true;
    // Cleared before the check starts, not when it ends: news that comes during the check sets it
    // again, and a later tick then checks anew.
    heard_ = false;
    quiet_ = 0;
    std::weak_ptr<NetworkWatcher*> weak = self_;
    // The job captures this reference and not the watcher, which may be gone while the job runs;
    // the network system must outlive the job.
    NetworkSystem& system = system_;
    queue_.run([&system] { return check(system); },
               [weak](Result result) {
                   if (auto self = weak.lock(); self && *self) (*self)->apply(std::move(result));
               });
}

void NetworkWatcher::apply(Result result) {
    checking_ = false;
    checked_ = true;
    links_ = std::move(result.links);
    addresses_ = std::move(result.addresses);
    notes_ = std::move(result.notes);
    if (onChange) onChange();
}

NetworkWatcher::Result NetworkWatcher::check(NetworkSystem& system) {
    Result result;
    for (const auto& interface : system.hardwareInterfaces()) {
        // Read anew for each interface, as addresses come and go during a check.
        const auto addresses = system.addresses();
        if (!addresses || addresses->empty()) continue;
        const NetworkSystem::Address* taken = nullptr;
        for (const auto& entry : *addresses) {
            if (entry.interface != interface.name || isSelfAssigned(entry.address)) continue;
            taken = &entry;
            break;
        }
        if (!taken) continue;
        result.addresses[interface.name] = {taken->address, taken->mask};

        std::optional<std::string> router;
        // A table that cannot be read counts as empty, so the check goes on and a note can show
        // "(nothing)" for it.
        const std::string routes = system.routeTable().value_or("");
        if (auto gateway = ProcNet::gateway(routes, interface.name)) {
            const std::string neighbours = system.neighbourTable().value_or("");
            // The router is known by its hardware address, as many networks share a gateway
            // address such as 192.168.1.1.
            router = ProcNet::hardwareAddress(neighbours, *gateway, interface.name);
            if (!router)
                result.notes.push_back(interface.name + ": router " + *gateway +
                                       " has no hardware address. neighbour table: " +
                                       shortened(rowsFor(neighbours, *gateway)));
        } else {
            result.notes.push_back(interface.name + ": no router found. route table: " +
                                   shortened(rowsFor(routes, interface.name)));
        }
        // The link is kept without a router too; summary() then shows "unknown" and
        // untrustedRouters() passes it over.
        result.links.push_back({interface.name, interface.kind, std::move(router)});
    }
    return result;
}

std::string NetworkWatcher::summary() const {
    std::string out;
    if (links_.empty()) {
        out = "no Wi-Fi or Ethernet interface with an address";
    } else {
        for (std::size_t i = 0; i < links_.size(); ++i) {
            const NetworkLink& link = links_[i];
            auto address = addresses_.find(link.name);
            if (i > 0) out += "; ";
            out += link.name + " " + std::string(NetworkLink::rawValue(link.kind)) + " " +
                   (address == addresses_.end() ? "no address" : address->second.address) + " router " +
                   link.router.value_or("unknown");
        }
    }
    for (const auto& note : notes_) out += "\n  " + note;
    return out;
}

std::vector<ListenTarget> NetworkWatcher::trustedTargets() const {
    std::vector<ListenTarget> targets;
    for (const auto& name : NetworkPolicy::listenOn(links_, lowerCased(trusted_))) {
        auto address = addresses_.find(name);
        // A target needs an address to listen on, so a name without one is left out.
        if (address == addresses_.end()) continue;
        targets.push_back({name, address->second.address, address->second.mask});
    }
    return targets;
}

// Links of other kinds and links without a known router are not offered for trust. A router
// reached by two links is listed once for each.
std::vector<std::string> NetworkWatcher::untrustedRouters() const {
    const auto trusted = lowerCased(trusted_);
    std::vector<std::string> routers;
    for (const auto& link : links_) {
        if (link.kind != NetworkLink::Kind::wifi && link.kind != NetworkLink::Kind::ethernet) continue;
        if (link.router && !trusted.contains(*link.router)) routers.push_back(*link.router);
    }
    return routers;
}

void NetworkWatcher::trustCurrentNetworks() {
    const std::string label = "Trusted " + mediumDate(scheduler_.now());
    // untrustedRouters() returns its own list, so trusted_ can grow during the loop. Routers
    // already trusted are not in it, so a second call on the same links adds nothing.
    for (const auto& router : untrustedRouters()) trusted_.push_back({router, label});
    save();
    if (onChange) onChange();
}

void NetworkWatcher::forgetAllNetworks() {
    trusted_.clear();
    // Saved before onChange, so a listener that reads the file finds the new list.
    save();
    if (onChange) onChange();
}

void NetworkWatcher::save() { store_.save(TrustedNetworks::encode(trusted_), networksFile); }

// "Desk" gives "desk.local", "desk.local" stays as it is, and an empty name gives
// "localhost.local".
std::string NetworkWatcher::hostName(std::string_view systemName) {
    std::string name = text::toLowerASCII(systemName);
    if (name.empty()) name = "localhost";
    constexpr std::string_view suffix = ".local";
    if (!name.ends_with(suffix)) name += suffix;
    return name;
}

std::string NetworkWatcher::hostName() {
    const std::string system = host::name();
    // The name the local network knows (what mDNS announces) is the host name's first label.
    std::string_view name(system);
    // "Desk.lan" is cut to "Desk" and gives "desk.local"; without a dot, find() returns npos and
    // the whole name is used.
    return hostName(name.substr(0, name.find('.')));
}

// Puts table rows on one line for a note: "a\nb\n" becomes "a / b". The cut at 400 keeps a long
// table from flooding the summary.
std::string NetworkWatcher::shortened(std::string_view text) {
    std::string joined;
    for (std::string_view line : splitLines(text)) {
        if (!joined.empty()) joined += " / ";
        joined.append(line);
    }
    if (joined.empty()) return "(nothing)";
    return text::prefix(joined, 400);
}

}  // namespace panelwick
