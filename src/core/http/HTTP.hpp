// The dashboard server's HTTP/1 request head parser and response builders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

// The parsed head of one request. Small on purpose: no percent-decoding, no folding,
// no chunked bodies, one value per header name. What is allowed is the router's call.
struct HTTPRequest {
    std::string method;                          // as sent: not upper-cased, not validated
    std::string path;                            // the target before its first "?"
    std::map<std::string, std::string> headers;  // lower-cased name to trimmed value; the last one wins

    bool operator==(const HTTPRequest&) const = default;

    // The most bytes kept for a client while its head has not ended.
    static constexpr std::size_t maxHeadBytes = 8192;
    // The largest request body accepted.
    static constexpr std::int64_t maxBodyBytes = 512;

    // The head without its closing blank line. None when malformed: a request line that
    // is not three pieces split at single spaces with a version starting "HTTP/1.", or a
    // non-empty header line without ":". Lines end at CR LF only.
    static std::optional<HTTPRequest> parse(std::string_view head);

    // Where the head in `buffer` ends: the offset of the CR LF CR LF that closes it, or
    // none while it has not arrived. `scanned` carries the search over from one read to
    // the next on the same growing buffer: start it at 0 and pass it back each time, so a
    // head that arrives a byte at a time is scanned once, not once per byte.
    static std::optional<std::size_t> findHeadEnd(std::string_view buffer, std::size_t& scanned);

    // The value of the first well-formed cookie of that name (case-sensitive).
    std::optional<std::string> cookie(std::string_view name) const;

    // The Content-Length header as a signed decimal; 0 when missing or not a whole number
    // in range. Negative values are returned as they are: the callers' bounds refuse them.
    std::int64_t contentLength() const;

    // The header of that (lower-case) name, if present.
    std::optional<std::string_view> header(std::string_view name) const;
};

// Complete response bytes. Every answer but the upgrade closes the connection and
// carries the same fixed header set.
namespace HTTPResponse {
// Lines 1 to 8 of every ordinary head and the blank line; `cache` picks
// "private, max-age=300" over "no-store".
std::string head(int status, std::string_view reason, std::string_view contentType, std::size_t length,
                 bool cache);
// A text answer whose body is "<status> <reason>" and a line feed.
std::string plain(int status, std::string_view reason);
// A JSON answer; with a cookie, a "Set-Cookie" line right before the blank line.
std::string json(std::string_view json, int status, std::string_view reason,
                 std::optional<std::string_view> setCookie = std::nullopt);
// The cookie that hands a device its token for a year.
std::string deviceCookie(std::string_view token);
// The short head that accepts a WebSocket upgrade.
std::string switchingProtocols(std::string_view acceptKey);
}  // namespace HTTPResponse

}  // namespace panelwick
