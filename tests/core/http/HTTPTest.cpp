/*
 * Checks the text side of a small HTTP/1 server: finding the end of a request head in a growing
 * buffer, parsing the head, reading cookies and the content length from its headers, and building
 * response heads and answers as exact strings. Requests either come from parse or are built
 * directly with a header map when only one accessor is under test. An empty optional marks a
 * refused head, an absent cookie or an end not yet found. Responses are compared byte for byte, so
 * header order and line ends count too.
 */
#include <gtest/gtest.h>

#include "core/http/HTTP.hpp"

namespace panelwick {
namespace {

using Headers = std::map<std::string, std::string>;

// Skips the parser, so header names must be given in lower case, the form parse stores them in.
HTTPRequest request(Headers headers) { return HTTPRequest{.method = "GET", .path = "/", .headers = std::move(headers)}; }

// --- Parsing a head ---

TEST(HTTPRequest, ParsesAHead) {
    // The head is passed without its closing blank line, which matches what findHeadEnd reports:
    // the offset where that blank line begins.
    auto parsed = HTTPRequest::parse("GET / HTTP/1.1\r\nHost: 127.0.0.1:8442\r\nCookie: qvx_device=abc");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, (HTTPRequest{.method = "GET",
                                    .path = "/",
                                    .headers = {{"host", "127.0.0.1:8442"}, {"cookie", "qvx_device=abc"}}}));
    EXPECT_EQ(parsed->cookie("qvx_device"), "abc");
}

// An empty methodAndPath means the head must be refused. The version is not kept in the result, so
// rows can show only whether it was accepted.
struct LineCase {
    const char* head;
    std::optional<std::pair<std::string, std::string>> methodAndPath;
};

TEST(HTTPRequest, RequestLine) {
    // The line is split at each single space and must give exactly three pieces, empty ones
    // included. "GET  HTTP/1.1" thus passes with an empty path, while "GET  / HTTP/1.1" has four
    // pieces and fails. The version has only to begin with "HTTP/1.", in capitals, and the path
    // ends at the first question mark.
    const LineCase cases[] = {
        {"GET / HTTP/1.1", std::pair{"GET", "/"}},
        {"get / HTTP/1.1", std::pair{"get", "/"}},  // the router refuses it, the parser does not
        {"BREW /pot HTTP/1.0", std::pair{"BREW", "/pot"}},
        {"GET / HTTP/1.9", std::pair{"GET", "/"}},
        {"GET / HTTP/1.", std::pair{"GET", "/"}},
        {"GET /app.js?v=3 HTTP/1.1", std::pair{"GET", "/app.js"}},
        {"GET /?a?b HTTP/1.1", std::pair{"GET", "/"}},
        {"GET ?x HTTP/1.1", std::pair{"GET", ""}},
        {"GET /a%20b HTTP/1.1", std::pair{"GET", "/a%20b"}},  // no decoding
        {"GET /../x HTTP/1.1", std::pair{"GET", "/../x"}},    // no normalising
        {"GET  HTTP/1.1", std::pair{"GET", ""}},              // three pieces, one of them empty
        {"GET  / HTTP/1.1", std::nullopt},                    // four pieces
        {"GET / HTTP/1.1 extra", std::nullopt},
        {"GET / HTTP/1.1 ", std::nullopt},
        {"GET /", std::nullopt},
        {"GET", std::nullopt},
        {"", std::nullopt},
        {"hello", std::nullopt},
        {"GET / http/1.1", std::nullopt},
        {"GET / HTTP/2", std::nullopt},
        {"GET / HTTP/1", std::nullopt},
        {"GET\t/\tHTTP/1.1", std::nullopt},  // only spaces separate
        {"GET / HTTP/1.1\nX", std::pair{"GET", "/"}},  // a lone LF is no line break: it stays in the version
        {"\r\nGET / HTTP/1.1", std::nullopt},                // the request line comes first
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.head);
        auto parsed = HTTPRequest::parse(c.head);
        if (!c.methodAndPath) {
            EXPECT_EQ(parsed, std::nullopt);
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->method, c.methodAndPath->first);
            EXPECT_EQ(parsed->path, c.methodAndPath->second);
        }
    }
}

