/*
 * Turns a request head into a Route value that says what the server should do, and does none of it
 * itself. The checks in route() run in a fixed order: the Host name, the one POST, the method,
 * then the GET paths, so later checks rely on earlier ones having passed. The two factories differ
 * in the hosts they accept and in whether pairing is required, and that flag also decides whether
 * the window pages exist. When the answer is Pair, the body goes to pairingRequest(), which checks
 * its real size again.
 */
#include "core/http/Router.hpp"

#include <algorithm>
#include <array>

#include "core/config/Config.hpp"
#include "core/base/Json.hpp"
#include "core/pairing/Pairing.hpp"
#include "core/base/Text.hpp"
#include "core/http/WebSocket.hpp"

namespace panelwick {

namespace {

// Matched by the whole path, so a file name always comes from this table and not from the request.
// route() hands these out even when the caller is unpaired or the screen is locked.
constexpr std::array<DashboardFile, 8> dashboardFiles{{
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", "text/css; charset=utf-8"},
    {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
    {"/favicon.svg", "favicon.svg", "image/svg+xml"},
    {"/qvx-logo.png", "qvx-logo.png", "image/png"},
    {"/icon-180.png", "icon-180.png", "image/png"},
    {"/icon-512.png", "icon-512.png", "image/png"},
}};

// Two addresses share window.html. route() looks here only when pairing is not required.
constexpr std::array<DashboardFile, 4> windowPageFiles{{
    {"/pairing", "window.html", "text/html; charset=utf-8"},
    {"/about", "window.html", "text/html; charset=utf-8"},
    {"/window.js", "window.js", "text/javascript; charset=utf-8"},
    {"/window.css", "window.css", "text/css; charset=utf-8"},
}};

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Route forbidden() { return Route::refused(403, "Forbidden"); }
Route badRequest() { return Route::refused(400, "Bad Request"); }
Route unauthorized() { return Route::refused(401, "Unauthorized"); }
Route notFound() { return Route::refused(404, "Not Found"); }

}  // namespace

Router::Router(std::set<std::string> allowedHosts, bool requiresPairing) : requiresPairing_(requiresPairing) {
    // route() lower-cases the Host header before its lookup, so an entry stored with capitals
    // could not match.
    for (const std::string& host : allowedHosts) allowedHosts_.insert(text::toLowerASCII(host));
}

Router Router::loopback(std::uint16_t localPort) {
    const std::string port = std::to_string(localPort);
    return Router({"127.0.0.1:" + port, "localhost:" + port}, false);
}

Router Router::devices(std::string_view hostName, std::uint16_t port) {
    std::set<std::string> hosts{std::string(hostName) + ":" + std::to_string(port)};
    // For example, "Mac.local" at 443 accepts "mac.local:443" and "mac.local", but at 8443 just
    // "mac.local:8443".
    if (port == 443) hosts.insert(std::string(hostName));
    return Router(std::move(hosts), true);
}

std::span<const DashboardFile> Router::files() { return dashboardFiles; }

std::span<const DashboardFile> Router::windowFiles() { return windowPageFiles; }

Route Router::route(const HTTPRequest& request, bool locked, bool paired,
                    std::optional<std::string_view> artName) const {
    auto hostHeader = request.header("host");
    // This comes before any path is looked at: a foreign name that resolves to this machine still
    // arrives in Host as that name, and is refused.
    if (!hostHeader) return forbidden();
    const std::string host = text::toLowerASCII(*hostHeader);
    if (!allowedHosts_.contains(host)) return forbidden();

    auto origin = request.header("origin");
    // The origin must name the very host and port of the Host header, under either scheme. A
    // request without Origin does not count as good, which matters for "/pair" and "/ws".
    const bool goodOrigin = origin && (text::toLowerASCII(*origin) == "http://" + host ||
                                       text::toLowerASCII(*origin) == "https://" + host);
    const bool authorised = paired || !requiresPairing_;
    const std::string& path = request.path;

    if (request.method == "POST" && path == "/pair") {
        // Where no pairing is needed there is nothing to pair with, so loopback refuses this too.
        if (!requiresPairing_ || !goodOrigin || locked) return forbidden();
        const std::int64_t length = request.contentLength();
        // A missing or unreadable length arrives as 0 and a negative one as itself; both fail the
        // lower bound and give 400.
        if (length >= 1 && length <= HTTPRequest::maxBodyBytes) return {Route::Pair{}};
        return badRequest();
    }
    if (request.method != "GET") return Route::refused(405, "Method Not Allowed");

    // Answered to unpaired callers as well, so a device can learn its state. On loopback it
    // reports paired whatever `paired` says.
    if (path == "/session") return {Route::Session{authorised}};

    if (path == "/ws") {
        if (!goodOrigin) return forbidden();
        if (!authorised) return unauthorized();
        auto upgrade = request.header("upgrade");
        auto version = request.header("sec-websocket-version");
        auto key = request.header("sec-websocket-key");
        // An absent version header compares unequal to "13", so it needs no check of its own.
        if (upgrade && text::toLowerASCII(*upgrade) == "websocket" && version == "13" && key && !key->empty())
            return {Route::WebSocket{WebSocket::acceptKey(*key)}};
        return badRequest();
    }

    constexpr std::string_view iconPrefix = "/icon/";
    constexpr std::string_view iconSuffix = ".png";
    if (path.starts_with(iconPrefix) && path.ends_with(iconSuffix)) {
        if (!authorised) return unauthorized();
        if (locked) return forbidden();
        // The prefix ends in "/" and the suffix starts with ".", so they cannot overlap and the
        // subtraction cannot wrap. The shortest match, "/icon/.png", gives 10 - 6 - 4 = 0
        // characters.
        const std::string bundleID =
            path.substr(iconPrefix.size(), path.size() - iconPrefix.size() - iconSuffix.size());
        if (ConfigLoader::isValidBundleID(bundleID)) return {Route::Icon{bundleID}};
        return notFound();
    }

    constexpr std::string_view artPrefix = "/art/";
    if (path.starts_with(artPrefix)) {
        if (!authorised) return unauthorized();
        if (locked) return forbidden();
        const std::string_view name = std::string_view(path).substr(artPrefix.size());
        const bool wellFormed =
            !name.empty() && name.size() <= 32 && std::all_of(name.begin(), name.end(), isHexDigit);
        // Only the picture of the moment has an address; an old name is not found.
        if (wellFormed && artName && name == *artName) return {Route::Art{}};
        return notFound();
    }

    for (const DashboardFile& file : dashboardFiles) {
        if (path == file.path) return {Route::File{std::string(file.name), std::string(file.contentType)}};
    }
    // On a device listener these paths fall through to the same 404 as an unknown one.
    if (!requiresPairing_) {
        for (const DashboardFile& file : windowPageFiles)
            if (path == file.path) return {Route::File{std::string(file.name), std::string(file.contentType)}};
        if (path == "/pairing.json") return {Route::Page{"pairing"}};
        if (path == "/about.json") return {Route::Page{"about"}};
    }
    return notFound();
}

std::optional<Router::PairingRequest> Router::pairingRequest(std::string_view body) {
    // Checked before parsing, so an oversized body costs no parse.
    if (body.size() > static_cast<std::size_t>(HTTPRequest::maxBodyBytes)) return std::nullopt;
    auto wire = json::parse(body);
    if (!wire || !wire->is_object()) return std::nullopt;
    // Present means present and not null; present with any other type refuses the body.
    auto text = [&](std::string_view key, std::optional<std::string>& out) {
        // False from this helper means refuse the body. An absent key returns true and leaves
        // `out` empty, which the test for exactly one of the two relies on.
        if (json::isAbsent(*wire, key)) return true;
        out = json::string(*wire, key);
        return out.has_value();
    };
    std::optional<std::string> code, ticket, name;
    if (!text("code", code) || !text("ticket", ticket) || !text("name", name)) return std::nullopt;
    // Equal means both or neither were given.
    if (code.has_value() == ticket.has_value()) return std::nullopt;
    if (code) {
        if (code->size() != 6 || !std::all_of(code->begin(), code->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return PairingRequest{*code, name.value_or("")};
    }
    // With no code, the test above guarantees that the ticket is set.
    if (!Pairing::isTicket(*ticket)) return std::nullopt;
    return PairingRequest{*ticket, name.value_or("")};
}

}  // namespace panelwick
