/*
 * Builds and reads the link that gives a device the agent's host, port, certificate pin and
 * optional ticket. text and parse are the two directions: parse accepts the form text writes,
 * checks each piece before storing it, and gives none at the first mismatch. The other writers
 * give the same fields as JSON or with parts left out.
 */
#include "core/pairing/PairingLink.hpp"

#include <algorithm>

#include "core/base/Json.hpp"
#include "core/pairing/SelfCertificate.hpp"

namespace panelwick {

namespace {

bool isLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string PairingLink::address() const { return "https://" + host + ":" + std::to_string(port) + "/"; }

std::string PairingLink::text() const {
    std::string out = address() + "#k=" + pin;
    if (ticket) out += "&t=" + *ticket;
    return out;
}

std::string PairingLink::firstAddress() const {
    std::string out = address();
    if (ticket) out += "#t=" + *ticket;
    return out;
}

PairingLink PairingLink::remembered() const { return PairingLink{host, port, pin, std::nullopt}; }

std::string PairingLink::json() const {
    // The writer sorts keys; this record's order is its own.
    std::string out = "{\"host\":";
    json::writeTo(out, host);
    out += ",\"port\":" + std::to_string(port) + ",\"pin\":";
    json::writeTo(out, pin);
    if (ticket) {
        out += ",\"ticket\":";
        json::writeTo(out, *ticket);
    }
    out += "}";
    return out;
}

std::optional<PairingLink> PairingLink::parse(std::string_view text) {
    constexpr std::string_view scheme = "https://";
    // The longest acceptable link has 370 bytes (8 + 253 for the host + 6 for the port + 4 + 64 +
    // 3 + 32), so the limit only turns away text that would fail anyway.
    if (text.size() > 400 || !text.starts_with(scheme)) return std::nullopt;
    text.remove_prefix(scheme.size());
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view authority = text.substr(0, slash);
    std::string_view rest = text.substr(slash);
    // The slash is part of the marker, so nothing may stand between it and the fragment: "/x#k="
    // and "/?a#k=" are refused.
    constexpr std::string_view marker = "/#k=";
    if (!rest.starts_with(marker)) return std::nullopt;
    rest.remove_prefix(marker.size());

    PairingLink link;
    const std::size_t amp = rest.find('&');
    const std::string_view pin = rest.substr(0, amp);
    if (amp != std::string_view::npos) {
        const std::string_view second = rest.substr(amp + 1);
        if (second.find('&') != std::string_view::npos || !second.starts_with("t=")) return std::nullopt;
        if (!isLowerHex(second.substr(2), 32)) return std::nullopt;
        link.ticket = std::string(second.substr(2));
    }
    if (!isLowerHex(pin, 64)) return std::nullopt;
    link.pin = std::string(pin);

    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    // toBeSigned applies the same host test, so a link cannot name a host the certificate builder
    // would refuse. The test also bars upper case and "@".
    if (!SelfCertificate::isUsable(host) || !host.ends_with(".local") || host == ".local") return std::nullopt;
    link.host = std::string(host);
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        // At most five characters, all digits, keep stoi from throwing. The largest value it can
        // meet is 99999, which the range test then refuses; 00443 passes as 443.
        if (port.empty() || port.size() > 5 || port.find(':') != std::string_view::npos) return std::nullopt;
        if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        const int value = std::stoi(std::string(port));
        if (value < 1 || value > 65535) return std::nullopt;
        link.port = value;
    }
    return link;
}

}  // namespace panelwick
