// Outgoing HTTPS GET requests. Redirects are followed here, one hop at a time, and every
// address is put to the caller before anything is fetched from it; bodies are capped as
// they arrive, never after.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Url.hpp"

namespace panelwick {

struct HttpGet {
    std::string url{};
    std::vector<std::string> headers{};  // "Name: value", sent on every hop
    // Past this many body bytes the transfer stops at once and counts as cut.
    std::int64_t maxBytes = 0;
    std::chrono::seconds stallLimit{20};  // no data for this long ends the transfer
    std::chrono::seconds timeLimit{600};  // the whole transfer, every hop included
    int maxRedirects = 5;
    // Asked about the first address and about every redirect target before it is fetched;
    // false stops the transfer. Unset, only the first address is fetched and nothing else.
    std::function<bool(const Url&)> allowAddress{};
    // The body goes to this open descriptor (from offset 0, the file cut to what arrived)
    // instead of `HttpAnswer::body`.
    int bodyFile = -1;
    // Once set, the transfer ends soon (within a second) as failed.
    std::shared_ptr<const std::atomic<bool>> abandon{};
};

struct HttpAnswer {
    enum class Outcome {
        received,   // a final answer arrived whole (any status)
        cut,        // the body went past maxBytes; what arrived before is kept
        refused,    // an address was not allowed, or too many redirects
        failed,     // no answer: connection, TLS, time limit, stall, or the body could not be written
    };
    Outcome outcome = Outcome::failed;
    long status = 0;           // of the last answer, when one began
    std::string finalUrl{};    // the address the last answer came from
    std::string body{};        // when no bodyFile was given
    std::int64_t received = 0; // body bytes of the last answer
    std::string error{};       // why, for the log, when not received
};

// One plain-HTTP request to a device on the local network (a key light): straight to the
// address, never through a proxy, no redirects followed.
struct LocalHttpRequest {
    std::string method = "GET";          // "GET" or "PUT"
    std::string url{};                   // http://<dotted IPv4>:<port>/<path>
    std::vector<std::string> headers{};  // "Name: value"
    std::string body{};                  // sent with a PUT
    // Past this many body bytes the transfer stops at once and counts as cut.
    std::int64_t maxBytes = 0;
    std::chrono::milliseconds timeLimit{2000};  // connection and answer together
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // One GET over HTTPS, redirects (301, 302, 303, 307, 308) followed while the caller
    // allows them. Blocks: call it only from a worker queue. Safe from several threads.
    virtual HttpAnswer get(const HttpGet& request) = 0;
    // One request over plain http only; any other scheme is refused. A redirect is an answer
    // like any other. Blocks up to the time limit: call it only from a worker queue. Safe
    // from several threads.
    virtual HttpAnswer local(const LocalHttpRequest& request) = 0;
};

// Where tests send requests: "<host>:443:127.0.0.1:<port>" entries, and the only
// certificate authority trusted. The shipped agent never makes one.
struct HttpTestRoute {
    std::vector<std::string> connectTo;
    std::string caFile;
};

// libcurl over OpenSSL with the system's trusted authorities, https only, TLS 1.2 at least,
// no cookies, no cache, no compression; local requests over http only, with no proxy.
std::unique_ptr<HttpClient> makeLinuxHttpClient();
std::unique_ptr<HttpClient> makeLinuxHttpClient(HttpTestRoute testRoute);

}  // namespace panelwick
