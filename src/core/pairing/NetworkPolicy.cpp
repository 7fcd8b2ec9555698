/*
 * Picks the network links to listen on, tests whether two IPv4 addresses share a subnet, and digs
 * router addresses out of the text of route, netstat and arp. Hardware addresses leave the parsers
 * through normalisedHardwareAddress in one spelling, so equal addresses compare equal as strings.
 * The IPv4 checks all rest on octets. Nothing here runs a command or keeps state, and text that
 * does not fit gives no value or false instead of an error.
 */
#include "core/pairing/NetworkPolicy.hpp"

#include <algorithm>

#include "core/base/Text.hpp"

namespace panelwick {

std::string_view NetworkLink::rawValue(Kind kind) {
    switch (kind) {
        case Kind::wifi: return "wifi";
        case Kind::ethernet: return "ethernet";
        case Kind::loopback: return "loopback";
        case Kind::other: return "other";
    }
    // Reached only by a value outside the enumerators, which a cast could produce.
    return "other";
}

namespace NetworkPolicy {

namespace {

// Pieces between separators; empty pieces dropped unless `keepEmpty`.
std::vector<std::string_view> split(std::string_view text, std::string_view separators, bool keepEmpty) {
    // The pieces are views into `text`, so its storage must outlive them. Each character of
    // `separators` cuts by itself: "a::b" cut at ":" gives "a", "" and "b" with keepEmpty, else
    // "a" and "b".
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? text.npos : end - start);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

std::vector<std::string_view> lines(std::string_view text) { return split(text, "\n", false); }

// Cut at the first separator into at most two pieces, empty pieces dropped.
std::vector<std::string_view> cutAtFirst(std::string_view text, char separator, bool keepEmptyRest) {
    // Later separators stay in the rest. Callers test for exactly two pieces, which rules out a
    // line with no separator or with nothing before it.
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) {
        if (text.empty()) return {};
        return {text};
    }
    std::vector<std::string_view> pieces;
    if (at > 0) pieces.push_back(text.substr(0, at));
    const std::string_view rest = text.substr(at + 1);
    if (keepEmptyRest || !rest.empty()) pieces.push_back(rest);
    return pieces;
}

// Lower case only; normalisedHardwareAddress lowers its text before asking.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::vector<std::string> listenOn(const std::vector<NetworkLink>& links, const std::set<std::string>& trustedRouters) {
    std::vector<std::string> names;
    for (const NetworkLink& link : links) {
        if (link.kind != NetworkLink::Kind::wifi && link.kind != NetworkLink::Kind::ethernet) continue;
        // A link whose router is not known is left out, as there is nothing to compare with the
        // trusted set.
        if (!link.router) continue;
        // Only the link's side is lowered here, so the entries of trustedRouters must already be
        // in lower case to match.
        if (trustedRouters.contains(text::toLowerASCII(*link.router))) names.push_back(link.name);
    }
    return names;
}

bool onSameNetwork(std::string_view remote, std::string_view local, std::string_view mask) {
    const auto r = octets(remote);
    const auto l = octets(local);
    const auto m = octets(mask);
    if (!r || !l || !m) return false;
    // An all-zero mask would compare no bits and put every address on the same network.
    if (*m == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return false;
    for (std::size_t i = 0; i < 4; ++i) {
        // XOR leaves the differing bits and the mask keeps those of the network part. Under mask
        // octet 240, 20 and 30 differ by 10, which masks to 0 and agrees; 20 and 40 differ by 60,
        // which masks to 48 and does not.
        if (((*r)[i] ^ (*l)[i]) & (*m)[i]) return false;
    }
    return true;
}

std::optional<std::string> gatewayFromRoute(std::string_view output) {
    for (std::string_view line : lines(output)) {
        const auto pieces = cutAtFirst(line, ':', false);
        if (pieces.size() != 2) continue;
        const std::string key = text::trimSpacesAndTabs(pieces[0]);
        std::string value = text::trimSpacesAndTabs(pieces[1]);
        // A gateway that is not IPv4, such as an IPv6 address, is passed over and the search goes
        // on.
        if (key == "gateway" && isIPv4(value)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> gatewayFromNetstat(std::string_view output, std::string_view interface) {
    for (std::string_view line : lines(output)) {
        const auto fields = split(line, " ", false);
        if (fields.size() < 4) continue;
        // The interface has to be the last column. The size test above also makes fields[1] valid.
        if (fields.front() == "default" && fields.back() == interface && isIPv4(fields[1])) {
            return std::string(fields[1]);
        }
    }
    return std::nullopt;
}

std::optional<std::string> hardwareAddressFromArp(std::string_view entry) {
    const auto words = split(entry, " \n", false);
    const auto at = std::find(words.begin(), words.end(), std::string_view("at"));
    // "at" may be missing or be the last word. A word after it that is no address, such as
    // "(incomplete)", is refused by the normaliser.
    if (at == words.end() || at + 1 == words.end()) return std::nullopt;
    return normalisedHardwareAddress(*(at + 1));
}

std::optional<std::string> hardwareAddressFromArpTable(std::string_view table, std::string_view address,
                                                       std::string_view interface) {
    // The brackets and spaces make both marks match whole names: an address ending in .1 does not
    // match one ending in .10, nor en1 match en10.
    const std::string entryMark = "(" + std::string(address) + ") at ";
    const std::string interfaceMark = " on " + std::string(interface) + " ";
    for (std::string_view line : lines(table)) {
        if (line.find(entryMark) == std::string_view::npos) continue;
        if (line.find(interfaceMark) == std::string_view::npos) continue;
        // A matching line without a readable address does not end the search.
        if (auto found = hardwareAddressFromArp(line)) return found;
    }
    return std::nullopt;
}

std::optional<std::string> hardwareAddressFromSignature(std::string_view signature) {
    for (std::string_view item : split(signature, ";", false)) {
        // The empty rest is kept so that a key with no value still counts as found; the normaliser
        // then refuses it, and later items are not tried.
        const auto pieces = cutAtFirst(item, '=', true);
        if (pieces.size() == 2 && pieces[0] == "IPv4.RouterHardwareAddress") {
            return normalisedHardwareAddress(pieces[1]);
        }
    }
    return std::nullopt;
}

std::optional<std::string> normalisedHardwareAddress(std::string_view address) {
    const std::string lower = text::toLowerASCII(address);
    // Empty groups are kept so that a doubled colon is refused; dropping them could let a
    // malformed address still count six groups.
    const auto groups = split(lower, ":", true);
    if (groups.size() != 6) return std::nullopt;
    std::string out;
    out.reserve(17);
    for (std::string_view group : groups) {
        if (group.empty() || group.size() > 2) return std::nullopt;
        if (!std::all_of(group.begin(), group.end(), isHexDigit)) return std::nullopt;
        if (!out.empty()) out.push_back(':');
        // Short groups are padded: 0, 1B and 2 come out as 00, 1b and 02. The result has 17
        // characters, six pairs and five colons.
        if (group.size() == 1) out.push_back('0');
        out.append(group);
    }
    return out;
}

bool isIPv4(std::string_view text) { return octets(text).has_value(); }

std::optional<std::array<std::uint8_t, 4>> octets(std::string_view text) {
    const auto parts = split(text, ".", true);
    if (parts.size() != 4) return std::nullopt;
    std::array<std::uint8_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (parts[i].empty()) return std::nullopt;
        unsigned value = 0;
        for (char c : parts[i]) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Tested after each digit, so a long run of digits stops before `value` can overflow.
            // Leading zeros are accepted and read as decimal: "010" is 10.
            if (value > 255) return std::nullopt;
        }
        out[i] = static_cast<std::uint8_t>(value);
    }
    return out;
}

}  // namespace NetworkPolicy

}  // namespace panelwick