struct HeaderCase {
    // This is the label of the case for failure output, not the name of a header.
    const char* name;
    std::string lines;  // after the request line
    std::optional<Headers> headers;
};

TEST(HTTPRequest, HeaderLines) {
    // One line without a colon refuses the whole head, and empty lines are passed over. The first
    // colon ends the name, which is lower-cased but not trimmed, and a later header of the same
    // name replaces the earlier one. In the no-break space row the x also ends the hex escape
    // \xA0; a letter from a to f in its place would become part of the escape.
    const HeaderCase cases[] = {
        {"none", "", Headers{}},
        {"empty lines are skipped", "\r\n\r\nHost: a\r\n\r\n", Headers{{"host", "a"}}},
        {"a line without a colon fails the whole head", "Host: a\r\nX-Thing\r\nOrigin: b", std::nullopt},
        {"a space-only line has no colon either", "Host: a\r\n \r\n", std::nullopt},
        {"the last of two wins", "Host: a\r\nhost: b", Headers{{"host", "b"}}},
        {"names are lower-cased, values are not", "CoNTent-TYPE: Text/HTML", Headers{{"content-type", "Text/HTML"}}},
        {"values are trimmed of spaces and tabs", "Origin:    http://x:1  \t ", Headers{{"origin", "http://x:1"}}},
        {"no-break spaces are white space too", "Origin:\xC2\xA0x\xC2\xA0", Headers{{"origin", "x"}}},
        {"an empty value is present", "Upgrade:", Headers{{"upgrade", ""}}},
        {"further colons stay in the value", "Host: a:8442:x", Headers{{"host", "a:8442:x"}}},
        {"the name is not trimmed", "Host : a", Headers{{"host ", "a"}}},
        {"an empty name", ": a", Headers{{"", "a"}}},
        {"a lone CR or LF stays inside a line", "Host: a\nb\rc", Headers{{"host", "a\nb\rc"}}},
        {"a folded line is no continuation", "Host: a\r\n b", std::nullopt},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = HTTPRequest::parse("GET / HTTP/1.1\r\n" + c.lines);
        if (!c.headers) {
            EXPECT_EQ(parsed, std::nullopt);
        } else {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(parsed->headers, *c.headers);
        }
    }
    auto spaced = HTTPRequest::parse("GET / HTTP/1.1\r\nHost : a");
    ASSERT_TRUE(spaced.has_value());
    // The stored key is "host " with its trailing space, so a lookup of "host" must not find it.
    EXPECT_EQ(spaced->header("host"), std::nullopt);
}

// --- Finding the end of the head ---

TEST(HTTPRequest, FindsTheEndOfTheHead) {
    // The result is the offset of the first CR LF CR LF, which is also the length of the head.
    // "GET / HTTP/1.1" has 14 bytes, and with a line break and "Host: a" the end is at 14 + 2 + 7
    // = 23. A later blank line in the body does not count, nor do the same bytes in another order.
    const std::pair<std::string, std::optional<std::size_t>> cases[] = {
        {"", std::nullopt},
        {"GET / HTTP/1.1\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\n\r\n", 14},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody\r\n\r\n", 23},
        {"\r\n\r\n", 0},
        {"a\n\n\r\n", std::nullopt},
        {"a\r\r\n\n", std::nullopt},
    };
    for (const auto& [buffer, end] : cases) {
        SCOPED_TRACE(buffer);
        // The offset is passed in and updated by the search, so each separate buffer has to start
        // again from zero.
        std::size_t scanned = 0;
        EXPECT_EQ(HTTPRequest::findHeadEnd(buffer, scanned), end);
    }
}

