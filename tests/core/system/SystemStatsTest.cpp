/*
 * Checks the arithmetic between raw counters and the figures shown. SystemView::make brings
 * figures into range, while the SystemMaths functions turn two readings of a growing counter into
 * a percentage, a rate or an amount moved. These functions keep no state here: the caller passes
 * both the new and the earlier reading. A counter that went backwards must count as nothing, since
 * unsigned subtraction would wrap to a huge number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/system/SystemStats.hpp"

namespace panelwick {

TEST(SystemView, MakeClampsTheFigures) {
    // The arguments are mostly plain numbers told apart by position alone, so each limit is
    // checked by field name below. Percentages stay within 0 to 100, so 140 and 130 become 100,
    // and negative amounts become 0.
    auto view = SystemView::make(140, -1, 16, -2, 500, -3, -4, 130, true, -5, "14.5.1");
    EXPECT_EQ(view, (SystemView{.cpu = 100,
                                .memoryUsed = 0,
                                .memoryTotal = 16,
                                .diskUsed = 0,
                                .diskTotal = 500,
                                .down = 0,
                                .up = 0,
                                .battery = 100,
                                .charging = true,
                                .uptime = 0,
                                .os = "14.5.1"}));
    auto low = SystemView::make(-7, 1, 2, 3, 4, 5, 6, -1, false, 7, "14.0");
    EXPECT_EQ(low.cpu, 0);
    EXPECT_EQ(low.battery, 0);
    EXPECT_EQ(low.memoryUsed, 1);
    EXPECT_EQ(low.uptime, 7);
}

TEST(SystemView, MakeKeepsAbsentBatteryAbsent) {
    // An absent battery must not be clamped into 0, which would read as an empty one.
    auto view = SystemView::make(5, 1, 2, 3, 4, 5, 6, std::nullopt, std::nullopt, 7, "14.0");
    EXPECT_EQ(view.battery, std::nullopt);
    EXPECT_EQ(view.charging, std::nullopt);
}

}  // namespace panelwick

namespace panelwick {

TEST(SystemMaths, CpuPercent) {
    // The result is the busy difference over the total difference: 150 - 100 over 100 - 0 is 50.
    // Equal totals give 0 instead of a division by zero.
    struct Case {
        std::uint64_t busy, total, busyBefore, totalBefore;
        std::int64_t want;
    } cases[] = {
        {50, 200, 0, 0, 25},
        {50, 200, 0, 200, 0},     // no ticks passed
        {50, 300, 60, 200, 0},    // busy went back
        {1, 200, 0, 0, 1},        // 0.5 rounds away from zero
        {3, 1000, 0, 0, 0},       // 0.3
        {200, 200, 0, 0, 100},
        {300, 200, 0, 100, 100},  // more busy than total: kept at 100
        {150, 100, 100, 0, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemMaths::cpuPercent(c.busy, c.total, c.busyBefore, c.totalBefore), c.want)
            << c.busy << "/" << c.total << " over " << c.busyBefore << "/" << c.totalBefore;
}

TEST(SystemMaths, Rate) {
    // Bytes moved are divided by seconds, so 1000 over 0.5 is 2000. An interval of 0.05 gives 0
    // while 0.06 still counts, which keeps very short gaps from producing wild rates. NaN needs
    // care because comparisons such as less-than are false for it.
    struct Case {
        std::uint64_t now, before;
        double seconds;
        std::int64_t want;
    } cases[] = {
        {1000, 0, 0.5, 2000},
        {1000, 0, 0.05, 0},
        {1000, 0, 0.0, 0},
        {1000, 0, -1.0, 0},
        {1000, 0, std::nan(""), 0},
        {500, 1000, 2.0, 0},  // the counter went back
        {3, 0, 2.0, 2},       // 1.5 rounds away from zero
        {1000, 1000, 2.0, 0},
        {~0ull, 0, 0.06, std::numeric_limits<std::int64_t>::max()},  // kept inside int64
    };
    for (const auto& c : cases) EXPECT_EQ(SystemMaths::rate(c.now, c.before, c.seconds), c.want) << c.now << " " << c.seconds;
}

TEST(SystemMaths, OnlyPhysicalInterfacesCount) {
    EXPECT_TRUE(SystemMaths::countsTraffic("eth0", true));
    EXPECT_TRUE(SystemMaths::countsTraffic("wlp2s0", true));
    EXPECT_TRUE(SystemMaths::countsTraffic("enp0s31f6", true));
    // The loopback name is refused even when the flag is true, so the flag alone doesn't decide.
    EXPECT_FALSE(SystemMaths::countsTraffic("lo", true));
    EXPECT_FALSE(SystemMaths::countsTraffic("br0", false));
    EXPECT_FALSE(SystemMaths::countsTraffic("veth1a2b", false));
    EXPECT_FALSE(SystemMaths::countsTraffic("tun0", false));
}

TEST(SystemMaths, MovedSumsEachInterfaceOnItsOwn) {
    // Differences are taken per name and then added: 500 + 100 = 600 in the first row. Adding
    // first would fail after a reset, as 20 + 4100 is below 1000 + 4000 and wlan0's 100 would be
    // lost. A name with no earlier reading adds nothing, or usb0's whole count would appear as one
    // burst.
    const std::vector<InterfaceBytes> before{{"eth0", 1000, 500}, {"wlan0", 4000, 100}};
    struct Case {
        const char* name;
        std::vector<InterfaceBytes> now;
        SystemMaths::Traffic want;
    } cases[] = {
        {"both grew", {{"eth0", 1500, 700}, {"wlan0", 4100, 100}}, {600, 200}},
        // The link went down and up: its counters start again and add nothing this time,
        // while the other interface still counts.
        {"one was reset", {{"eth0", 20, 10}, {"wlan0", 4100, 150}}, {100, 50}},
        {"one is new", {{"eth0", 1000, 500}, {"wlan0", 4000, 100}, {"usb0", 9000000, 9000000}}, {0, 0}},
        {"one went away", {{"wlan0", 4300, 100}}, {300, 0}},
        {"past 32 bits", {{"eth0", 1000 + 5'000'000'000ull, 500}, {"wlan0", 4000, 100}}, {5'000'000'000ull, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemMaths::moved(c.now, before), c.want) << c.name;
}

}  // namespace panelwick
