/*
 * Checks the decisions made before an update is offered or accepted, all of them on plain strings.
 * UpdateSite::make validates the host and team, and its feed method gives the address of the feed.
 * Updates::parse turns the feed's JSON into an offer, or nothing if a required field, the package
 * address or the size of the feed breaks a rule. isNewer compares versions, and isOurs reads the
 * text of a signature check and looks for the expected team. The host and team always come from
 * the caller here, never from the feed or the package.
 */
#include <gtest/gtest.h>

#include "core/base/Text.hpp"
#include "core/updates/Updates.hpp"

namespace panelwick {
namespace {

constexpr const char* host = "downloads.example.com";
constexpr const char* team = "AB12CD34EF";
// Sixty-four hex digits, the length of a SHA-256 digest written as text.
const std::string digest(64, 'a');

TEST(Updates, VersionForm) {
    // A version has two to four parts of one to six digits each. Leading zeros are allowed, but
    // signs, spaces, suffixes and non-ASCII bytes are not.
    for (const char* yes : {"1.2", "1.2.3", "10.20.30.40", "000001.0", "0.0", "999999.999999"})
        EXPECT_TRUE(Updates::isVersion(yes)) << yes;
    for (const char* no : {"", "1", "1.2.3.4.5", "1..2", ".1", "1.2.", "1234567.0", "1.2a", "+1.2", " 1.2", "1.2 ",
                           "1.2-beta", "-1.2", "1,2", "1.\xd9\xa3", "\xef\xbc\x91.2"})
        EXPECT_FALSE(Updates::isVersion(no)) << no;
}

TEST(Updates, VersionOrder) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    // Parts are compared as numbers, so 1.10 is newer than 1.9, and missing parts count as zero,
    // so 1.2 and 1.2.0 are equal. If either side isn't a valid version the answer is false, which
    // means an unreadable current version never leads to an offer.
    const Case cases[] = {
        {"1.10", "1.9", true},    {"1.9", "1.10", false},   {"1.2", "1.2.0", false},   {"1.2.0", "1.2", false},
        {"01.2", "1.2", false},   {"1.2.1", "1.2", true},   {"1.2", "1.2.1", false},   {"2.0", "10.0", false},
        {"10.0", "2.0", true},    {"1.2.3.4", "1.2.3", true}, {"1.3", "1.2 beta", false}, {"1.3 beta", "1.2", false},
        {"1.3", "", false},       {"999999.0", "999998.999999.999999.999999", true},
    };
    for (const auto& c : cases) EXPECT_EQ(Updates::isNewer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

TEST(Updates, PackageAddresses) {
    const std::string base = std::string("https://") + host;
    // The longest address allowed is 512 bytes. Besides the base and the run of letters it holds
    // /quillaby/ (10) and .pkg (4), hence the 14: with a base of 29 bytes the run is 469. The
    // refused list has the same address one byte longer.
    for (std::string yes : {base + "/quillaby/x.pkg", base + "/quillaby/2/x.pkg", base + "/quillaby/Quillaby%201.4.pkg",
                            base + "/quillaby/" + std::string(512 - base.size() - 14, 'a') + ".pkg"})
        EXPECT_TRUE(Updates::isAllowed(yes, host)) << yes;
    // The scheme, host, folder and extension must match exactly, including case. A host that only
    // begins with the right name, or has it in the path, is refused, and so are ports, user names,
    // queries and fragments, even an empty query. Escapes such as %20 are fine, but %2E%2E and %2F
    // are not, because decoding them would change the path's folders.
    for (std::string no : {
             std::string("http://") + host + "/quillaby/x.pkg",
             std::string("HTTPS://") + host + "/quillaby/x.pkg",
             base + ":443/quillaby/x.pkg",
             base + "/quillaby/x.pkg?a=1",
             base + "/quillaby/x.pkg?",
             base + "/quillaby/x.pkg#f",
             std::string("https://user@") + host + "/quillaby/x.pkg",
             std::string("https://u:p@") + host + "/quillaby/x.pkg",
             std::string("https://DOWNLOADS.example.com/quillaby/x.pkg"),
             std::string("https://downloads.example.co/quillaby/x.pkg"),
             std::string("https://downloads.example.com.evil.test/quillaby/x.pkg"),
             std::string("https://evil.test/") + host + "/quillaby/x.pkg",
             base + "/quillaby/../x.pkg",
             base + "/quillaby/%2E%2E/x.pkg",
             base + "/quillaby//x.pkg",
             base + "/quillaby/%2Fx.pkg",
             base + "/quillaby/x.PKG",
             base + "/quillaby/x.pkg/",
             base + "/other/x.pkg",
             base + "/Quillaby/x.pkg",
             base + "/quillaby.pkg",
             base + "/quillaby/" + std::string(513 - base.size() - 14, 'a') + ".pkg",
             base + "/quillaby/x .pkg",
             std::string("not a url"),
         })
        EXPECT_FALSE(Updates::isAllowed(no, host)) << no;
    EXPECT_FALSE(Updates::isAllowed(base + "/quillaby/x.pkg", "")) << "no host, nothing allowed";
}

// The members text goes after the package object, so it must bring its own leading comma or be
// empty.
std::string feed(const std::string& members, const std::string& package) {
    return "{\"version\":\"1.4.2\",\"package\":{" + package + "}" + members + "}";
}
// Both arguments are pasted in as raw text. That lets a test pass a size that is quoted,
// fractional or too large for an integer, which a numeric parameter couldn't express.
std::string goodPackage(const std::string& sha = std::string(64, 'a'), const std::string& size = "1000") {
    return std::string("\"url\":\"https://") + host + "/quillaby/Quillaby-1.4.2.pkg\",\"sha256\":\"" + sha +
           "\",\"size\":" + size;
}

TEST(Updates, FeedAnswers) {
    // Every field is compared once here, so the table below only has to check whether a feed is
    // accepted.
    auto offer = Updates::parse(feed(",\"notes\":\"Faster.\"", goodPackage()), host);
    ASSERT_TRUE(offer);
    EXPECT_EQ(*offer, (UpdateOffer{.version = "1.4.2",
                                   .package = std::string("https://") + host + "/quillaby/Quillaby-1.4.2.pkg",
                                   .sha256 = digest,
                                   .size = 1000,
                                   .notes = "Faster."}));

    struct Case {
        const char* name;
        std::string body;
        bool accepted;
    };
    const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    // One wrong part refuses the whole feed, even optional notes of the wrong type, while null
    // notes and unknown keys are accepted. The size must be a whole number from 1 to 209715200,
    // which is 200 * 1024 * 1024. The address is judged after JSON unescaping, so escaped slashes
    // pass.
    const Case cases[] = {
        {"upper-case digest", feed("", goodPackage(upper)), true},
        {"digest of 63", feed("", goodPackage(std::string(63, 'a'))), false},
        {"digest of 65", feed("", goodPackage(std::string(65, 'a'))), false},
        {"digest not hex", feed("", goodPackage(std::string(63, 'a') + "g")), false},
        {"size 0", feed("", goodPackage(digest, "0")), false},
        {"size -1", feed("", goodPackage(digest, "-1")), false},
        {"size at the cap", feed("", goodPackage(digest, "209715200")), true},
        {"size past the cap", feed("", goodPackage(digest, "209715201")), false},
        {"size as a string", feed("", goodPackage(digest, "\"1000\"")), false},
        {"size as a fraction", feed("", goodPackage(digest, "1000.5")), false},
        {"size past 64 bits", feed("", goodPackage(digest, "99999999999999999999")), false},
        {"notes as a number", feed(",\"notes\":5", goodPackage()), false},
        {"notes null", feed(",\"notes\":null", goodPackage()), true},
        {"extra keys", feed(",\"x\":[1,{}],\"channel\":\"beta\"", goodPackage() + ",\"mirror\":true"), true},
        {"version as a number",
         "{\"version\":1.4,\"package\":{" + goodPackage() + "}}", false},
        {"version no version", "{\"version\":\"1.4-beta\",\"package\":{" + goodPackage() + "}}", false},
        {"version null", "{\"version\":null,\"package\":{" + goodPackage() + "}}", false},
        {"no version", "{\"package\":{" + goodPackage() + "}}", false},
        {"no package", "{\"version\":\"1.4.2\"}", false},
        {"package as a string", "{\"version\":\"1.4.2\",\"package\":\"x\"}", false},
        {"package without url", feed("", "\"sha256\":\"" + digest + "\",\"size\":1"), false},
        {"url as a number", feed("", "\"url\":1,\"sha256\":\"" + digest + "\",\"size\":1"), false},
        {"url over http",
         feed("", std::string("\"url\":\"http://") + host + "/quillaby/x.pkg\",\"sha256\":\"" + digest + "\",\"size\":1"),
         false},
        {"url on another host",
         feed("", "\"url\":\"https://evil.test/quillaby/x.pkg\",\"sha256\":\"" + digest + "\",\"size\":1"), false},
        {"url with a port",
         feed("", std::string("\"url\":\"https://") + host + ":8443/quillaby/x.pkg\",\"sha256\":\"" + digest +
                      "\",\"size\":1"),
         false},
        {"url escaped slash",
         feed("", std::string("\"url\":\"https:\\/\\/") + host + "\\/quillaby\\/x.pkg\",\"sha256\":\"" + digest +
                      "\",\"size\":1"),
         true},
        {"keys are case-sensitive", "{\"Version\":\"1.4.2\",\"package\":{" + goodPackage() + "}}", false},
        {"top level an array", "[" + feed("", goodPackage()) + "]", false},
        {"not JSON", "version=1.4.2", false},
        {"empty", "", false},
        {"trailing garbage", feed("", goodPackage()) + "x", false},
        {"invalid UTF-8", feed(",\"notes\":\"\xff\"", goodPackage()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(Updates::parse(c.body, host).has_value(), c.accepted) << c.name;

    // These lines dereference the result without a check, which relies on the same feeds being
    // accepted above. An upper-case digest comes back in lower case, and null or missing notes
    // both come back as an empty string.
    EXPECT_EQ(Updates::parse(feed("", goodPackage(upper)), host)->sha256, text::toLowerASCII(upper));
    EXPECT_EQ(Updates::parse(feed(",\"notes\":null", goodPackage()), host)->notes, "");
    EXPECT_EQ(Updates::parse(feed("", goodPackage()), host)->notes, "");
    // The same feed that passed before is refused once the caller expects another host.
    EXPECT_FALSE(Updates::parse(feed("", goodPackage()), "other.example.com")) << "the feed names another host";
}

TEST(Updates, FeedSizeLimitAndNotes) {
    std::string body = feed(",\"notes\":\"\"", goodPackage());
    // Pads with spaces just before the closing brace, where JSON allows them. The body stays valid
    // at any length, so only its size can cause the refusal one byte later.
    body.insert(body.size() - 1, std::string(Updates::maxFeedBytes - body.size(), ' '));
    ASSERT_EQ(body.size(), 16384u);
    EXPECT_TRUE(Updates::parse(body, host));
    body.insert(body.size() - 1, " ");
    EXPECT_FALSE(Updates::parse(body, host)) << "16385 bytes are refused whatever they hold";

    // Notes are cut by characters a reader sees, never inside one.
    std::string notes;
    // Each character is three bytes and two code points, so the three ways of counting to 600 give
    // different cuts.
    for (int i = 0; i < 700; ++i) notes += "e\xcc\x81";  // e and a combining acute: one character
    auto offer = Updates::parse(feed(",\"notes\":\"" + notes + "\"", goodPackage()), host);
    ASSERT_TRUE(offer);
    // 600 characters of three bytes make 1800 bytes. Cutting at 600 code points would keep 900
    // bytes, and cutting at 600 bytes would keep only 200 characters.
    EXPECT_EQ(offer->notes, notes.substr(0, 600 * 3));
    // The JSON escape for a newline becomes a real one, and line breaks inside notes are kept.
    auto short_ = Updates::parse(feed(",\"notes\":\"line one\\nline two\"", goodPackage()), host);
    EXPECT_EQ(short_->notes, "line one\nline two");
}

TEST(Updates, PackageSigner) {
    // The tests build the output from these pieces so that a row can drop or replace one while the
    // others stay good.
    const std::string status = "Status: signed by a developer certificate issued by Apple for distribution";
    const std::string notary = "Notarization: trusted by the Apple notary service";
    const std::string chain = "Certificate Chain:\n    1. Developer ID Installer: Pellamor Ltd (AB12CD34EF)\n"
                              "       Expires: 2031-01-01\n    2. Developer ID Certification Authority\n";
    const std::string head = "Package \"x.pkg\":\n";
    struct Case {
        const char* name;
        std::string output;
        bool ours;
    };
    // Three things must hold together: the signing status, the notarization line, and a first
    // certificate entry of the Installer kind ending in the team in parentheses. Spaces and tabs
    // around lines don't matter. Only the first entry numbered 1 counts, so a matching one further
    // down can't make up for another team, and neither can an entry numbered 2.
    const Case cases[] = {
        {"good", head + "   " + status + "\n   " + notary + "\n" + chain, true},
        {"tabs and blank lines", head + "\t" + status + " \n\n\n\t" + notary + "\t\n" + chain, true},
        {"no notarization", head + status + "\n" + chain, false},
        {"no status", head + notary + "\n" + chain, false},
        {"other status", head + "Status: signed by a certificate trusted by macOS\n" + notary + "\n" + chain, false},
        {"application certificate",
         head + status + "\n" + notary + "\n    1. Developer ID Application: Pellamor Ltd (AB12CD34EF)\n", false},
        {"other team first, ours later",
         head + status + "\n" + notary + "\n    1. Developer ID Installer: Other (ZZ99ZZ99ZZ)\n" +
             "    1. Developer ID Installer: Pellamor Ltd (AB12CD34EF)\n",
         false},
        {"team with more after it",
         head + status + "\n" + notary + "\n    1. Developer ID Installer: Pellamor Ltd (AB12CD34EF) x\n", false},
        {"no first entry", head + status + "\n" + notary + "\n    2. Developer ID Installer: P (AB12CD34EF)\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Updates::isOurs(c.output, team), c.ours) << c.name;
    // An empty team must match nothing, even when the output is otherwise good.
    EXPECT_FALSE(Updates::isOurs(head + status + "\n" + notary + "\n" + chain, ""));
}

TEST(Updates, BuildSite) {
    EXPECT_EQ(UpdateSite::make(host, team), (UpdateSite{host, team}));
    EXPECT_EQ(UpdateSite::make(host, team)->feed(), "https://downloads.example.com/quillaby/latest.json");
    // The host must be lower case with no port, user, path or empty label. The team must be
    // exactly ten upper-case letters or digits, so the nine and eleven character ones fail.
    for (auto [h, t] : std::initializer_list<std::pair<const char*, const char*>>{
             {"", team}, {host, ""}, {"Downloads.example.com", team}, {"a.example:443", team}, {"u@a.example", team},
             {"a.example/x", team}, {"a..example", team}, {host, "ab12cd34ef"}, {host, "AB12CD34E"}, {host, "AB12CD34EF0"}})
        EXPECT_FALSE(UpdateSite::make(h, t)) << h << " " << t;
}

}  // namespace
}  // namespace panelwick
