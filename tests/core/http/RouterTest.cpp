/*
 * Calls Router::route with hand-built requests and compares the complete Route it returns, with no
 * socket or file involved. Two routers are shared by the tests: a loopback one that needs no
 * pairing and a device one that does. The lock, the pairing state and the current artwork name are
 * plain arguments, so each row states its full situation. Many rows break more than one rule and
 * so fix which refusal wins. The last test covers the parsing of a pairing request's body.
 */
#include <gtest/gtest.h>

#include "core/http/Router.hpp"

namespace panelwick {
namespace {

using Headers = std::map<std::string, std::string>;

const Router loopbackRouter = Router::loopback(8442);
// Answers to the device name with its port and to nothing else. The machine's IP address is
// refused.
const Router deviceRouter = Router::devices("mymac.local", 8443);

// The RFC 6455 example key and its accept value.
constexpr const char* sampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
// Expected wherever the headers from upgrade() keep their key. A row that changes the key needs
// another value, because the accept value is computed from the key.
constexpr const char* sampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Builds a GET. Header names are written in lower case throughout, and the name has to match
// exactly: a row that sends "host " with a space is treated as having no Host at all.
HTTPRequest get(std::string path, Headers headers) {
    return HTTPRequest{.method = "GET", .path = std::move(path), .headers = std::move(headers)};
}

// A complete set of handshake headers that passes when host and origin agree. Tests spoil one
// header at a time through with(), so a refusal has a single cause.
Headers upgrade(std::string host, std::string origin) {
    return {{"host", std::move(host)},
            {"origin", std::move(origin)},
            {"upgrade", "websocket"},
            {"sec-websocket-version", "13"},
            {"sec-websocket-key", sampleKey}};
}

// Works on its own copy, so shared sets such as device stay unchanged. A value adds or replaces
// the header and nullopt removes it, which lets a table tell a missing header from an empty one.
Headers with(Headers headers, const std::string& name, std::optional<std::string> value) {
    if (value) {
        headers[name] = *value;
    } else {
        // Erasing a header that is not there does nothing, so nullopt is also fine for sets that
        // never had it.
        headers.erase(name);
    }
    return headers;
}

Route refused(int status, const char* reason) { return Route::refused(status, reason); }
// The reason takes part in the comparison along with the status, so a changed wording fails these
// tests too.
const Route forbidden = refused(403, "Forbidden");
const Route unauthorized = refused(401, "Unauthorized");
const Route badRequest = refused(400, "Bad Request");
const Route notFound = refused(404, "Not Found");
const Route notAllowed = refused(405, "Method Not Allowed");
const Route indexPage{Route::File{"index.html", "text/html; charset=utf-8"}};

// One request with the state around it. The two flags stand side by side and have the same type,
// so a swapped pair would compile without complaint: locked comes first, then paired.
struct Case {
    const char* name;
    // A reference, so the router must outlive the row. The two file-level routers do.
    const Router& router;
    HTTPRequest request;
    bool locked;
    bool paired;
    Route expected;
    // By default artwork exists under this name, so only the artwork rows have to think about it.
    // Being a view, it needs text that lives as long as the row.
    std::optional<std::string_view> artName = "3fa9";
};

// The one path from a row to the router. The trace adds the row's name to a failure, which would
// otherwise point at this line for every row.
void check(const Case& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.router.route(c.request, c.locked, c.paired, c.artName), c.expected);
}

const Headers local = {{"host", "localhost:8442"}};
const Headers device = {{"host", "mymac.local:8443"}};

// The Host is checked before anything else. An IP address is refused even for a paired device, and
// an unknown method with a foreign host gives 403 and not 405. Letter case does not matter, but
// the port does: "localhost" without one is refused.
TEST(Router, HostMustNameTheListener) {
    const Case cases[] = {
        {"localhost", loopbackRouter, get("/", local), false, false, indexPage},
        {"any letter case", loopbackRouter, get("/", {{"host", "LOCALHOST:8442"}}), false, false, indexPage},
        {"127.0.0.1", loopbackRouter, get("/", {{"host", "127.0.0.1:8442"}}), false, false, indexPage},
        {"the other port", loopbackRouter, get("/", {{"host", "127.0.0.1:8443"}}), false, false, forbidden},
        {"no port", loopbackRouter, get("/", {{"host", "localhost"}}), false, false, forbidden},
        {"no Host", loopbackRouter, get("/", {}), false, false, forbidden},
        {"Host with a space before its colon", loopbackRouter, get("/", {{"host ", "localhost:8442"}}), false, false,
         forbidden},
        {"an empty Host", loopbackRouter, get("/", {{"host", ""}}), false, false, forbidden},
        {"the device name on loopback", loopbackRouter, get("/", device), false, false, forbidden},
        {"device name", deviceRouter, get("/app.js", device), false, false,
         Route{Route::File{"app.js", "text/javascript; charset=utf-8"}}},
        {"device by IP address", deviceRouter, get("/", {{"host", "192.168.1.20:8443"}}), false, true, forbidden},
        {"device by IP address, session", deviceRouter, get("/session", {{"host", "192.168.1.20:8443"}}), false, true,
         forbidden},
        {"device by IP address, pairing", deviceRouter,
         HTTPRequest{.method = "POST",
                     .path = "/pair",
                     .headers = {{"host", "192.168.1.20:8443"},
                                 {"origin", "https://192.168.1.20:8443"},
                                 {"content-length", "10"}}},
         false, false, forbidden},
        {"device name without the port", deviceRouter, get("/", {{"host", "mymac.local"}}), false, true, forbidden},
        {"device name, other port", deviceRouter, get("/", {{"host", "mymac.local:443"}}), false, true, forbidden},
        {"a method comes after the host", deviceRouter,
         HTTPRequest{.method = "BREW", .path = "/", .headers = {{"host", "x"}}}, false, true, forbidden},
    };
    for (const Case& c : cases) check(c);
}

// Browsers leave the port out of Host and Origin when it is the default one for https. On port 443
// both spellings are therefore allowed, and each of them has to work for pages and for the
// WebSocket.
TEST(Router, OnPort443TheBareNameIsAcceptedToo) {
    const Router router = Router::devices("mymac.local", 443);
    EXPECT_EQ(router.allowedHosts(), (std::set<std::string>{"mymac.local", "mymac.local:443"}));
    EXPECT_EQ(router.route(get("/", {{"host", "mymac.local"}}), false, true, std::nullopt), indexPage);
    EXPECT_EQ(router.route(get("/", {{"host", "MyMac.local:443"}}), false, true, std::nullopt), indexPage);
    // The origin names the host as the Host header does.
    EXPECT_EQ(router.route(get("/ws", upgrade("mymac.local", "https://mymac.local")), false, true, std::nullopt),
              (Route{Route::WebSocket{sampleAccept}}));
    // Allowing the bare name does not loosen the port: a different one is still refused.
    EXPECT_EQ(router.route(get("/", {{"host", "mymac.local:8443"}}), false, true, std::nullopt), forbidden);
    // Other ports keep the port.
    EXPECT_EQ(Router::devices("mymac.local", 8443).allowedHosts(), (std::set<std::string>{"mymac.local:8443"}));
    // The bare name is an extra for devices only. The loopback router keeps the port in its names
    // even on 443.
    EXPECT_EQ(Router::loopback(443).allowedHosts(), (std::set<std::string>{"127.0.0.1:443", "localhost:443"}));
}

// Names are lower-cased when the router is built, so allowedHosts() shows them in one form and
// routers built from different spellings compare equal.
TEST(Router, HostsAreLowerCasedOnTheWayIn) {
    const Router router({"MyMac.Local:8443"}, true);
    EXPECT_EQ(router.allowedHosts(), (std::set<std::string>{"mymac.local:8443"}));
    EXPECT_TRUE(router.requiresPairing());
    EXPECT_EQ(router, deviceRouter);
    EXPECT_EQ(Router::devices("MyMac.local", 8443), deviceRouter);
    EXPECT_FALSE(loopbackRouter.requiresPairing());
}

// Methods are case-sensitive, so "get" and "post" are refused like any unknown word. A POST is
// accepted for no path tried here, while a GET of /pair gives 404, because for a GET that path
// does not exist.
TEST(Router, Methods) {
    // Takes the method as a parameter, which get() does not allow.
    auto request = [](const char* method, const char* path, Headers headers) {
        return HTTPRequest{.method = method, .path = path, .headers = std::move(headers)};
    };
    const Case cases[] = {
        {"BREW", loopbackRouter, request("BREW", "/", local), false, false, notAllowed},
        {"lower-case get", loopbackRouter, request("get", "/", local), false, false, notAllowed},
        {"HEAD", loopbackRouter, request("HEAD", "/", local), false, false, notAllowed},
        {"PUT", loopbackRouter, request("PUT", "/", local), false, false, notAllowed},
        {"POST to /session", loopbackRouter, request("POST", "/session", local), false, false, notAllowed},
        {"POST to /", deviceRouter, request("POST", "/", device), false, true, notAllowed},
        {"lower-case post to /pair", deviceRouter,
         request("post", "/pair", with(with(device, "origin", "https://mymac.local:8443"), "content-length", "10")),
         false, false, notAllowed},
        {"GET of /pair", deviceRouter, request("GET", "/pair", with(device, "origin", "https://mymac.local:8443")),
         false, false, notFound},
    };
    for (const Case& c : cases) check(c);
}

// The lock and the origin are checked before the length, so a locked server answers 403 even when
// the length is bad as well. The length has to be a whole number from 1 to 512; "+512" is read as
// 512 and "12abc" is refused. A device that is already paired may pair again.
TEST(Router, Pairing) {
    auto post = [](std::optional<std::string> origin, std::optional<std::string> length) {
        // Starts from a Host that passes and adds the two headers under test. With nullopt a
        // header is left out.
        Headers headers = with(with(device, "origin", origin), "content-length", length);
        return HTTPRequest{.method = "POST", .path = "/pair", .headers = headers};
    };
    // The router compares the host and port of the origin but not its scheme, so the same text
    // with http passes. A path, even a single slash, does not.
    const std::string good = "https://mymac.local:8443";
    const Route pair{Route::Pair{}};
    const Case cases[] = {
        {"loopback never pairs", loopbackRouter,
         HTTPRequest{.method = "POST",
                     .path = "/pair",
                     .headers = {{"host", "localhost:8442"}, {"origin", "http://localhost:8442"}, {"content-length", "40"}}},
         false, false, forbidden},
        {"locked", deviceRouter, post(good, "40"), true, false, forbidden},
        {"no origin", deviceRouter, post(std::nullopt, "40"), false, false, forbidden},
        {"other origin", deviceRouter, post("https://evil.example", "40"), false, false, forbidden},
        {"origin with a path", deviceRouter, post(good + "/", "40"), false, false, forbidden},
        {"origin of the IP address", deviceRouter, post("https://192.168.1.20:8443", "40"), false, false, forbidden},
        {"origin in capitals", deviceRouter, post("https://MyMac.local:8443", "40"), false, false, pair},
        {"plain http origin", deviceRouter, post("http://mymac.local:8443", "40"), false, false, pair},
        {"already paired", deviceRouter, post(good, "40"), false, true, pair},
        {"length 1", deviceRouter, post(good, "1"), false, false, pair},
        {"length 512", deviceRouter, post(good, "512"), false, false, pair},
        {"length +512", deviceRouter, post(good, "+512"), false, false, pair},
        {"length 0", deviceRouter, post(good, "0"), false, false, badRequest},
        {"no length", deviceRouter, post(good, std::nullopt), false, false, badRequest},
        {"length -1", deviceRouter, post(good, "-1"), false, false, badRequest},
        {"length 513", deviceRouter, post(good, "513"), false, false, badRequest},
        {"length not a number", deviceRouter, post(good, "12abc"), false, false, badRequest},
        {"locked wins over a bad length", deviceRouter, post(good, "0"), true, false, forbidden},
    };
    for (const Case& c : cases) check(c);
}

// On loopback the answer is true although the rows pass paired as false. On a device it repeats
// the flag. Neither the lock nor a missing origin stops this request, so a page can always find
// out where it stands.
TEST(Router, Session) {
    const Case cases[] = {
        {"loopback is always paired", loopbackRouter, get("/session", local), false, false, Route{Route::Session{true}}},
        {"loopback, locked", loopbackRouter, get("/session", local), true, false, Route{Route::Session{true}}},
        {"device, unpaired", deviceRouter, get("/session", device), false, false, Route{Route::Session{false}}},
        {"device, paired", deviceRouter, get("/session", device), false, true, Route{Route::Session{true}}},
        {"needs no origin, even locked", deviceRouter, get("/session", device), true, true, Route{Route::Session{true}}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Router, WebSocketUpgrade) {
    // Both names are allowed hosts, but they are not the same one, so the first row refuses this
    // set. Checking the origin against the list of allowed hosts alone would let it through.
    const Headers goodLocal = upgrade("localhost:8442", "http://127.0.0.1:8442");
    // Host and origin agree here, so this is the base for the device rows.
    const Headers goodDevice = upgrade("mymac.local:8443", "https://mymac.local:8443");
    const Route accepted{Route::WebSocket{sampleAccept}};
    // The origin is checked before pairing: an unpaired device without an origin gets 403, and
    // with a good one 401. For a paired device, a bad version, key or upgrade header then gives
    // 400. The version is compared as text, so "013" is refused. The key only has to be there and
    // not be empty; even "x" is answered.
    const Case cases[] = {
        // On loopback, the origin must name the Host header as sent, not merely the listener.
        {"loopback, origin names another allowed host", loopbackRouter, get("/ws", goodLocal), false, false,
         forbidden},
        {"loopback", loopbackRouter, get("/ws", upgrade("127.0.0.1:8442", "http://127.0.0.1:8442")), false, false,
         accepted},
        {"loopback, https origin", loopbackRouter, get("/ws", upgrade("localhost:8442", "https://localhost:8442")),
         false, false, accepted},
        {"upgrade in any letter case", loopbackRouter,
         get("/ws", with(upgrade("localhost:8442", "http://localhost:8442"), "upgrade", "WebSocket")), false, false,
         accepted},
        {"loopback while locked still upgrades", loopbackRouter,
         get("/ws", upgrade("localhost:8442", "http://localhost:8442")), true, false, accepted},
        {"device, unpaired", deviceRouter, get("/ws", goodDevice), false, false, unauthorized},
        {"device, unpaired, no origin", deviceRouter, get("/ws", with(goodDevice, "origin", std::nullopt)), false,
         false, forbidden},
        {"device, paired", deviceRouter, get("/ws", goodDevice), false, true, accepted},
        {"device, paired, no origin", deviceRouter, get("/ws", with(goodDevice, "origin", std::nullopt)), false, true,
         forbidden},
        {"device, paired, foreign origin", deviceRouter, get("/ws", with(goodDevice, "origin", "https://evil.example")),
         false, true, forbidden},
        {"origin with a trailing slash", deviceRouter,
         get("/ws", with(goodDevice, "origin", "https://mymac.local:8443/")), false, true, forbidden},
        {"version 8", deviceRouter, get("/ws", with(goodDevice, "sec-websocket-version", "8")), false, true,
         badRequest},
        {"version 013", deviceRouter, get("/ws", with(goodDevice, "sec-websocket-version", "013")), false, true,
         badRequest},
        {"no version", deviceRouter, get("/ws", with(goodDevice, "sec-websocket-version", std::nullopt)), false, true,
         badRequest},
        {"empty key", deviceRouter, get("/ws", with(goodDevice, "sec-websocket-key", "")), false, true, badRequest},
        {"no key", deviceRouter, get("/ws", with(goodDevice, "sec-websocket-key", std::nullopt)), false, true,
         badRequest},
        {"no upgrade header", deviceRouter, get("/ws", with(goodDevice, "upgrade", std::nullopt)), false, true,
         badRequest},
        {"upgrade to something else", deviceRouter, get("/ws", with(goodDevice, "upgrade", "h2c")), false, true,
         badRequest},
        {"the key is not checked", deviceRouter, get("/ws", with(goodDevice, "sec-websocket-key", "x")), false, true,
         Route{Route::WebSocket{"JVxkmtKFjDcI/Pm/AGPEKSN6wT8="}}},
    };
    for (const Case& c : cases) check(c);
}

// The router cuts off "/icon/" and ".png" and checks what is left as an app id, so "/icon/...png"
// leaves ".." and is refused. Pairing is checked before the name, so an unpaired device gets 401
// and learns nothing about which names are valid. The lock refuses a paired device too.
TEST(Router, Icons) {
    const Case cases[] = {
        {"paired", deviceRouter, get("/icon/com.apple.Safari.png", device), false, true,
         Route{Route::Icon{"com.apple.Safari"}}},
        {"paired, locked", deviceRouter, get("/icon/com.apple.Safari.png", device), true, true, forbidden},
        {"unpaired", deviceRouter, get("/icon/com.apple.Safari.png", device), false, false, unauthorized},
        {"unpaired and malformed", deviceRouter, get("/icon/safari.png", device), false, false, unauthorized},
        {"loopback", loopbackRouter, get("/icon/org.gnome.Nautilus.png", local), false, false,
         Route{Route::Icon{"org.gnome.Nautilus"}}},
        {"nothing between", deviceRouter, get("/icon/.png", device), false, true, notFound},
        {"a desktop id without a dot", deviceRouter, get("/icon/google-chrome.png", device), false, true,
         Route{Route::Icon{"google-chrome"}}},
        {"an option", deviceRouter, get("/icon/-x.png", device), false, true, notFound},
        {"the folder above", deviceRouter, get("/icon/...png", device), false, true, notFound},
        {"two dots in a row", deviceRouter, get("/icon/a..b.png", device), false, true, notFound},
        {"a path inside", deviceRouter, get("/icon/../com.apple.Safari.png", device), false, true, notFound},
        {"a slash inside", deviceRouter, get("/icon/com.apple/Safari.png", device), false, true, notFound},
        {"not .png", deviceRouter, get("/icon/com.apple.Safari", device), false, true, notFound},
    };
    for (const Case& c : cases) check(c);
}

TEST(Router, Artwork) {
    const Route art{Route::Art{}};
    // These rows use the default name 3fa9. The request has to match it letter for letter, so 3fA9
    // and an earlier name both give 404. Malformed names also give 401 to an unpaired device,
    // since pairing comes first.
    Case withArt[] = {
        {"the current name", deviceRouter, get("/art/3fa9", device), false, true, art},
        {"locked", deviceRouter, get("/art/3fa9", device), true, true, forbidden},
        {"unpaired", deviceRouter, get("/art/3fa9", device), false, false, unauthorized},
        {"unpaired and malformed", deviceRouter, get("/art/xyz", device), false, false, unauthorized},
        {"an earlier name", deviceRouter, get("/art/0123", device), false, true, notFound},
        {"the current name in other letters", deviceRouter, get("/art/3fA9", device), false, true, notFound},
        {"empty", deviceRouter, get("/art/", device), false, true, notFound},
        {"not hex", deviceRouter, get("/art/xyz", device), false, true, notFound},
        {"loopback", loopbackRouter, get("/art/3fa9", local), false, false, art},
    };
    for (const Case& c : withArt) check(c);

    // Upper-case hex is well formed, and answers when it is the name.
    check({"upper case", deviceRouter, get("/art/3fA9", device), false, true, art, "3fA9"});
    // A well-formed name still needs artwork to exist.
    check({"no artwork", deviceRouter, get("/art/3fa9", device), false, true, notFound, std::nullopt});
    // The current name is set to the requested one here, so only the length is under test. It has
    // to be a named variable, because the row keeps just a view of it.
    const std::string longest(32, 'a');
    check({"32 digits", deviceRouter, get("/art/" + longest, device), false, true, art, longest});
    // Requested and current name are equal and still the answer is 404: the limit of 32 hex digits
    // holds apart from the match.
    const std::string tooLong(33, 'a');
    check({"33 digits", deviceRouter, get("/art/" + tooLong, device), false, true, notFound, tooLong});
}

// Each path maps to a fixed file name and content type, so a request path is never turned into a
// file path.
TEST(Router, StaticFiles) {
    const std::tuple<const char*, const char*, const char*> table[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "style.css", "text/css; charset=utf-8"},
        {"/manifest.webmanifest", "manifest.webmanifest", "application/manifest+json"},
        {"/favicon.svg", "favicon.svg", "image/svg+xml"},
        {"/qvx-logo.png", "qvx-logo.png", "image/png"},
        {"/icon-180.png", "icon-180.png", "image/png"},
        {"/icon-512.png", "icon-512.png", "image/png"},
    };
    // A file added to the router without a row here fails at once, so its content type cannot go
    // unchecked.
    ASSERT_EQ(Router::files().size(), std::size(table));
    for (const auto& [path, name, type] : table) {
        SCOPED_TRACE(path);
        // Files need neither pairing nor an origin, whatever the lock.
        EXPECT_EQ(deviceRouter.route(get(path, device), true, false, std::nullopt), (Route{Route::File{name, type}}));
    }
    // Paths have to match exactly, including letter case and slashes. The index answers only to
    // "/", not to its own file name. The device is paired and unlocked here, so the 404 comes from
    // the path alone.
    for (const char* path : {"/index.html", "/favicon.ico", "", "/APP.JS", "/app.js/", "//", "/../app.js", "/x"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(deviceRouter.route(get(path, device), false, true, std::nullopt), notFound);
    }
}

// The windows this computer's browser shows hold the pairing code: never served to a device,
// paired or not, and on loopback only under the listener's own Host.
TEST(Router, WindowPagesOnLoopbackOnly) {
    // The pairing window and the About panel are the same HTML file under two paths.
    const Route window{Route::File{"window.html", "text/html; charset=utf-8"}};
    // On a device these paths give 404 with or without pairing, just as an unknown path would, so
    // the answer does not reveal that they exist. The states are returned as a named Page and not
    // as a File. The lock does not affect the pairing state on loopback.
    const Case table[] = {
        {"the pairing window", loopbackRouter, get("/pairing", local), false, false, window},
        {"the About panel", loopbackRouter, get("/about", local), false, false, window},
        {"its script", loopbackRouter, get("/window.js", local), false, false,
         Route{Route::File{"window.js", "text/javascript; charset=utf-8"}}},
        {"its style", loopbackRouter, get("/window.css", local), false, false,
         Route{Route::File{"window.css", "text/css; charset=utf-8"}}},
        {"the pairing state", loopbackRouter, get("/pairing.json", local), false, false, Route{Route::Page{"pairing"}}},
        {"the pairing state while locked", loopbackRouter, get("/pairing.json", local), true, false,
         Route{Route::Page{"pairing"}}},
        {"the About state", loopbackRouter, get("/about.json", local), false, false, Route{Route::Page{"about"}}},
        {"another name", loopbackRouter, get("/pairing.json", {{"host", "evil.example:8442"}}), false, false,
         forbidden},
        {"a paired device", deviceRouter, get("/pairing.json", device), false, true, notFound},
        {"an unpaired device", deviceRouter, get("/pairing.json", device), false, false, notFound},
        {"the page on a device", deviceRouter, get("/pairing", device), false, true, notFound},
        {"the About state on a device", deviceRouter, get("/about.json", device), false, true, notFound},
        {"no other state", loopbackRouter, get("/devices.json", local), false, false, notFound},
        {"no trailing slash", loopbackRouter, get("/pairing/", local), false, false, notFound},
    };
    for (const Case& c : table) check(c);
    // Fits the four rows that expect a File. The two .json paths are not counted among them.
    EXPECT_EQ(Router::windowFiles().size(), 4u);
}

// A body must carry a code or a ticket, but not both. A code is a string of six ASCII digits and a
// ticket is 32 lower-case hex digits. Null counts as absent, so a null ticket beside a good code
// passes. A missing or null name becomes empty, while a number or an object as the name refuses
// the whole body. Unknown members are ignored.
TEST(Router, PairingRequestBody) {
    using Request = Router::PairingRequest;
    const std::string ticket = "0123456789abcdef0123456789abcdef";
    std::string padded = R"({"code":"123456","name":")";
    // Fills the body up to exactly 513 bytes, one more than allowed: the opening is 25 bytes, the
    // closing quote and brace are 2, so 486 x's go between.
    padded += std::string(513 - padded.size() - 2, 'x') + "\"}";
    // Guards the arithmetic above. If the opening text changed and the size were off, the two size
    // rows would no longer test the limit.
    ASSERT_EQ(padded.size(), 513u);
    // The first 510 bytes plus the closing two make 512, the largest size accepted. Without the
    // opening 25 bytes that leaves a name of 485 x's, so no shorter limit on the name applies at
    // this point.
    std::string fits = padded.substr(0, 510) + "\"}";
    const std::pair<std::string, std::optional<Request>> cases[] = {
        {R"({"code":"123456","name":"Phone"})", Request{"123456", "Phone"}},
        {R"({"code":"123456"})", Request{"123456", ""}},
        {R"({"code":"123456","name":null})", Request{"123456", ""}},
        {R"({"code":"123456","name":""})", Request{"123456", ""}},
        {R"({"ticket":")" + ticket + R"(","name":"Tablet"})", Request{ticket, "Tablet"}},
        {R"({"code":"123456","ticket":null})", Request{"123456", ""}},
        {R"({"code":"123456","extra":[1,2,{}]})", Request{"123456", ""}},
        {R"({"code":"123456","name":" Kitchen\n"})", Request{"123456", " Kitchen\n"}},  // cleaned when paired
        {fits, Request{"123456", std::string(510 - 25, 'x')}},
        {padded, std::nullopt},
        {R"({"ticket":")" + std::string("0123456789ABCDEF0123456789ABCDEF") + R"("})", std::nullopt},
        {R"({"ticket":")" + ticket + "0" + R"("})", std::nullopt},
        {R"({"code":"12345"})", std::nullopt},
        {R"({"code":"1234567"})", std::nullopt},
        {R"({"code":"12345a"})", std::nullopt},
        {R"({"code":"\u0661\u0662\u0663\u0664\u0665\u0666"})", std::nullopt},  // Arabic-Indic digits
        {R"({"code":123456})", std::nullopt},
        {R"({"code":"123456","ticket":")" + ticket + R"("})", std::nullopt},
        {R"({"name":"Phone"})", std::nullopt},
        {R"({"code":null})", std::nullopt},
        {R"({"code":"123456","name":7})", std::nullopt},
        {R"({"code":"123456","name":{}})", std::nullopt},
        {R"({"code":"123456","ticket":5})", std::nullopt},
        {R"(["123456"])", std::nullopt},
        {R"("123456")", std::nullopt},
        {"", std::nullopt},
        {"{", std::nullopt},
        {R"({"code":"123456"} x)", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        SCOPED_TRACE(body);
        // A refused body gives nullopt without a reason, so a wrong size, broken JSON and a bad
        // code all look the same to the caller.
        EXPECT_EQ(Router::pairingRequest(body), expected);
    }
}

}  // namespace
}  // namespace panelwick