TEST(HTTPRequest, ResumesTheHeadSearchWhereTheLastReadEnded) {
    const std::string head = "GET / HTTP/1.1\r\nHost: localhost:8442\r\n\r\nbody";
    const std::size_t blank = 36;
    // Every way of cutting the bytes into two reads finds the same end, the blank line
    // split across the reads included.
    for (std::size_t cut = 0; cut <= head.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::size_t scanned = 0;
        auto first = HTTPRequest::findHeadEnd(std::string_view(head).substr(0, cut), scanned);
        // The first part already holds the four separator bytes once the cut is at 40 or later,
        // and there is nothing left to resume.
        if (first) {
            EXPECT_EQ(*first, blank);
            continue;
        }
        EXPECT_LE(scanned, cut);
        // The second search gets the whole text but starts from the saved offset. With a cut at
        // 38, half the separator was already seen, so the offset must lie far enough back to
        // include it.
        EXPECT_EQ(HTTPRequest::findHeadEnd(head, scanned), blank);
    }
    // A byte at a time: each read looks at no more than the last three bytes again.
    std::string buffer;
    std::size_t scanned = 0;
    std::optional<std::size_t> end;
    for (char c : head) {
        buffer += c;
        std::size_t before = scanned;
        end = HTTPRequest::findHeadEnd(buffer, scanned);
        if (end) break;
        // The end marker has four bytes, so at most three of them can be waiting from earlier
        // reads. With the new byte that makes four to look at, however long the head has grown.
        EXPECT_LE(buffer.size() - before, 4u);
    }
    EXPECT_EQ(end, blank);
    // A stale offset past the buffer does not skip it.
    scanned = 1000;
    EXPECT_EQ(HTTPRequest::findHeadEnd("\r\n\r\n", scanned), 0u);
}

// --- Cookies ---

TEST(HTTPRequest, Cookies) {
    // Each row holds the header, the cookie asked for and the expected value. Pieces are split at
    // semicolons and trimmed, names are case-sensitive and the first usable match wins. The first
    // equals sign after any leading one divides name from value, so "qvx_device=a=b" gives "a=b".
    // An empty value counts as no cookie.
    const std::tuple<std::optional<std::string>, std::string, std::optional<std::string>> cases[] = {
        {"a=1; ; qvx_device = tok ; b=2", "qvx_device", "tok"},
        {"QVX_DEVICE=tok", "qvx_device", std::nullopt},
        {"qvx_device=", "qvx_device", std::nullopt},
        {"qvx_device=first; qvx_device=second", "qvx_device", "first"},
        {"qvx_device; qvx_device=later", "qvx_device", "later"},  // the malformed piece is skipped
        {"=qvx_device=tok", "qvx_device", "tok"},                  // a leading "=" does not count as the split
        {"qvx_device==tok", "qvx_device", "=tok"},
        {"qvx_device=a=b", "qvx_device", "a=b"},
        {"=tok", "", std::nullopt},
        {";;;", "qvx_device", std::nullopt},
        {"", "qvx_device", std::nullopt},
        {"\tqvx_device\t=\ttok\t", "qvx_device", "tok"},
        {"xqvx_device=tok", "qvx_device", std::nullopt},
        {std::nullopt, "qvx_device", std::nullopt},
    };
    for (const auto& [header, name, value] : cases) {
        SCOPED_TRACE(header.value_or("(no header)"));
        Headers headers;
        // A missing header and an empty one are separate rows, so the key is added only when the
        // row has a header.
        if (header) headers["cookie"] = *header;
        EXPECT_EQ(request(headers).cookie(name), value);
    }
}

// --- Content-Length ---

TEST(HTTPRequest, ContentLength) {
    // The whole value must be one optional sign followed by ASCII digits that fit an int64.
    // Anything else gives 0, as does a missing header, so a caller cannot tell those from a real
    // length of 0. Negative numbers are returned as they are, and the caller has to deal with
    // them.
    const std::pair<std::optional<std::string>, std::int64_t> cases[] = {
        {"12", 12},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"99999999999999999999", 0},
        {"12abc", 0},
        {"1 2", 0},
        {"0x10", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"+-5", 0},
        {"-+5", 0},
        {"++5", 0},
        {"1e3", 0},
        {"1.0", 0},
        {"\xD9\xA3", 0},  // an Arabic-Indic digit three
        {std::nullopt, 0},
    };
    for (const auto& [value, length] : cases) {
        SCOPED_TRACE(value.value_or("(no header)"));
        Headers headers;
        if (value) headers["content-length"] = *value;
        EXPECT_EQ(request(headers).contentLength(), length);
    }
}

