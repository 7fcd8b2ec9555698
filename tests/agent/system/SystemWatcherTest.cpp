#include <gtest/gtest.h>

#include "agent/system/SystemWatcher.hpp"
#include "support/fakes/FakeSystemSource.hpp"
#include "support/ManualScheduler.hpp"

namespace panelwick {
namespace {

using namespace std::chrono_literals;
using namespace test;

std::string netDev(std::uint64_t ethIn, std::uint64_t ethOut, std::uint64_t loIn = 0, std::uint64_t brIn = 0) {
    auto row = [](const char* name, std::uint64_t in, std::uint64_t out) {
        return std::string(name) + ": " + std::to_string(in) + " 1 0 0 0 0 0 0 " + std::to_string(out) +
               " 1 0 0 0 0 0 0\n";
    };
    return "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n" + row("lo", loIn, loIn) +
           row("br0", brIn, brIn) + row("eth0", ethIn, ethOut) + row("wlan0", 0, 0);
}

class SystemWatcherTest : public ::testing::Test {
protected:
    SystemWatcherTest() {
        source.stat = "cpu  100 0 100 800 0 0 0\n";
        source.meminfo = "MemTotal: 1000 kB\nMemAvailable: 250 kB\n";
        source.netDev = netDev(1000, 500);
        source.physical = {"eth0", "wlan0"};
        source.uptimeText = "3600.9 100\n";
        source.volume = SystemSource::Volume{.total = 5000, .available = 1500};
        source.release = "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n";
    }
    SystemWatcher& watcher() {
        if (!made) {
            made = std::make_unique<SystemWatcher>(scheduler, source);
            made->onSample = [this](const SystemView& s) { samples.push_back(s); };
        }
        return *made;
    }
    ManualScheduler scheduler;
    FakeSystemSource source;
    std::unique_ptr<SystemWatcher> made;
    std::vector<SystemView> samples;
};

TEST_F(SystemWatcherTest, ASampleAtOnceThenEveryTwoSeconds) {
    auto& system = watcher();
    EXPECT_EQ(system.os(), "Debian 12");
    EXPECT_FALSE(system.latest());
    system.setEnabled(true);
    ASSERT_EQ(samples.size(), 1u);
    // The first sample has no earlier counters: no load, no traffic.
    EXPECT_EQ(samples[0], (SystemView{.cpu = 0, .memoryUsed = 750 * 1024, .memoryTotal = 1000 * 1024,
                                      .diskUsed = 3500, .diskTotal = 5000, .down = 0, .up = 0,
                                      .uptime = 3600, .os = "Debian 12"}));
    EXPECT_EQ(system.latest(), samples[0]);

    // Loopback and bridges do not count; the physical interfaces do.
    source.stat = "cpu  150 0 150 900 0 0 0\n";  // 100 busy of 200
    source.netDev = netDev(5000, 2500, 1'000'000, 1'000'000);
    scheduler.advance(2s);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].cpu, 50);
    EXPECT_EQ(samples[1].down, 2000);
    EXPECT_EQ(samples[1].up, 1000);

    // Enabling again changes nothing.
    system.setEnabled(true);
    EXPECT_EQ(samples.size(), 2u);
    scheduler.advance(2s);
    EXPECT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].down, 0);  // nothing moved
}

TEST_F(SystemWatcherTest, StoppingForgetsAllButTheDiskFigures) {
    auto& system = watcher();
    system.setEnabled(true);
    EXPECT_EQ(source.volumeReads, 1);
    scheduler.advance(2s);
    EXPECT_EQ(source.volumeReads, 1);  // cached for a minute
    system.setEnabled(false);
    EXPECT_FALSE(system.latest());
    scheduler.advance(10s);
    EXPECT_EQ(samples.size(), 2u);
    EXPECT_EQ(scheduler.activeTimers(), 0u);

    // Back on within 60 s: the cached disk figures, and a first sample again.
    source.volume = SystemSource::Volume{.total = 9000, .available = 0};
    source.stat = "cpu  900 0 900 900 0 0 0\n";
    source.netDev = netDev(900000, 900000);
    system.setEnabled(true);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(source.volumeReads, 1);
    EXPECT_EQ(samples[2].diskTotal, 5000);
    EXPECT_EQ(samples[2].cpu, 0);
    EXPECT_EQ(samples[2].down, 0);
    EXPECT_EQ(samples[2].up, 0);
    scheduler.advance(50s);
    EXPECT_EQ(source.volumeReads, 2);
    EXPECT_EQ(samples.back().diskTotal, 9000);
    EXPECT_EQ(samples.back().diskUsed, 9000);
}

TEST_F(SystemWatcherTest, UnreadableFiguresAreZeroAndSamplingGoesOn) {
    source = FakeSystemSource{};
    auto& system = watcher();
    EXPECT_EQ(system.os(), "Linux");
    system.setEnabled(true);
    scheduler.advance(2s);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1], (SystemView{.os = "Linux"}));
    // Without a battery the sample has no battery figures at all.
    EXPECT_FALSE(samples[1].battery);
    EXPECT_FALSE(samples[1].charging);
    // A failed disk read counts as 0 for a minute.
    source.volume = SystemSource::Volume{.total = 10, .available = 5};
    scheduler.advance(2s);
    EXPECT_EQ(samples.back().diskTotal, 0);
}

TEST_F(SystemWatcherTest, BatteryChargingAndCountersThatGoBack) {
    source.supplies = {"POWER_SUPPLY_TYPE=Mains\nPOWER_SUPPLY_ONLINE=1\n",
                       "POWER_SUPPLY_TYPE=Battery\nPOWER_SUPPLY_STATUS=Discharging\nPOWER_SUPPLY_CAPACITY=64\n"};
    auto& system = watcher();
    system.setEnabled(true);
    EXPECT_EQ(samples.back().battery, 64);
    EXPECT_EQ(samples.back().charging, true);

    // A CPU counter reset gives 0 once; the next sample measures from the new values.
    source.stat = "cpu  10 0 10 80 0 0 0\n";
    scheduler.advance(2s);
    EXPECT_EQ(samples.back().cpu, 0);
    source.stat = "cpu  20 0 20 140 0 0 0\n";
    scheduler.advance(2s);
    EXPECT_EQ(samples.back().cpu, 25);

    // The link went down and up: its counters start again at a small number; no spike, no
    // minus, and the sample after measures from there.
    source.netDev = netDev(100, 50);
    scheduler.advance(2s);
    EXPECT_EQ(samples.back().down, 0);
    EXPECT_EQ(samples.back().up, 0);
    source.netDev = netDev(4100, 2050);
    scheduler.advance(2s);
    EXPECT_EQ(samples.back().down, 2000);
    EXPECT_EQ(samples.back().up, 1000);
}

}  // namespace
}  // namespace panelwick
