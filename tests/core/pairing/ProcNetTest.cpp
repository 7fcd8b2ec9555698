/*
 * Checks how ProcNet reads the Linux routing and neighbour tables from text handed to it: gateway
 * picks the router of an interface, hardwareAddress the hardware address behind an IP address.
 * Each table is tried first on a recorded fixture and then on small hand-written rows, so that a
 * failure points to one parsing rule. The live system is not consulted. Input that breaks a rule
 * must give nullopt, not an exception or a partial result.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "core/pairing/ProcNet.hpp"
#include "support/Fixture.hpp"

namespace panelwick {
namespace {

using std::nullopt;
using test::fixture;

// The kernel writes addresses in host byte order; the fixtures come from a little-endian machine.
bool littleEndian() { return std::endian::native == std::endian::little; }

// Lays out the eleven tab-separated columns of /proc/net/route; the five that no case depends on
// are fixed at 0. Addresses are hex in host order: on a little-endian machine 0101A8C0 stands for
// the bytes C0 A8 01 01, which is 192.168.1.1.
std::string routeRow(const char* interface, const char* destination, const char* gateway, const char* flags,
                     const char* metric, const char* mask) {
    return std::string(interface) + "\t" + destination + "\t" + gateway + "\t" + flags + "\t0\t0\t" + metric + "\t" +
           mask + "\t0\t0\t0\n";
}

TEST(ProcNetRoute, Fixture) {
    if (!littleEndian()) GTEST_SKIP() << "fixture written on a little-endian machine";
    const std::string table = fixture("network/proc-net-route.txt");
    EXPECT_EQ(ProcNet::gateway(table, "wlp2s0"), "192.168.1.1");
    // Two default routes: the lower metric wins although it comes second.
    EXPECT_EQ(ProcNet::gateway(table, "enp0s31f6"), "192.168.1.254");
    // A default route without the gateway flag is no router.
    EXPECT_EQ(ProcNet::gateway(table, "docker0"), nullopt);
    EXPECT_EQ(ProcNet::gateway(table, "lo"), nullopt);
    // Iface is the first word of the kernel's heading line, which must not pass for a row.
    EXPECT_EQ(ProcNet::gateway(table, "Iface"), nullopt);
    EXPECT_EQ(ProcNet::gateway(table, ""), nullopt);
}

TEST(ProcNetRoute, Rows) {
    if (!littleEndian()) GTEST_SKIP() << "rows written in little-endian order";
    struct Case {
        const char* what;
        std::string table;
        std::optional<std::string> gateway;
    };
    // Flags are hex bits, 1 for up and 2 for gateway, and both must be set: 0c03 passes with its
    // extra bits, while 0002 and 0001 each lack one. A default route needs a zero destination and
    // a zero mask. The address 101A8C0 is refused for having seven digits instead of eight.
    const Case cases[] = {
        {"plain", routeRow("eth0", "00000000", "0101A8C0", "0003", "0", "00000000"), "192.168.1.1"},
        {"flags in lower case, more bits", routeRow("eth0", "00000000", "FE01A8C0", "0c03", "0", "00000000"),
         "192.168.1.254"},
        {"not up", routeRow("eth0", "00000000", "0101A8C0", "0002", "0", "00000000"), nullopt},
        {"no gateway flag", routeRow("eth0", "00000000", "0101A8C0", "0001", "0", "00000000"), nullopt},
        {"gateway 0.0.0.0", routeRow("eth0", "00000000", "00000000", "0003", "0", "00000000"), nullopt},
        {"not default", routeRow("eth0", "0001A8C0", "0101A8C0", "0003", "0", "00FFFFFF"), nullopt},
        {"mask not zero", routeRow("eth0", "00000000", "0101A8C0", "0003", "0", "00FFFFFF"), nullopt},
        {"other interface", routeRow("eth1", "00000000", "0101A8C0", "0003", "0", "00000000"), nullopt},
        {"short address", routeRow("eth0", "00000000", "101A8C0", "0003", "0", "00000000"), nullopt},
        {"signed flags", routeRow("eth0", "00000000", "0101A8C0", "-3", "0", "00000000"), nullopt},
        {"negative metric", routeRow("eth0", "00000000", "0101A8C0", "0003", "-1", "00000000"), nullopt},
        {"metric too large", routeRow("eth0", "00000000", "0101A8C0", "0003", "99999999999", "00000000"), nullopt},
        {"equal metrics: the first",
         routeRow("eth0", "00000000", "0101A8C0", "0003", "5", "00000000") +
             routeRow("eth0", "00000000", "0201A8C0", "0003", "5", "00000000"),
         "192.168.1.1"},
        {"lower metric later",
         routeRow("eth0", "00000000", "0101A8C0", "0003", "5", "00000000") +
             routeRow("eth0", "00000000", "0201A8C0", "0003", "4", "00000000"),
         "192.168.1.2"},
        {"broken row skipped", "eth0\t00000000\n" + routeRow("eth0", "00000000", "0101A8C0", "0003", "0", "00000000"),
         "192.168.1.1"},
        {"spaces instead of tabs", "eth0 00000000 0101A8C0 0003 0 0 0 00000000 0 0 0", "192.168.1.1"},
        {"edge address", routeRow("eth0", "00000000", "FFFFFFFF", "0003", "0", "00000000"), "255.255.255.255"},
        {"empty", "", nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcNet::gateway(c.table, "eth0"), c.gateway) << c.what;
}

TEST(ProcNetArp, Fixture) {
    const std::string table = fixture("network/proc-net-arp.txt");
    struct Case {
        const char* address;
        const char* interface;
        std::optional<std::string> hardware;
    };
    const Case cases[] = {
        {"192.168.1.77", "wlp2s0", nullopt},                  // incomplete: zeros, flags 0
        {"192.168.1.1", "wlp2s0", "a4:2b:b0:c1:d2:e3"},      // the incomplete row is passed over
        {"192.168.1.254", "enp0s31f6", "3c:22:fb:12:34:56"},  // normalised
        {"192.168.1.254", "wlp2s0", nullopt},
        {"192.168.1.10", "wlp2s0", "00:1b:2c:03:4e:5f"},
        {"192.168.1.100", "wlp2s0", nullopt},
        {"192.168.1", "wlp2s0", nullopt},
        {"IP", "Device", nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcNet::hardwareAddress(table, c.address, c.interface), c.hardware) << c.address << " " << c.interface;
    }
}

TEST(ProcNetArp, Rows) {
    struct Case {
        const char* row;
        std::optional<std::string> hardware;
    };
    // The flag with the value 2 means complete, so 0x6 passes and 0x4 does not; the 0x prefix may
    // be left out. A row needs exactly six fields and a six-byte address that is not all zeros,
    // which rules out the 20-byte InfiniBand one.
    const Case cases[] = {
        {"10.0.0.1 0x1 0x2 a4:2b:b0:c1:d2:e3 * eth0", "a4:2b:b0:c1:d2:e3"},
        {"10.0.0.1\t0x1\t0x6\ta4:2b:b0:c1:d2:e3\t*\teth0\r", "a4:2b:b0:c1:d2:e3"},  // permanent and complete
        {"10.0.0.1 0x1 2 a4:2b:b0:c1:d2:e3 * eth0", "a4:2b:b0:c1:d2:e3"},
        {"10.0.0.1 0x1 0x2 00:00:00:00:00:00 * eth0", nullopt},  // complete but no address
        {"10.0.0.1 0x1 0x0 a4:2b:b0:c1:d2:e3 * eth0", nullopt},
        {"10.0.0.1 0x1 0x4 a4:2b:b0:c1:d2:e3 * eth0", nullopt},
        {"10.0.0.1 0x1 0x c a4:2b:b0:c1:d2:e3 * eth0", nullopt},
        {"10.0.0.1 0x1 0xzz a4:2b:b0:c1:d2:e3 * eth0", nullopt},
        {"10.0.0.1 0x1 0x2 a4:2b:b0:c1:d2 * eth0", nullopt},
        {"10.0.0.1 0x20 0x2 80:00:02:08:fe:80:00:00:00:00:00:00:00:11:75:00:00:6f:ab:cd * ib0", nullopt},
        {"10.0.0.1 0x1 0x2 a4:2b:b0:c1:d2:e3 * eth0 extra", nullopt},
        {"10.0.0.1 0x1 0x2 a4:2b:b0:c1:d2:e3 eth0", nullopt},
        {"010.0.0.1 0x1 0x2 a4:2b:b0:c1:d2:e3 * eth0", nullopt},
        {"", nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ProcNet::hardwareAddress(c.row, "10.0.0.1", "eth0"), c.hardware) << c.row;
}

TEST(ProcNet, GarbageGivesNothing) {
    // The length 4 is needed because the text holds null bytes, at which the plain constructor
    // would stop. The row of eleven zeros has enough columns and matches interface "0", so it must
    // be refused for its field values.
    const std::string garbage[] = {std::string("\0\t\0\n", 4), "\xff\xfe", std::string(50000, '\t'),
                                   std::string(50000, '0'), "0 0 0 0 0 0 0 0 0 0 0\n", "\n\n\n"};
    for (const std::string& g : garbage) {
        EXPECT_EQ(ProcNet::gateway(g, "0"), nullopt);
        EXPECT_EQ(ProcNet::hardwareAddress(g, "0", "0"), nullopt);
    }
}

}  // namespace
}  // namespace panelwick
