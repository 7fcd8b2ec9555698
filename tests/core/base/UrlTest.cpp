#include <gtest/gtest.h>

#include "core/base/Url.hpp"

namespace panelwick {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

struct Split {
    const char* text;
    const char* scheme;
    Opt user;
    Opt password;
    Opt host;
    std::optional<std::uint16_t> port;
    const char* path;
    Opt query;
    Opt fragment;
};

TEST(Url, SplitsTheParts) {
    const Split cases[] = {
        {"https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0?context=%7b%7d", "https", nullopt,
         nullopt, "teams.microsoft.com", nullopt, "/l/meetup-join/19%3ameeting_x%40thread.v2/0", "context=%7b%7d",
         nullopt},
        {"https://Zoom.US/j/123", "https", nullopt, nullopt, "zoom.us", nullopt, "/j/123", nullopt, nullopt},
        {"HTTPS://meet.google.com", "HTTPS", nullopt, nullopt, "meet.google.com", nullopt, "", nullopt, nullopt},
        {"https://a.example:8443/x?", "https", nullopt, nullopt, "a.example", 8443, "/x", "", nullopt},
        {"https://a.example:65535/", "https", nullopt, nullopt, "a.example", 65535, "/", nullopt, nullopt},
        {"https://a.example?q#f", "https", nullopt, nullopt, "a.example", nullopt, "", "q", "f"},
        {"https://a.example/p#", "https", nullopt, nullopt, "a.example", nullopt, "/p", nullopt, ""},
        {"https://a.example/p#x?y/z", "https", nullopt, nullopt, "a.example", nullopt, "/p", nullopt, "x?y/z"},
        {"https://a.example/p?a?b#c", "https", nullopt, nullopt, "a.example", nullopt, "/p", "a?b", "c"},
        {"https://user@a.example/", "https", "user", nullopt, "a.example", nullopt, "/", nullopt, nullopt},
        {"https://@a.example/", "https", "", nullopt, "a.example", nullopt, "/", nullopt, nullopt},
        {"https://u:p@a.example/", "https", "u", "p", "a.example", nullopt, "/", nullopt, nullopt},
        {"https://u:@a.example/", "https", "u", "", "a.example", nullopt, "/", nullopt, nullopt},
        {"https://:443@a.example/", "https", "", "443", "a.example", nullopt, "/", nullopt, nullopt},
        // The classic: what looks like a user is a user, and the host is what follows the "@".
        {"https://teams.microsoft.com@evil.com/l/meetup-join/", "https", "teams.microsoft.com", nullopt, "evil.com",
         nullopt, "/l/meetup-join/", nullopt, nullopt},
        {"https://teams.microsoft.com:443@evil.com/", "https", "teams.microsoft.com", "443", "evil.com", nullopt, "/",
         nullopt, nullopt},
        // The authority ends at "#": the host is evil.com, the rest is a fragment.
        {"https://evil.com#@teams.microsoft.com", "https", nullopt, nullopt, "evil.com", nullopt, "", nullopt,
         "@teams.microsoft.com"},
        {"https://evil.com?@teams.microsoft.com/", "https", nullopt, nullopt, "evil.com", nullopt, "", "@teams.microsoft.com/",
         nullopt},
        {"https://evil.com/@teams.microsoft.com", "https", nullopt, nullopt, "evil.com", nullopt, "/@teams.microsoft.com",
         nullopt, nullopt},
        // Punycode is plain ASCII and kept as written (lower-cased).
        {"https://XN--bcher-kva.example/", "https", nullopt, nullopt, "xn--bcher-kva.example", nullopt, "/", nullopt,
         nullopt},
        {"https://192.168.1.20:8443/", "https", nullopt, nullopt, "192.168.1.20", 8443, "/", nullopt, nullopt},
        {"msteams://teams.microsoft.com/l/x", "msteams", nullopt, nullopt, "teams.microsoft.com", nullopt, "/l/x",
         nullopt, nullopt},
        // Other schemes need no authority.
        {"mailto:someone@example.com", "mailto", nullopt, nullopt, nullopt, nullopt, "someone@example.com", nullopt,
         nullopt},
        {"a+b-c.d:x", "a+b-c.d", nullopt, nullopt, nullopt, nullopt, "x", nullopt, nullopt},
        {"https://a.example/%20%41", "https", nullopt, nullopt, "a.example", nullopt, "/%20%41", nullopt, nullopt},
        {"https://a.example/!$&'()*+,;=:@-._~", "https", nullopt, nullopt, "a.example", nullopt, "/!$&'()*+,;=:@-._~",
         nullopt, nullopt},
    };
    for (const Split& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = Url::parse(c.text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->text, c.text);
        EXPECT_EQ(url->scheme, c.scheme);
        EXPECT_EQ(url->user, c.user);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->path, c.path);
        EXPECT_EQ(url->query, c.query);
        EXPECT_EQ(url->fragment, c.fragment);
    }
}