// --- Responses ---

constexpr const char* fixedLines =
    "X-Content-Type-Options: nosniff\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'self'; connect-src 'self' ws: wss:; img-src 'self' data:; "
    "frame-ancestors 'none'\r\n"
    "Connection: close\r\n";

TEST(HTTPResponse, PlainAnswer) {
    // The body repeats the status and ends in a line break: "404 Not Found" is 13 bytes and the
    // break makes 14. The first literal is wrapped in a std::string because two C strings cannot
    // be joined with +.
    EXPECT_EQ(HTTPResponse::plain(404, "Not Found"), std::string("HTTP/1.1 404 Not Found\r\n"
                                                                 "Content-Type: text/plain; charset=utf-8\r\n"
                                                                 "Content-Length: 14\r\n"
                                                                 "Cache-Control: no-store\r\n") +
                                                         fixedLines + "\r\n404 Not Found\n");
    EXPECT_TRUE(HTTPResponse::plain(405, "Method Not Allowed").ends_with("\r\n\r\n405 Method Not Allowed\n"));
    EXPECT_NE(HTTPResponse::plain(405, "Method Not Allowed").find("Content-Length: 23\r\n"), std::string::npos);
}

TEST(HTTPResponse, HeadCachePolicyIsTheOnlyDifference) {
    // The length is given by the caller and the body is not part of the result, so a head can be
    // sent before the content is at hand. The last argument chooses between five minutes of
    // private caching and no storing at all.
    const std::string on = HTTPResponse::head(200, "OK", "image/png", 1234, true);
    const std::string off = HTTPResponse::head(200, "OK", "image/png", 1234, false);
    const std::string common = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 1234\r\n";
    EXPECT_EQ(on, common + "Cache-Control: private, max-age=300\r\n" + fixedLines + "\r\n");
    EXPECT_EQ(off, common + "Cache-Control: no-store\r\n" + fixedLines + "\r\n");
    EXPECT_EQ(HTTPResponse::head(200, "OK", "text/css", 0, false),
              std::string("HTTP/1.1 200 OK\r\nContent-Type: text/css\r\nContent-Length: 0\r\n"
                          "Cache-Control: no-store\r\n") +
                  fixedLines + "\r\n");
}

TEST(HTTPResponse, JsonAnswerWithAndWithoutCookie) {
    const std::string token = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQ";
    // This builds only the header's value; json() adds the name and the line end. Max-Age is
    // 31536000 seconds, which is 365 days.
    const std::string cookie = HTTPResponse::deviceCookie(token);
    EXPECT_EQ(cookie, "qvx_device=" + token + "; Path=/; Max-Age=31536000; HttpOnly; Secure; SameSite=Strict");
    const std::string lines1to8 = std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                              "Content-Length: 15\r\nCache-Control: no-store\r\n") +
                                  fixedLines;
    // The cookie line comes after the fixed lines and before the blank line. Without a cookie the
    // line is left out entirely, and the body {"paired":true} has 15 bytes in both cases.
    EXPECT_EQ(HTTPResponse::json("{\"paired\":true}", 200, "OK", cookie),
              lines1to8 + "Set-Cookie: " + cookie + "\r\n\r\n{\"paired\":true}");
    EXPECT_EQ(HTTPResponse::json("{\"paired\":true}", 200, "OK"), lines1to8 + "\r\n{\"paired\":true}");
    // The length counts UTF-8 bytes, not characters.
    EXPECT_NE(HTTPResponse::json("\"\xC3\xA9\"", 403, "Forbidden").find("Content-Length: 4\r\n"), std::string::npos);
}

TEST(HTTPResponse, SwitchingProtocolsHasItsOwnShortHead) {
    // The usual fixed lines would add "Connection: close", which contradicts the upgrade, so this
    // head is built apart from them and has no length or body. The accept value is taken
    // ready-made and only inserted.
    EXPECT_EQ(HTTPResponse::switchingProtocols("s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
              "HTTP/1.1 101 Switching Protocols\r\n"
              "Upgrade: websocket\r\n"
              "Connection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace
}  // namespace panelwick
