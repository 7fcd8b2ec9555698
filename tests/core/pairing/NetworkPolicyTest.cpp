/*
 * Checks the text parsers and comparisons that decide on which network links to listen. A router's
 * IPv4 address is read from route or netstat output, its hardware address from arp output or a
 * network signature, and a link is chosen when its router's hardware address is in a given set.
 * The functions take text and return a value or nullopt, so no command is run here; longer outputs
 * come from fixture files and the rest stands in tables. The tests share no state and need no
 * order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/pairing/NetworkPolicy.hpp"
#include "support/Fixture.hpp"

namespace panelwick {
namespace {

using Kind = NetworkLink::Kind;
using std::nullopt;
using test::fixture;

// Writes the highest byte first, so 0xC0A8010A becomes 192.168.1.10.
std::string dotted(std::uint32_t v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." + std::to_string((v >> 8) & 255) +
           "." + std::to_string(v & 255);
}

TEST(NetworkPolicyIPv4, Forms) {
    // Leading zeros are read as decimal, not octal, so 010 is 10, and their number is not limited.
    // A value above 255 is refused however long it is; the 20-digit row would overflow a 64-bit
    // integer. Signs, blanks and hex prefixes are refused, although common number readers accept
    // some of them.
    const std::pair<std::string, std::optional<std::array<std::uint8_t, 4>>> cases[] = {
        {"1.2.3.4", std::array<std::uint8_t, 4>{1, 2, 3, 4}},
        {"010.0.0.1", std::array<std::uint8_t, 4>{10, 0, 0, 1}},
        {"0.0.0.0", std::array<std::uint8_t, 4>{0, 0, 0, 0}},
        {"255.255.255.255", std::array<std::uint8_t, 4>{255, 255, 255, 255}},
        {"0000000000255.1.1.1", std::array<std::uint8_t, 4>{255, 1, 1, 1}},
        {"1.2.3", nullopt},
        {"1.2.3.4.5", nullopt},
        {"1..2.3", nullopt},
        {"1.2.3.", nullopt},
        {".1.2.3", nullopt},
        {"1.2.3.256", nullopt},
        {"1.2.3.4 ", nullopt},
        {" 1.2.3.4", nullopt},
        {"1.2.3.+4", nullopt},
        {"1.2.3.-4", nullopt},
        {"1.2.3.0x4", nullopt},
        {"1.2.3.99999999999999999999", nullopt},
        {"", nullopt},
        {"fe80::1", nullopt},
        {"router.local", nullopt},
        {"\xd9\xa1.2.3.4", nullopt},  // an Arabic-Indic digit is no decimal digit here
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(NetworkPolicy::octets(text), expected) << text;
        // Both functions must agree on each text, or a caller that tests first and reads after
        // could find no octets.
        EXPECT_EQ(NetworkPolicy::isIPv4(text), expected.has_value()) << text;
    }
}

TEST(NetworkPolicySameNetwork, Table) {
    struct Case {
        const char* remote;
        const char* local;
        const char* mask;
        bool same;
    };
    const Case cases[] = {
        {"192.168.1.50", "192.168.1.20", "255.255.255.0", true},
        {"192.168.2.50", "192.168.1.20", "255.255.255.0", false},
        {"192.168.1.0", "192.168.1.20", "255.255.255.0", true},
        {"192.168.1.255", "192.168.1.20", "255.255.255.0", true},
        {"192.168.0.255", "192.168.1.20", "255.255.255.0", false},
        {"192.168.1.20", "192.168.1.20", "255.255.255.255", true},
        {"192.168.1.21", "192.168.1.20", "255.255.255.255", false},
        {"8.8.8.8", "192.168.1.20", "0.0.0.0", false},
        {"192.168.1.20", "192.168.1.20", "0.0.0.0", false},
        {"10.9.8.7", "10.1.8.1", "255.0.255.0", true},   // only the first and third octets count
        {"10.9.7.7", "10.1.8.1", "255.0.255.0", false},
        {"11.9.8.7", "10.1.8.1", "255.0.255.0", false},
        {"0.0.0.0", "0.0.0.1", "255.255.255.254", true},
        {"255.255.255.255", "0.0.0.0", "0.0.0.1", false},
        {"255.255.255.254", "0.0.0.0", "0.0.0.1", true},
        {"fe80::1", "192.168.1.20", "255.255.255.0", false},
        {"::ffff:192.168.1.50", "192.168.1.20", "255.255.255.0", false},
        {"my-mac.local", "192.168.1.20", "255.255.255.0", false},
        {"", "192.168.1.20", "255.255.255.0", false},
        {"192.168.1.50", "", "255.255.255.0", false},
        {"192.168.1.50", "192.168.1.20", "", false},
        {"192.168.1.50", "192.168.1.20", "255.255.255", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkPolicy::onSameNetwork(c.remote, c.local, c.mask), c.same)
            << c.remote << " " << c.local << " " << c.mask;
    }
}

TEST(NetworkPolicySameNetwork, EveryPrefixLength) {
    const std::uint32_t local = 0xC0A8010Au;  // 192.168.1.10
    for (int prefix = 0; prefix <= 32; ++prefix) {
        // Shifting a 32-bit value by 32 is undefined in C++, so prefix 0 gets its mask directly.
        // For prefix 24 the shift is 8 and the mask 255.255.255.0.
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
        const std::string maskText = dotted(mask);
        SCOPED_TRACE("/" + std::to_string(prefix) + " " + maskText);
        // Flipping the last bit inside the mask leaves the network; the first bit outside does not.
        if (prefix > 0) {
            const std::uint32_t inside = std::uint32_t{1} << (32 - prefix);
            EXPECT_FALSE(NetworkPolicy::onSameNetwork(dotted(local ^ inside), dotted(local), maskText));
        }
        if (prefix < 32) {
            const std::uint32_t outside = std::uint32_t{1} << (31 - prefix);
            EXPECT_EQ(NetworkPolicy::onSameNetwork(dotted(local ^ outside), dotted(local), maskText), prefix > 0);
            EXPECT_EQ(NetworkPolicy::onSameNetwork(dotted(local | ~mask), dotted(local), maskText), prefix > 0);
            EXPECT_EQ(NetworkPolicy::onSameNetwork(dotted(local & mask), dotted(local), maskText), prefix > 0);
        }
        EXPECT_EQ(NetworkPolicy::onSameNetwork(dotted(local), dotted(local), maskText), prefix > 0);
    }
}

TEST(NetworkPolicyHardwareAddress, Normalised) {
    // An address needs six groups of one or two hex digits with colons between them. Single digits
    // are padded and letters lowered, so each address has one spelling and can be compared as
    // plain text. A group of three digits is refused even if it starts with a zero.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"00:1b:2c:03:4e:5f", "00:1b:2c:03:4e:5f"},
        {"0:1B:2c:3:4e:5F", "00:1b:2c:03:4e:5f"},
        {"A4:2B:B0:C1:D2:E3", "a4:2b:b0:c1:d2:e3"},
        {"0:0:0:0:0:0", "00:00:00:00:00:00"},
        {"00:1b:2c:03:4e", nullopt},
        {"00:1b:2c:03:4e:5f:60", nullopt},
        {"00:1b:2c:003:4e:5f", nullopt},
        {"00:1b::03:4e:5f", nullopt},
        {"00:1b:2c:03:4e:", nullopt},
        {":00:1b:2c:03:4e", nullopt},
        {"00-1b-2c-03-4e-5f", nullopt},
        {"00:1b:2c:03:4e:5g", nullopt},
        {"00:1b:2c:03:4e: 5", nullopt},
        {"(incomplete)", nullopt},
        {"", nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NetworkPolicy::normalisedHardwareAddress(in), out) << in;
}

TEST(NetworkPolicyRoute, Fixtures) {
    // Only the first capture yields an IPv4 gateway. The other two must give nothing, so that no
    // other field is mistaken for a router.
    EXPECT_EQ(NetworkPolicy::gatewayFromRoute(fixture("network/route-get-default-en0.txt")), "192.168.1.1");
    EXPECT_EQ(NetworkPolicy::gatewayFromRoute(fixture("network/route-get-default-inet6.txt")), nullopt);
    EXPECT_EQ(NetworkPolicy::gatewayFromRoute(fixture("network/route-get-default-utun.txt")), nullopt);
}

TEST(NetworkPolicyRoute, Lines) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"gateway: 10.0.0.1", "10.0.0.1"},
        {"  \t gateway \t:\t 10.0.0.1 \t", "10.0.0.1"},
        {"gateway:10.0.0.1\r", nullopt},  // a carriage return is not a blank
        {"Gateway: 10.0.0.1", nullopt},
        {"gateway: 10.0.0.1:80", nullopt},
        {"gateway: 10.0.0", nullopt},
        {"gateway:", nullopt},
        {"gateway", nullopt},
        {": 10.0.0.1", nullopt},
        {"gateway: fe80::1%en0\ngateway: 10.0.0.2\ngateway: 10.0.0.3", "10.0.0.2"},
        {"interface: en0\n\n\ngateway: 10.0.0.4\n", "10.0.0.4"},
        {"route: writing to routing socket: not in table", nullopt},
        {"", nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NetworkPolicy::gatewayFromRoute(in), out) << in;
}

TEST(NetworkPolicyNetstat, Fixture) {
    const std::string table = fixture("network/netstat-rn-inet.txt");
    // The first default row for the interface wins; the link#22 row belongs to utun4.
    EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(table, "en0"), "192.168.1.1");
    EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(table, "en7"), "10.20.0.1");
    EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(table, "utun4"), nullopt);
    EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(table, "lo0"), nullopt);
    EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(table, "en1"), nullopt);
    // An empty interface name must not act as a wildcard for the first default row.
    EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(table, ""), nullopt);
}

TEST(NetworkPolicyNetstat, Rows) {
    struct Case {
        const char* output;
        std::optional<std::string> gateway;
    };
    // A row counts when it starts with "default", has an IPv4 address as its second field and ends
    // with the exact interface name. That is why a trailing 1179 hides en0, and why en00 does not
    // match. A row that names the interface but holds link#6 is skipped and the search goes on to
    // 10.0.0.9.
    const Case cases[] = {
        {"default 10.0.0.1 UGSc en0", "10.0.0.1"},
        {"default link#6 UCSIg en0\ndefault 10.0.0.9 UGScIg en0", "10.0.0.9"},
        {"default 10.0.0.1 UGSc en1\ndefault 10.0.0.2 UGSc en0", "10.0.0.2"},
        {"default 10.0.0.1 UGSc en0 1179", nullopt},      // expiry filled in
        {"default 10.0.0.1 en0", nullopt},                // fewer than four fields
        {"default\t10.0.0.1\tUGSc\ten0", nullopt},        // tabs do not separate
        {"Default 10.0.0.1 UGSc en0", nullopt},
        {"0.0.0.0 10.0.0.1 UGSc en0", nullopt},
        {"default 10.0.0.256 UGSc en0", nullopt},
        {"default 10.0.0.1 UGSc en00", nullopt},
        {"", nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(c.output, "en0"), c.gateway) << c.output;
}

TEST(NetworkPolicyArp, Entries) {
    // The address is the word after the first standalone "at". Words are split at spaces and line
    // feeds, and several spaces count as one, but a tab does not split. The first "at" is final:
    // when "(incomplete)" follows it, the result is nothing even if a good address comes later.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"? (192.168.1.1) at a4:2b:b0:c1:d2:e3 on en0 ifscope [ethernet]\n", "a4:2b:b0:c1:d2:e3"},
        {"? (192.168.1.10) at 0:1b:2c:3:4e:5f on en0 ifscope [ethernet]", "00:1b:2c:03:4e:5f"},
        {"? (192.168.1.1) at (incomplete) on en0 ifscope [ethernet]", nullopt},
        {"192.168.1.1 (192.168.1.1) -- no entry", nullopt},
        {"? (192.168.1.1) at", nullopt},
        {"? (192.168.1.1) at\n", nullopt},
        {"at\na4:2b:b0:c1:d2:e3", "a4:2b:b0:c1:d2:e3"},
        {"? (192.168.1.1)  at   a4:2b:b0:c1:d2:e3", "a4:2b:b0:c1:d2:e3"},
        {"? (1.1.1.1) at (incomplete) on en0 at a4:2b:b0:c1:d2:e3", nullopt},  // later "at" words are not tried
        {"? (192.168.1.1) AT a4:2b:b0:c1:d2:e3", nullopt},
        {"? (192.168.1.1) at\ta4:2b:b0:c1:d2:e3", nullopt},  // tab does not separate
        {"", nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NetworkPolicy::hardwareAddressFromArp(in), out) << in;
}

TEST(NetworkPolicyArp, TableFixture) {
    const std::string table = fixture("network/arp-an.txt");
    struct Case {
        const char* address;
        const char* interface;
        std::optional<std::string> hardware;
    };
    // The same address can appear on two interfaces, so both have to match. They match in full
    // only: 192.168.1 and en are mere beginnings of an entry's address and interface and find
    // nothing.
    const Case cases[] = {
        // The incomplete en7 entry for 192.168.1.1 comes first and is passed over.
        {"192.168.1.1", "en0", "a4:2b:b0:c1:d2:e3"},
        {"192.168.1.1", "en7", nullopt},
        {"192.168.1.10", "en0", "00:1b:2c:03:4e:5f"},
        {"10.20.0.1", "en7", "3c:22:fb:12:34:56"},
        {"10.20.0.1", "en0", nullopt},
        {"192.168.1.2", "en0", nullopt},
        {"192.168.1", "en0", nullopt},
        {"192.168.1.1", "en", nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable(table, c.address, c.interface), c.hardware)
            << c.address << " " << c.interface;
    }
}

TEST(NetworkPolicyArp, TableLines) {
    // 192.168.1.1 does not match an entry for 192.168.1.10.
    EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable("? (192.168.1.10) at 0:1b:2c:3:4e:5f on en0 ifscope",
                                                         "192.168.1.1", "en0"),
              nullopt);
    // The interface name last on its line, with no blank after it, is passed over.
    EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable("? (192.168.1.1) at 0:1b:2c:3:4e:5f on en0", "192.168.1.1",
                                                         "en0"),
              nullopt);
    // The same entry is found once a blank follows the name. The blank marks where the name ends,
    // which keeps a search for en from stopping at en0.
    EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable("? (192.168.1.1) at 0:1b:2c:3:4e:5f on en0 \n", "192.168.1.1",
                                                         "en0"),
              "00:1b:2c:03:4e:5f");
    EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable("", "192.168.1.1", "en0"), nullopt);
    // With an empty address and interface this line has the right frame, but no hardware address
    // stands in it, so the result is still nothing.
    EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable("() at  on  ", "", ""), nullopt);
}

TEST(NetworkPolicySignature, Items) {
    // Items are split at semicolons, and the key must match exactly: case counts and blanks are
    // not trimmed. The first item with the key decides, so zz or an empty value gives nothing
    // although a good item follows. This differs from the route and netstat readers, which go on
    // searching. Empty items do no harm, and a good value comes out in normalised form.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"IPv4.Router=192.168.1.1;IPv4.RouterHardwareAddress=0:1b:2c:3:4e:5f", "00:1b:2c:03:4e:5f"},
        {";;IPv4.RouterHardwareAddress=A4:2B:B0:C1:D2:E3;", "a4:2b:b0:c1:d2:e3"},
        {"IPv4.Router=192.168.1.1", nullopt},
        {"IPv4.RouterHardwareAddress=zz;IPv4.RouterHardwareAddress=0:1b:2c:3:4e:5f", nullopt},
        {"IPv4.RouterHardwareAddress=;IPv4.RouterHardwareAddress=0:1b:2c:3:4e:5f", nullopt},
        {"IPv4.Router=1.1.1.1; IPv4.RouterHardwareAddress=0:1b:2c:3:4e:5f", nullopt},
        {"IPv4.RouterHardwareAddress =0:1b:2c:3:4e:5f", nullopt},
        {"IPv4.RouterHardwareAddress= 0:1b:2c:3:4e:5f", nullopt},
        {"=IPv4.RouterHardwareAddress=0:1b:2c:3:4e:5f", nullopt},
        {"ipv4.routerhardwareaddress=0:1b:2c:3:4e:5f", nullopt},
        {"IPv4.RouterHardwareAddress", nullopt},
        {"", nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NetworkPolicy::hardwareAddressFromSignature(in), out) << in;
}

TEST(NetworkPolicyListenOn, Table) {
    const std::string router = "00:1b:2c:03:4e:5f";
    // Most links share one router, so the kind alone shuts out lo0 and bridge0. en8 has no known
    // router, en9 has one written in upper case, and en0 appears twice.
    const std::vector<NetworkLink> links = {
        {.name = "en0", .kind = Kind::wifi, .router = router},
        {.name = "lo0", .kind = Kind::loopback, .router = router},
        {.name = "en7", .kind = Kind::ethernet, .router = router},
        {.name = "bridge0", .kind = Kind::other, .router = router},
        {.name = "en8", .kind = Kind::ethernet, .router = std::nullopt},
        {.name = "en9", .kind = Kind::ethernet, .router = "A4:2B:B0:C1:D2:E3"},
        {.name = "en0", .kind = Kind::wifi, .router = router},
    };
    // The result keeps the order of the links and does not remove duplicates, so en0 comes back
    // twice.
    EXPECT_EQ(NetworkPolicy::listenOn(links, {router}), (std::vector<std::string>{"en0", "en7", "en0"}));
    // The link's own address is lowered before the lookup, so en9 is found although it was given
    // in upper case.
    EXPECT_EQ(NetworkPolicy::listenOn(links, {"a4:2b:b0:c1:d2:e3"}), std::vector<std::string>{"en9"});
    // The caller lower-cases the set: an upper-case entry matches nothing.
    EXPECT_EQ(NetworkPolicy::listenOn(links, {"00:1B:2C:03:4E:5F"}), std::vector<std::string>{});
    // An empty set means listening on no link, not on all of them.
    EXPECT_EQ(NetworkPolicy::listenOn(links, {}), std::vector<std::string>{});
    EXPECT_EQ(NetworkPolicy::listenOn({}, {router}), std::vector<std::string>{});
}

TEST(NetworkLink, KindTextAndEquality) {
    EXPECT_EQ(NetworkLink::rawValue(Kind::wifi), "wifi");
    EXPECT_EQ(NetworkLink::rawValue(Kind::ethernet), "ethernet");
    EXPECT_EQ(NetworkLink::rawValue(Kind::loopback), "loopback");
    EXPECT_EQ(NetworkLink::rawValue(Kind::other), "other");
    // A difference in the router or the kind alone is enough to make two links unequal, even under
    // the same name.
    const NetworkLink a{.name = "en0", .kind = Kind::wifi, .router = std::nullopt};
    EXPECT_EQ(a, (NetworkLink{.name = "en0", .kind = Kind::wifi, .router = std::nullopt}));
    EXPECT_NE(a, (NetworkLink{.name = "en0", .kind = Kind::wifi, .router = "00:00:00:00:00:01"}));
    EXPECT_NE(a, (NetworkLink{.name = "en0", .kind = Kind::ethernet, .router = std::nullopt}));
}

TEST(NetworkPolicyParsers, GarbageGivesNothing) {
    // The explicit length 3 keeps the NUL bytes; without it the string would end at the first one
    // and be empty. The long runs check that size alone upsets no parser, and the gateway row has
    // the right key with a byte that is no digit.
    const std::string garbage[] = {
        std::string("\0\0\0", 3), "\xff\xfe\xfd", ":::::", "at at at", "(((((", ";;;===;;;", "\n\n\n",
        std::string(100000, 'x'), std::string(10000, ':'), "gateway: \xff.1.1.1",
    };
    for (const std::string& g : garbage) {
        EXPECT_EQ(NetworkPolicy::gatewayFromRoute(g), nullopt);
        EXPECT_EQ(NetworkPolicy::gatewayFromNetstat(g, "en0"), nullopt);
        EXPECT_EQ(NetworkPolicy::hardwareAddressFromArp(g), nullopt);
        EXPECT_EQ(NetworkPolicy::hardwareAddressFromArpTable(g, "1.1.1.1", "en0"), nullopt);
        EXPECT_EQ(NetworkPolicy::hardwareAddressFromSignature(g), nullopt);
        EXPECT_EQ(NetworkPolicy::normalisedHardwareAddress(g), nullopt);
        // The same garbage is passed three times, so a comparison of equal texts that skipped the
        // parsing would wrongly give true.
        EXPECT_FALSE(NetworkPolicy::onSameNetwork(g, g, g));
    }
}

}  // namespace
}  // namespace panelwick
