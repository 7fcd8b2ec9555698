/*
 * Checks the link that carries a host, a port, a 64-digit pin and an optional 32-digit ticket. The
 * tests cover its different written forms, its JSON, and the reading of its text back into an
 * equal link. The two constants below serve all tests and do not change.
 */
#include <gtest/gtest.h>

#include "core/base/Json.hpp"
#include "core/pairing/PairingLink.hpp"

namespace panelwick {
namespace {

const std::string pin(64, 'a');
const std::string ticket = "0123456789abcdef0123456789abcdef";

TEST(PairingLink, TextsOfALink) {
    PairingLink link{"studio.local", 8443, pin, ticket};
    EXPECT_EQ(link.text(), "https://studio.local:8443/#k=" + pin + "&t=" + ticket);
    EXPECT_EQ(link.address(), "https://studio.local:8443/");
    // This form keeps the ticket and leaves out the pin, while remembered() does the reverse. Both
    // values stand after the #, a part of the address that browsers do not send to the server.
    EXPECT_EQ(link.firstAddress(), "https://studio.local:8443/#t=" + ticket);
    EXPECT_EQ(link.remembered(), (PairingLink{"studio.local", 8443, pin}));
    EXPECT_EQ(link.remembered().text(), "https://studio.local:8443/#k=" + pin);
    EXPECT_EQ(link.remembered().firstAddress(), "https://studio.local:8443/");
    // The port is written also when it is the default one.
    EXPECT_EQ((PairingLink{"studio.local", 443, pin}).address(), "https://studio.local:443/");
}

TEST(PairingLink, JSONKeepsItsOrderAndLeavesOutNoTicket) {
    PairingLink link{"studio.local", 8443, pin, ticket};
    // The raw text is compared because the order of the members matters here, and a parsed object
    // would not show it.
    EXPECT_EQ(link.json(), "{\"host\":\"studio.local\",\"port\":8443,\"pin\":\"" + pin + "\",\"ticket\":\"" + ticket + "\"}");
    auto parsed = json::parse(link.remembered().json());
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->contains("ticket"));
    EXPECT_EQ((*parsed)["port"], 8443);
}

TEST(PairingLink, ParseAcceptsWhatItWrites) {
    // The three links take in the lowest and highest port, 1 and 65535, and a link without a
    // ticket.
    for (const PairingLink& link : {PairingLink{"studio.local", 8443, pin, ticket}, PairingLink{"a.b.local", 1, pin},
                                    PairingLink{"x-1.local", 65535, std::string(64, '0'), std::string(32, 'f')}})
        EXPECT_EQ(PairingLink::parse(link.text()), link) << link.text();
    // A missing port reads as 443, the default of https, although text() itself writes the port
    // out.
    EXPECT_EQ(PairingLink::parse("https://studio.local/#k=" + pin), (PairingLink{"studio.local", 443, pin}));
}

TEST(PairingLink, ParseRefuses) {
    const std::string base = "https://studio.local:8443/#k=";
    // Near misses of a good link. Scheme, host, pin and ticket are all matched in lower case, the
    // host needs a name before .local, and ports 0 and 65536 lie just outside the range. Nothing
    // may follow the ticket, not even a lone ampersand.
    const std::string cases[] = {
        "http://studio.local:8443/#k=" + pin,
        "HTTPS://studio.local:8443/#k=" + pin,
        "https://studio.local:8443",
        "https://studio.local:8443/path#k=" + pin,
        "https://studio.local:8443/?q=1#k=" + pin,
        "https://studio.local:0/#k=" + pin,
        "https://studio.local:65536/#k=" + pin,
        "https://studio.local:084430/#k=" + pin,
        "https://studio.local:/#k=" + pin,
        "https://studio.local:84:43/#k=" + pin,
        "https://studio.local:+443/#k=" + pin,
        "https://Studio.local:8443/#k=" + pin,
        "https://studio.example:8443/#k=" + pin,
        "https://.local:8443/#k=" + pin,
        "https://local:8443/#k=" + pin,
        base + std::string(63, 'a'),
        base + std::string(65, 'a'),
        base + std::string(63, 'a') + "A",
        base + pin + "&t=" + ticket.substr(1),
        base + pin + "&t=" + ticket + "0",
        base + pin + "&t=0123456789ABCDEF0123456789abcdef",
        base + pin + "&" + ticket,
        base + pin + "&",
        base + pin + "&t=" + ticket + "&",
        base + pin + "&t=" + ticket + "&x=1",
        base + pin + std::string(400, 'a'),
        "",
    };
    for (const auto& text : cases) EXPECT_EQ(PairingLink::parse(text), std::nullopt) << text;
}

}  // namespace
}  // namespace panelwick
