/*
 * Turns the raw head of an HTTP/1 request into a method, a path and a header map, and builds the
 * bytes of the answers. A connection grows a buffer and calls findHeadEnd until the blank line
 * shows up, then hands the bytes before it to parse; cookie and contentLength afterwards read from
 * the map parse filled. On the way out, plain and json both build on head, while
 * switchingProtocols writes its own lines.
 */
#include "core/http/HTTP.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

#include "core/base/Text.hpp"

namespace panelwick {

namespace {

constexpr std::string_view crlf = "\r\n";

// Every piece between separators, empty ones included.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, std::string_view separator) {
    // There is always at least one piece, so parse may call front() even on an empty head.
    // "ab\r\n" gives "ab" and "". The separator must not be empty, or the loop would never
    // advance. The pieces are views into the caller's bytes.
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t at = s.find(separator);
        pieces.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        s.remove_prefix(at + separator.size());
    }
}

// At most two parts around the first separator that has something before it; empty
// parts are dropped and do not count as the split ("=a=b" gives "a" and "b").
std::vector<std::string_view> splitOnceOmittingEmpty(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != separator) continue;
        // A separator with nothing before it only moves the start along. "a=b=c" stops at its
        // first "=", leaving "b=c" whole as the second part, so a value may contain "=".
        const bool appended = i > start;
        if (appended) parts.push_back(s.substr(start, i - start));
        start = i + 1;
        if (appended) break;
    }
    if (start < s.size()) parts.push_back(s.substr(start));
    return parts;
}

}  // namespace

std::optional<HTTPRequest> HTTPRequest::parse(std::string_view head) {
    const std::vector<std::string_view> lines = splitKeepingEmpty(head, crlf);
    // Two spaces in a row make an empty fourth piece, so "GET  / HTTP/1.1" is refused.
    const std::vector<std::string_view> requestLine = splitKeepingEmpty(lines.front(), " ");
    if (requestLine.size() != 3 || !requestLine[2].starts_with("HTTP/1.")) return std::nullopt;

    HTTPRequest request;
    request.method = std::string(requestLine[0]);
    // Without a "?", find gives npos and substr keeps the whole target.
    request.path = std::string(requestLine[1].substr(0, requestLine[1].find('?')));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        // A head that still ends in CR LF leaves an empty last piece, which is not a malformed
        // header.
        if (line.empty()) continue;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        // Only the first colon splits, so "Host: localhost:8080" keeps its port. Lower-casing the
        // name here is what lets header() do a plain map lookup.
        request.headers.insert_or_assign(text::toLowerASCII(line.substr(0, colon)),
                                         text::trimSpacesAndTabs(line.substr(colon + 1)));
    }
    return request;
}

std::optional<std::size_t> HTTPRequest::findHeadEnd(std::string_view buffer, std::size_t& scanned) {
    constexpr std::string_view blankLine = "\r\n\r\n";
    // An offset past the end cannot belong to this buffer: search it whole.
    std::size_t from = scanned <= buffer.size() ? scanned : 0;
    std::size_t at = buffer.find(blankLine, from);
    if (at != std::string_view::npos) {
        // Left at the match, so another call on the same buffer finds it at once.
        scanned = at;
        return at;
    }
    // The last three bytes may be the start of a blank line that the next read completes.
    scanned = buffer.size() < blankLine.size() ? 0 : buffer.size() - (blankLine.size() - 1);
    return std::nullopt;
}

std::optional<std::string_view> HTTPRequest::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    if (it == headers.end()) return std::nullopt;
    // The view points into the map's own string: it is good only while this request lives and the
    // entry is unchanged.
    return std::string_view(it->second);
}

std::optional<std::string> HTTPRequest::cookie(std::string_view name) const {
    auto header = this->header("cookie");
    if (!header) return std::nullopt;
    for (std::string_view piece : splitKeepingEmpty(*header, ";")) {
        if (piece.empty()) continue;
        const std::vector<std::string_view> parts = splitOnceOmittingEmpty(piece, '=');
        // A cookie without "=" or with an empty value yields one part and is passed over, so the
        // search goes on to a later cookie of the same name.
        if (parts.size() != 2) continue;
        if (text::trimSpacesAndTabs(parts[0]) == name) return text::trimSpacesAndTabs(parts[1]);
    }
    return std::nullopt;
}

std::int64_t HTTPRequest::contentLength() const {
    auto header = this->header("content-length");
    if (!header || header->empty()) return 0;
    std::string_view s = *header;
    std::string_view digits = s.front() == '+' || s.front() == '-' ? s.substr(1) : s;
    if (s.front() == '+') s.remove_prefix(1);  // from_chars takes "-" but not "+"
    // Checked apart from from_chars because "+-5" has lost its plus by now and would otherwise
    // read as -5; its digits are "-5", so it gives 0. A lone sign gives 0 too.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (error != std::errc() || end != s.data() + s.size()) return 0;
    return value;
}

namespace HTTPResponse {

namespace {
// Every line ends in CR LF, so the single crlf that head adds after this block forms the blank
// line. The policy is one header line spread over two literals.
constexpr std::string_view securityLines =
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:; "
    "frame-ancestors 'none'\r\n"
    "Connection: close\r\n";
}  // namespace

std::string head(int status, std::string_view reason, std::string_view contentType, std::size_t length,
                 bool cache) {
    std::string out;
    out.reserve(400);
    out.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason).append(crlf);
    out.append("Content-Type: ").append(contentType).append(crlf);
    out.append("Content-Length: ").append(std::to_string(length)).append(crlf);
    out.append(cache ? "Cache-Control: private, max-age=300\r\n" : "Cache-Control: no-store\r\n");
    out.append(securityLines);
    out.append(crlf);
    return out;
}

std::string plain(int status, std::string_view reason) {
    std::string body = std::to_string(status);
    body.append(" ").append(reason).append("\n");
    // The length counts the line feed: "404 Not Found\n" is 14 bytes.
    return head(status, reason, "text/plain; charset=utf-8", body.size(), false) + body;
}

std::string json(std::string_view json, int status, std::string_view reason,
                 std::optional<std::string_view> setCookie) {
    std::string out = head(status, reason, "application/json", json.size(), false);
    if (setCookie) {
        std::string line = "Set-Cookie: ";
        line.append(*setCookie).append(crlf);
        // The head ends with the blank line's CR LF; inserting two bytes before the end puts the
        // cookie after the last header and keeps the blank line closing the head. Content-Length
        // covers the body alone, so it stays right.
        out.insert(out.size() - crlf.size(), line);
    }
    out.append(json);
    return out;
}

std::string deviceCookie(std::string_view token) {
    std::string cookie = "qvx_device=";
    cookie.append(token).append("; Path=/; Max-Age=31536000; HttpOnly; Secure; SameSite=Strict");
    return cookie;
}

std::string switchingProtocols(std::string_view acceptKey) {
    // Not built with head(), whose "Connection: close" would contradict the upgrade. The key is
    // the finished accept value, as Router::route puts it in Route::WebSocket.
    std::string out =
        "HTTP/1.1 101 Switching Protocols\r\n"
        "Upgrade: websocket\r\n"
        "Connection: Upgrade\r\n"
        "Sec-WebSocket-Accept: ";
    out.append(acceptKey).append("\r\n\r\n");
    return out;
}

}  // namespace HTTPResponse

}  // namespace panelwick
