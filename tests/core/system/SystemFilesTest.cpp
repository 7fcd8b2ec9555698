/*
 * Feeds text in the format of Linux system files to the parsers and compares the values they give
 * back, with no live system file read by the parsers themselves. Most tests start with a captured
 * fixture, then use a table of short texts for odd or damaged input. Counters, memory and uptime
 * come back as an optional that is empty when the text can't be used. Battery state takes two
 * steps: powerSupply reads one supply, then battery chooses among a list of them.
 */
#include <gtest/gtest.h>

#include "core/system/SystemFiles.hpp"
#include "support/Fixture.hpp"

namespace panelwick {
namespace {

using test::fixture;
using namespace SystemFiles;

TEST(SystemFiles, CpuTicksFromTheFirstLine) {
    // Busy is the first three columns, and total adds the next two.
    EXPECT_EQ(cpuTicks(fixture("system/proc-stat.txt")),
              (CpuTicks{.busy = 551628 + 112309 + 77771, .total = 551628 + 112309 + 77771 + 709736 + 858}));
    // Columns after the fifth are not counted: 1 2 3 4 5 6 7 8 gives busy 1+2+3 = 6 and total
    // 6+4+5 = 15. Four columns are enough, but three, a sign, a letter or a number past 64 bits
    // refuses the whole line.
    struct Case {
        std::string text;
        std::optional<CpuTicks> want;
    } cases[] = {
        {"cpu  1 2 3 4\n", CpuTicks{6, 10}},  // no iowait column
        {"cpu 1 2 3 4 5 6 7 8\ncpu0 9 9 9 9 9\n", CpuTicks{6, 15}},
        {"cpu0 1 2 3 4 5\n", std::nullopt},  // one processor, not the sum
        {"intr 1 2 3 4 5\ncpu 1 2 3 4 5\n", std::nullopt},
        {"cpu 1 2 3\n", std::nullopt},
        {"cpu 1 2 x 4 5\n", std::nullopt},
        {"cpu 1 2 -3 4 5\n", std::nullopt},
        {"cpu 99999999999999999999 2 3 4 5\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cpuTicks(c.text), c.want) << c.text;
}

TEST(SystemFiles, MemoryTotalAndAvailable) {
    EXPECT_EQ(memory(fixture("system/proc-meminfo.txt")),
              (Memory{.total = 24678060ll * 1024, .available = 16734516ll * 1024}));
    // Figures in kB become bytes, so 100 gives 100 * 1024 = 102400. The two lines may come in
    // either order and the last needs no newline, but both must be there with the kB unit.
    struct Case {
        std::string text;
        std::optional<Memory> want;
    } cases[] = {
        {"MemTotal: 100 kB\nMemAvailable: 40 kB\n", Memory{102400, 40960}},
        {"MemAvailable: 40 kB\nMemTotal:   100 kB", Memory{102400, 40960}},
        {"MemTotal: 100 kB\nMemFree: 40 kB\n", std::nullopt},  // no MemAvailable
        {"MemTotal: 100 MB\nMemAvailable: 40 kB\n", std::nullopt},
        {"MemTotal: -100 kB\nMemAvailable: 40 kB\n", std::nullopt},
        {"MemTotal: 9223372036854775807 kB\nMemAvailable: 40 kB\n", std::nullopt},  // past int64 in bytes
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(memory(c.text), c.want) << c.text;
}

TEST(SystemFiles, InterfaceBytesOfEveryRow) {
    EXPECT_EQ(interfaceBytes(fixture("system/proc-net-dev.txt")),
              (std::vector<InterfaceBytes>{{"lo", 166192957, 166192957},
                                           {"ifb0", 0, 0},
                                           {"ifb1", 0, 0},
                                           {"eth0", 273600257, 525838}}));
    // Two heading lines come before the rows. In a row the first number after the colon is bytes
    // received and the ninth is bytes sent, hence 7 for wlan0 and 9 for eth2.
    const std::string head = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
    // Large counters run into the colon; a short or damaged row is left out.
    EXPECT_EQ(interfaceBytes(head + "wlan0:18446744073709551615 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
                                    "  bad: 1 2 3\n"
                                    " eth1: x 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
                                    ": 1 1 0 0 0 0 0 0 7 1 0 0 0 0 0 0\n"
                                    " eth2: 5 1 0 0 0 0 0 0 9 1 0 0 0 0 0 0"),
              (std::vector<InterfaceBytes>{{"wlan0", 18446744073709551615ull, 7}, {"eth2", 5, 9}}));
    EXPECT_TRUE(interfaceBytes("").empty());
}

TEST(SystemFiles, Uptime) {
    EXPECT_EQ(uptime(fixture("system/proc-uptime.txt")), 969.59);
    EXPECT_EQ(uptime("12 3\n"), 12.0);
    EXPECT_EQ(uptime(""), std::nullopt);
    // A leading number is not enough: negative, non-finite or unit-bearing values give no uptime
    // rather than a wrong one.
    EXPECT_EQ(uptime("-5 3"), std::nullopt);
    EXPECT_EQ(uptime("nan 3"), std::nullopt);
    EXPECT_EQ(uptime("inf 3"), std::nullopt);
    EXPECT_EQ(uptime("12s 3"), std::nullopt);
}

TEST(SystemFiles, PowerSupplies) {
    const auto bat = powerSupply(fixture("system/power-supply-BAT0.uevent"));
    EXPECT_EQ(bat, (PowerSupply{.type = "Battery", .status = "Discharging", .capacity = 81}));
    const auto ac = powerSupply(fixture("system/power-supply-AC.uevent"));
    EXPECT_EQ(ac, (PowerSupply{.type = "Mains", .online = true}));
    const auto mouse = powerSupply(fixture("system/power-supply-hidpp_battery_0.uevent"));
    EXPECT_EQ(mouse.scope, "Device");
    // Values that can't be read leave their fields at the defaults and don't spoil the rest of the
    // supply.
    EXPECT_EQ(powerSupply("POWER_SUPPLY_CAPACITY=lots\nPOWER_SUPPLY_ONLINE=\n"), PowerSupply{});

    // Takes the supply by value, so each row gets its own changed copy and bat stays as the
    // fixture gave it.
    auto with = [](PowerSupply s, std::string status) {
        s.status = std::move(status);
        return s;
    };
    auto offline = ac;
    offline.online = false;
    // The first battery that has a capacity and isn't of Device scope gives the percentage. The
    // flag is true when the status is Charging or Full, or when mains is online, even if the
    // battery itself says Discharging.
    struct Case {
        const char* name;
        std::vector<PowerSupply> supplies;
        std::optional<Battery> want;
    } cases[] = {
        {"a battery on its own", {bat}, Battery{81, false}},
        {"on mains", {ac, bat}, Battery{81, true}},
        {"mains unplugged", {offline, bat}, Battery{81, false}},
        {"charging", {with(bat, "Charging")}, Battery{81, true}},
        {"full", {with(bat, "Full")}, Battery{81, true}},
        {"not charging, no mains", {with(bat, "Not charging")}, Battery{81, false}},
        {"a mouse's battery is not the computer's", {mouse}, std::nullopt},
        {"the mouse comes first", {mouse, bat}, Battery{81, false}},
        {"no capacity: the next battery", {PowerSupply{.type = "Battery"}, bat}, Battery{81, false}},
        {"mains alone", {ac}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(battery(c.supplies), c.want) << c.name;
}

TEST(SystemFiles, OsName) {
    EXPECT_EQ(osName(fixture("system/os-release-debian.txt")), "Debian 12");
    // Quotes, escapes and control characters are removed, and a name left blank becomes Linux with
    // any version still added. A trailing GNU/Linux is dropped after another word but kept when it
    // is the whole name. The row with a zero byte passes its length, 21, because a plain literal
    // would end at that byte.
    struct Case {
        std::string text, want;
    } cases[] = {
        {"NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n", "Ubuntu 22.04"},
        {"NAME='Fedora Linux'\nVERSION_ID=39\n", "Fedora Linux 39"},
        {"NAME=\"Arch Linux\"\nBUILD_ID=rolling\n", "Arch Linux"},
        {"VERSION_ID=3\n", "Linux 3"},
        {"", "Linux"},
        {"NAME=\"GNU/Linux\"\n", "GNU/Linux"},
        {"NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"NAME=\"Bad\x1b[31m\"\nVERSION_ID=1\n", "Bad[31m 1"},
        {"NAME=" + std::string(100, 'n') + "\n", std::string(60, 'n')},
        {std::string("NAME=\x01\x02\nVERSION_ID=\x00\n", 21), "Linux"},  // nothing but controls
        {"NAME=\"  \"\nVERSION_ID=7\n", "Linux 7"},
        {"NAME=\"Debian GNU/Linux\"\r\nVERSION_ID=\"12\"\r\n", "Debian 12"},
    };
    for (const auto& c : cases) EXPECT_EQ(osName(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace panelwick
