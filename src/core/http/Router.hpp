// The dashboard server's whole access policy, as one pure function from a request head
// to what the server should do with it.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/http/HTTP.hpp"

namespace panelwick {

struct Route {
    // Send that file from the dashboard folder.
    struct File {
        std::string name;
        std::string contentType;
        bool operator==(const File&) const = default;
    };
    // Send the app icon as PNG.
    struct Icon {
        std::string bundleID;
        bool operator==(const Icon&) const = default;
    };
    // Answer 101 and become a WebSocket.
    struct WebSocket {
        std::string acceptKey;
        bool operator==(const WebSocket&) const = default;
    };
    // Answer the session JSON.
    struct Session {
        bool paired = false;
        bool operator==(const Session&) const = default;
    };
    // A plain refusal.
    struct Refused {
        int status = 0;
        std::string reason;
        bool operator==(const Refused&) const = default;
    };
    // Send the current now-playing artwork as JPEG.
    struct Art {
        bool operator==(const Art&) const = default;
    };
    // Wait for the body, read it with Router::pairingRequest and pair.
    struct Pair {
        bool operator==(const Pair&) const = default;
    };

    // Answer what a window on this screen shows now ("pairing", "about") as JSON; loopback only.
    struct Page {
        std::string name;
        bool operator==(const Page&) const = default;
    };

    std::variant<File, Icon, WebSocket, Session, Refused, Art, Pair, Page> value;
    bool operator==(const Route&) const = default;

    static Route refused(int status, std::string reason) { return {Refused{status, std::move(reason)}}; }
};

// One dashboard file: the path it is served under, its name in the dashboard folder.
struct DashboardFile {
    std::string_view path;
    std::string_view name;
    std::string_view contentType;
};

class Router {
public:
    static constexpr std::string_view cookieName = "qvx_device";

    // `allowedHosts` are "<host>:<port>" texts; they are lower-cased here.
    Router(std::set<std::string> allowedHosts, bool requiresPairing);
    // The loopback listener's: 127.0.0.1 and localhost at that port, no pairing needed.
    static Router loopback(std::uint16_t localPort);
    // The device listeners': the Mac's .local name at that port, pairing needed. On port
    // 443 browsers leave the port out of Host, so the bare name is accepted too.
    static Router devices(std::string_view hostName, std::uint16_t port);

    const std::set<std::string>& allowedHosts() const { return allowedHosts_; }
    bool requiresPairing() const { return requiresPairing_; }

    // What to do with a request. `paired`: the connection carries a paired device.
    // `artName`: the current artwork's name, none when there is no artwork; "/art/"
    // answers only under that name.
    Route route(const HTTPRequest&, bool locked, bool paired, std::optional<std::string_view> artName) const;

    // The static files; any other GET path that no route takes is not found.
    static std::span<const DashboardFile> files();
    // The windows this computer's own browser shows ("/pairing", "/about") and their state
    // ("/pairing.json", "/about.json"): served on loopback only, never to a device.
    static std::span<const DashboardFile> windowFiles();

    struct PairingRequest {
        std::string code;  // the six-digit code, or the 32-character ticket
        std::string name;  // as sent; empty when absent
        bool operator==(const PairingRequest&) const = default;
    };
    // A JSON object of at most maxBodyBytes with exactly one of a "code" of six digits
    // and a "ticket", and an optional "name"; each a string when present (null counts as
    // absent). None for anything else.
    static std::optional<PairingRequest> pairingRequest(std::string_view body);

    bool operator==(const Router&) const = default;

private:
    std::set<std::string> allowedHosts_;
    bool requiresPairing_ = false;
};

}  // namespace panelwick
