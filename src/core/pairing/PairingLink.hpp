// The pairing link the QR code carries: the agent's address, the certificate pin and,
// while a pairing is under way, its one-time ticket.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

struct PairingLink {
    std::string host;  // lower case, ending ".local"
    int port = 443;
    std::string pin;   // 64 lower-case hex characters
    std::optional<std::string> ticket{};  // 32 lower-case hex characters

    bool operator==(const PairingLink&) const = default;

    // "https://<host>:<port>/#k=<pin>", then "&t=<ticket>" with a ticket; the port always written.
    std::string text() const;
    // "https://<host>:<port>/".
    std::string address() const;
    // The address, then "#t=<ticket>" with a ticket (no pin).
    std::string firstAddress() const;
    // The same link without its ticket.
    PairingLink remembered() const;
    // {"host", "port", "pin", "ticket"} in that order, "ticket" left out when absent.
    std::string json() const;

    // The link a text stands for: at most 400 bytes, "https://<host>[:<port>]/#k=<pin>[&t=<ticket>]"
    // with a usable host ending ".local", a port 1...65535 (443 when left out) and lower-case
    // hex pin and ticket. Anything else (a path, a query, upper case, an extra "&") is none.
    static std::optional<PairingLink> parse(std::string_view);
};

}  // namespace panelwick