TEST(Url, RefusesWhatIsNotOneAbsoluteUrl) {
    const char* cases[] = {
        "",
        "teams.microsoft.com/l/meetup-join/",  // relative
        "//teams.microsoft.com/",
        "/path",
        ":no-scheme",
        "1https://a.example/",
        "ht tp://a.example/",
        "ht_tp://a.example/",
        // Whitespace and control characters anywhere (browsers strip tabs and line breaks).
        "https://a.example/ x",
        " https://a.example/",
        "https://a.example/\t",
        "https://a.exa\nmple/",
        "https://a.example/\x7f",
        // Backslashes: browsers read them as "/", which moves the host.
        "https://evil.com\\@teams.microsoft.com/",
        "https:\\\\teams.microsoft.com/",
        "https://teams.microsoft.com\\.evil.com/",
        "https://a.example/p\\q",
        // Characters a URL may not hold raw.
        "https://a.example/<x>",
        "https://a.example/\"x\"",
        "https://a.example/{x}",
        "https://a.example/a|b",
        "https://a.example/a^b",
        "https://a.example/a`b",
        "https://a.example/a[b]",
        "https://a.example/#a#b",
        "https://a.example/caf\xc3\xa9",  // raw UTF-8
        // Percent escapes.
        "https://a.example/%",
        "https://a.example/%4",
        "https://a.example/%4g",
        "https://a.example/?q=%zz",
        "https://a.example/#%",
        "https://u%2@a.example/",
        // Hosts.
        "https://",
        "https:///evil.com",
        "https://:443/",
        "https://u@/",
        "https:evil.com/",
        "https:/evil.com/",
        "http:evil.com",
        "https://a..example/",
        "https://.a.example/",
        "https://a.example./",
        "https://teams%2Emicrosoft.com/",  // browsers decode it; we would not
        "https://t\xc3\xa9" "ams.microsoft.com/",
        "https://a.example!/",
        "https://a@b@evil.com/",
        "https://teams.microsoft.com@@evil.com/",
        // IP literals in brackets are not needed and not read.
        "https://[::1]/",
        "https://[::1]:8443/",
        "https://[v1.x]/",
        "https://a.example]/",
        // Ports.
        "https://a.example:/",
        "https://a.example:0/",
        "https://a.example:0443/",
        "https://a.example:65536/",
        "https://a.example:99999999999999999999/",
        "https://a.example:44a/",
        "https://a.example:-1/",
        "https://a.example:443:443/",
        "https://a.example: 443/",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        EXPECT_EQ(Url::parse(c), std::nullopt);
    }
    // An embedded NUL byte (the C string above stops short of it).
    EXPECT_EQ(Url::parse(std::string_view("https://a.example/\0x", 20)), std::nullopt);
}

TEST(Url, DecodesThePath) {
    const std::pair<const char*, std::string> cases[] = {
        {"https://a.example/a%20b", "/a b"},
        {"https://a.example/l%2Fmeetup-join%2f", "/l/meetup-join/"},
        {"https://a.example/%25%34%31", "/%41"},  // decoded once only
        {"https://a.example/%00", std::string("/\0", 2)},
        {"https://a.example", ""},
        {"https://a.example/%e2%80%a6?x=%20#%20", "/\xe2\x80\xa6"},
    };
    for (const auto& [text, decoded] : cases) {
        SCOPED_TRACE(text);
        auto url = Url::parse(text);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->decodedPath(), decoded);
    }
}

}  // namespace
}  // namespace panelwick
