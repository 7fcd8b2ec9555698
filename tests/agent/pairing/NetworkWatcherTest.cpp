/*
 * Drives NetworkWatcher by hand, with the clock, the work queue and the network replaced by ones
 * the test controls. A start, a timer tick or a network change can submit a check; the check reads
 * the faked interfaces, addresses, routes and neighbours, and its result comes back through the
 * scheduler, where the watcher updates its links and calls onChange. Tests therefore fill in the
 * faked system, make and start the watcher, and call finishChecks before looking at results.
 * Trusted routers are kept in networks.json through a real AccessStore. The last tests cover host
 * names, shortened text and dates.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "agent/pairing/AccessStore.hpp"
#include "agent/pairing/NetworkWatcher.hpp"
#include "agent/runtime/MediumDate.hpp"
#include "support/fakes/FakeKeyStore.hpp"
#include "support/fakes/FakeNetworkSystem.hpp"
#include "support/fakes/FakePaths.hpp"
#include "support/Fixture.hpp"
#include "support/ManualScheduler.hpp"
#include "support/ManualWorkQueue.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

using namespace std::chrono;
using test::TempHome;
using Kind = NetworkLink::Kind;
using Address = NetworkSystem::Address;
using test::ManualScheduler;
using test::ManualWorkQueue;

constexpr const char* wifiRouter = "a4:2b:b0:c1:d2:e3";
constexpr const char* wiredRouter = "3c:22:fb:12:34:56";

// Wi-Fi with a self-assigned address before its real one, and wired Ethernet, each with a
// router in the tables; a third interface with only a self-assigned address.
void homeNetwork(test::FakeNetworkSystem& system) {
    system.interfaces = {{"wlp2s0", Kind::wifi}, {"enp0s31f6", Kind::ethernet}, {"enx0", Kind::ethernet}};
    system.addressList = std::vector<Address>{
        {"lo", "127.0.0.1", "255.0.0.0"},
        {"wlp2s0", "169.254.7.7", "255.255.0.0"},
        {"wlp2s0", "192.168.1.20", "255.255.255.0"},
        {"wlp2s0", "192.168.1.21", "255.255.255.0"},
        {"enp0s31f6", "192.168.1.30", "255.255.255.0"},
        {"enx0", "169.254.9.9", "255.255.0.0"},
    };
    system.routes = test::fixture("network/proc-net-route.txt");
    system.neighbours = test::fixture("network/proc-net-arp.txt");
}

struct NetworkWatcherTest : ::testing::Test {
    TempHome home;
    test::FakePaths paths{home.root().string()};
    test::FakeKeyStore keys;
    AccessStore store{paths, keys};
    // The timer fires when a test advances this clock, and the label of a newly trusted network
    // takes its date from it.
    ManualScheduler scheduler{system_clock::time_point(sys_days{year{2026} / 12 / 19} + hours{12})};
    // Stepped mode leaves a submitted check waiting until finishChecks, so a test can act while a
    // check is under way.
    ManualWorkQueue queue{scheduler, ManualWorkQueue::Mode::stepped};
    test::FakeNetworkSystem system;
    std::unique_ptr<NetworkWatcher> watcher;
    int changes = 0;

    // The watcher reads the trust list when it is constructed, so networks.json must be saved
    // before this call. The counter is attached before start(), so it sees the first report.
    void make() {
        watcher = std::make_unique<NetworkWatcher>(scheduler, queue, system, store);
        watcher->onChange = [this] { ++changes; };
    }
    // Runs the waiting checks and hands their results back.
    void finishChecks() {
        // Both steps are needed, in this order: the queue does the check, then the scheduler
        // delivers the result. After the first alone the watcher would still show its old state.
        queue.runAll();
        scheduler.runPending();
    }
    std::vector<TrustedNetwork> savedNetworks() {
        auto bytes = store.read("networks.json");
        if (!bytes) return {};
        // A file that does not decode gives a marker entry, so it cannot pass for an empty list in
        // a comparison.
        return TrustedNetworks::decode(*bytes).value_or(std::vector<TrustedNetwork>{{"malformed", ""}});
    }
};

TEST_F(NetworkWatcherTest, ACheckFindsLinksAddressesAndRouters) {
    homeNetwork(system);
    make();
    watcher->start();
    EXPECT_EQ(changes, 0);
    finishChecks();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(watcher->links(), (std::vector<NetworkLink>{{"wlp2s0", Kind::wifi, wifiRouter},
                                                          {"enp0s31f6", Kind::ethernet, wiredRouter}}));
    EXPECT_EQ(watcher->summary(), "wlp2s0 wifi 192.168.1.20 router a4:2b:b0:c1:d2:e3; "
                                  "enp0s31f6 ethernet 192.168.1.30 router 3c:22:fb:12:34:56");
    EXPECT_TRUE(watcher->trustedTargets().empty());
    EXPECT_EQ(watcher->untrustedRouters(), (std::vector<std::string>{wifiRouter, wiredRouter}));
}

TEST_F(NetworkWatcherTest, NotesForMissingRouters) {
    system.interfaces = {{"wlp2s0", Kind::wifi}, {"eth1", Kind::ethernet}};
    system.addressList = std::vector<Address>{{"wlp2s0", "192.168.1.20", "255.255.255.0"},
                                              {"eth1", "10.0.0.5", "255.0.0.0"}};
    // The two interfaces lack a router for different reasons: wlp2s0 has a gateway here but no
    // complete neighbour entry for it, and eth1 has no route at all. The summary must tell these
    // apart and quote the table lines it went by.
    system.routes = test::fixture("network/proc-net-route.txt");
    // The router's entry is not complete yet.
    system.neighbours = "IP address       HW type     Flags       HW address            Mask     Device\n"
                        "192.168.1.1      0x1         0x0         00:00:00:00:00:00     *        wlp2s0\n";
    make();
    watcher->start();
    finishChecks();
    EXPECT_EQ(watcher->links(), (std::vector<NetworkLink>{{"wlp2s0", Kind::wifi, std::nullopt}, {"eth1", Kind::ethernet, std::nullopt}}));
    EXPECT_EQ(watcher->summary(),
              "wlp2s0 wifi 192.168.1.20 router unknown; eth1 ethernet 10.0.0.5 router unknown\n"
              "  wlp2s0: router 192.168.1.1 has no hardware address. neighbour table: "
              "192.168.1.1      0x1         0x0         00:00:00:00:00:00     *        wlp2s0\n"
              "  eth1: no router found. route table: (nothing)");
    // A link without a router is never a target and offers nothing to trust.
    EXPECT_TRUE(watcher->untrustedRouters().empty());
}

TEST_F(NetworkWatcherTest, NoUsableAddressMeansNoLink) {
    system.interfaces = {{"wlp2s0", Kind::wifi}, {"eth0", Kind::ethernet}};
    system.addressList = std::vector<Address>{{"wlp2s0", "169.254.1.2", "255.255.0.0"}};
    make();
    watcher->start();
    finishChecks();
    EXPECT_TRUE(watcher->links().empty());
    EXPECT_EQ(watcher->summary(), "no Wi-Fi or Ethernet interface with an address");
    // An unreadable address list is the same.
    system.addressList = std::nullopt;
    // One timer interval brings the second check, which is reported although its outcome is the
    // same.
    scheduler.advance(seconds(15));
    finishChecks();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(watcher->summary(), "no Wi-Fi or Ethernet interface with an address");
}

TEST_F(NetworkWatcherTest, TriggersWhileCheckingAreDroppedTimerAndPathChangesCheck) {
    homeNetwork(system);
    make();
    watcher->start();
    EXPECT_TRUE(system.watching);
    EXPECT_EQ(queue.submitted(), 1u);
    system.change();                   // the first check is still running
    scheduler.advance(seconds(15));  // so is it at the timer's tick
    // A trigger that finds a check under way submits nothing, so checks do not pile up behind a
    // slow one.
    EXPECT_EQ(queue.submitted(), 1u);
    finishChecks();
    EXPECT_EQ(changes, 1);

    system.change();
    EXPECT_EQ(queue.submitted(), 2u);
    finishChecks();
    scheduler.advance(seconds(15));
    EXPECT_EQ(queue.submitted(), 3u);
    finishChecks();
    // Every check reports, changed or not.
    EXPECT_EQ(changes, 3);
    // Starting twice adds nothing.
    watcher->start();
    EXPECT_EQ(queue.submitted(), 3u);
}

TEST_F(NetworkWatcherTest, WithoutWordOfChangesTheTimerStillChecks) {
    system.watchable = false;
    make();
    watcher->start();
    finishChecks();
    // Ticks come at 15 and 30 seconds. The first submits a check that stays queued, so the second
    // is dropped, and one more report is enough.
    scheduler.advance(seconds(30));
    finishChecks();
    EXPECT_GE(changes, 2);
}

// With word of every change, a tick with none reports the last check again without a new
// one; any word, a path change during a check, and every fourth tick check anew.
TEST_F(NetworkWatcherTest, WithWordOfEveryChangeQuietTicksReportWithoutChecking) {
    homeNetwork(system);
    system.neighboursWatchable = true;
    make();
    watcher->start();
    EXPECT_TRUE(system.neighbourWatching);
    finishChecks();
    const auto links = watcher->links();
    ASSERT_EQ(queue.submitted(), 1u);

    // With every fourth tick checking, these are ticks 1 to 3: the number of checks stays at 1
    // while changes goes from 1 to 4.
    for (int tick = 1; tick < NetworkWatcher::quietTicks; ++tick) {
        scheduler.advance(NetworkWatcher::checkInterval);
        EXPECT_EQ(queue.submitted(), 1u) << tick;
        EXPECT_EQ(changes, 1 + tick);  // still reported every tick
    }
    EXPECT_EQ(watcher->links(), links);
    scheduler.advance(NetworkWatcher::checkInterval);
    EXPECT_EQ(queue.submitted(), 2u);  // the fallback
    finishChecks();

    // The router's entry changes: the word waits for the tick, which checks.
    system.neighbours = "IP address       HW type     Flags       HW address            Mask     Device\n"
                        "192.168.1.1      0x1         0x2         00:11:22:33:44:55     *        wlp2s0\n";
    // Unlike a path change, this does not submit a check at once; it only makes the next tick
    // check instead of staying quiet.
    system.neighbourChange();
    EXPECT_EQ(queue.submitted(), 2u);
    scheduler.advance(NetworkWatcher::checkInterval);
    EXPECT_EQ(queue.submitted(), 3u);
    finishChecks();
    EXPECT_EQ(watcher->links().front().router, std::optional<std::string>("00:11:22:33:44:55"));

    // A path change while a check runs is not lost: the next tick checks.
    system.change();
    EXPECT_EQ(queue.submitted(), 4u);
    // Comes while check 4 is waiting, so no fifth one starts yet. It has to be remembered, since a
    // running check may already have read the tables.
    system.change();
    finishChecks();
    scheduler.advance(NetworkWatcher::checkInterval);
    EXPECT_EQ(queue.submitted(), 5u);
    finishChecks();
    // The remembered change has been used up by check 5, so this tick is a quiet one again.
    scheduler.advance(NetworkWatcher::checkInterval);
    EXPECT_EQ(queue.submitted(), 5u);

    // Without word of the neighbours, every tick checks.
    watcher.reset();
    EXPECT_FALSE(system.neighbourWatching);
    system.neighboursWatchable = false;
    make();
    watcher->start();
    finishChecks();
    scheduler.advance(NetworkWatcher::checkInterval);
    // Five from before, one from the new watcher's start and one from its first tick.
    EXPECT_EQ(queue.submitted(), 7u);
}

TEST_F(NetworkWatcherTest, AResultAfterTheWatcherIsGoneIsDropped) {
    homeNetwork(system);
    make();
    watcher->start();
    watcher.reset();
    EXPECT_FALSE(system.watching);
    // The check was queued before the watcher went and is still handed back here; its result must
    // not reach the destroyed object or its callback.
    finishChecks();
    scheduler.advance(seconds(60));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(scheduler.activeTimers(), 0u);
}

TEST_F(NetworkWatcherTest, TrustingAndForgetting) {
    homeNetwork(system);
    // One router that is already trusted, written in upper case.
    store.save(TrustedNetworks::encode({{"3C:22:FB:12:34:56", "Trusted Dec 1, 2026"}}), "networks.json");
    make();
    EXPECT_EQ(watcher->trusted().size(), 1u);
    watcher->start();
    finishChecks();
    // The saved 3C:22:FB:12:34:56 matches the table's lower-case spelling, so case is ignored, and
    // the wired link alone becomes a target.
    EXPECT_EQ(watcher->trustedTargets(), (std::vector<ListenTarget>{{"enp0s31f6", "192.168.1.30", "255.255.255.0"}}));
    EXPECT_EQ(watcher->untrustedRouters(), std::vector<std::string>{wifiRouter});

    changes = 0;
    watcher->trustCurrentNetworks();
    EXPECT_EQ(changes, 1);
    // The older entry keeps its place, spelling and label; the new one is added after it with the
    // scheduler's date.
    const std::vector<TrustedNetwork> both{{"3C:22:FB:12:34:56", "Trusted Dec 1, 2026"},
                                           {wifiRouter, "Trusted " + mediumDate(scheduler.now())}};
    EXPECT_EQ(watcher->trusted(), both);
    EXPECT_EQ(savedNetworks(), both);
    EXPECT_EQ(watcher->trustedTargets(), (std::vector<ListenTarget>{{"wlp2s0", "192.168.1.20", "255.255.255.0"},
                                                                    {"enp0s31f6", "192.168.1.30", "255.255.255.0"}}));
    EXPECT_TRUE(watcher->untrustedRouters().empty());

    // Nothing left to trust: the file is written again, unchanged, and the change reported.
    std::filesystem::remove(home.supportFolder() / "networks.json");
    watcher->trustCurrentNetworks();
    EXPECT_EQ(changes, 2);
    // The file removed above is back, so it was written from the list in memory.
    EXPECT_EQ(savedNetworks(), both);

    watcher->forgetAllNetworks();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(watcher->trusted().empty());
    EXPECT_TRUE(watcher->trustedTargets().empty());
    // Forgetting writes an empty list and does not delete the file.
    EXPECT_EQ(store.read("networks.json"), "[]\n");
}

TEST_F(NetworkWatcherTest, TwoLinksBehindOneRouterAreTrustedTogether) {
    system.interfaces = {{"wlp2s0", Kind::wifi}, {"eth0", Kind::ethernet}};
    system.addressList = std::vector<Address>{{"wlp2s0", "192.168.1.20", "255.255.255.0"},
                                              {"eth0", "192.168.1.30", "255.255.255.0"}};
    system.routes = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                    "wlp2s0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
                    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    system.neighbours = "IP address HW type Flags HW address Mask Device\n"
                        "192.168.1.1 0x1 0x2 a4:2b:b0:c1:d2:e3 * wlp2s0\n"
                        "192.168.1.1 0x1 0x2 a4:2b:b0:c1:d2:e3 * eth0\n";
    make();
    watcher->start();
    finishChecks();
    // The list has one entry for each link, not for each router, so the shared router appears
    // twice and trusting it adds two entries.
    EXPECT_EQ(watcher->untrustedRouters(), (std::vector<std::string>{wifiRouter, wifiRouter}));
    watcher->trustCurrentNetworks();
    EXPECT_EQ(watcher->trusted().size(), 2u);
    EXPECT_EQ(watcher->trustedTargets().size(), 2u);
}

TEST_F(NetworkWatcherTest, AnUnreadableTrustListIsEmpty) {
    // One bad entry spoils the whole list: the last file starts with a good one, yet the number in
    // the second leaves nothing trusted. A missing label is bad too, while the unknown key tried
    // below does no harm.
    const std::string files[] = {"not json", "{}", R"([{"router":"a4:2b:b0:c1:d2:e3"}])",
                                 R"([{"router":"a4:2b:b0:c1:d2:e3","label":"x"},{"router":1,"label":"y"}])"};
    for (const auto& file : files) {
        store.save(file, "networks.json");
        make();
        EXPECT_TRUE(watcher->trusted().empty()) << file;
    }
    store.save(R"([{"router":"a4:2b:b0:c1:d2:e3","label":"x","extra":true}])", "networks.json");
    make();
    EXPECT_EQ(watcher->trusted(), (std::vector<TrustedNetwork>{{"a4:2b:b0:c1:d2:e3", "x"}}));
}

TEST(NetworkWatcherText, HostNameIsLowerCaseDotLocal) {
    struct Case {
        const char* system;
        const char* want;
    };
    // The name is put in lower case, and .local is added unless it is already there; other dots
    // stay, as in box.example.org.
    const Case cases[] = {
        {"Studio", "studio.local"},
        {"studio.local", "studio.local"},
        {"Studio.LOCAL", "studio.local"},
        {"box.example.org", "box.example.org.local"},
        {"", "localhost.local"},
    };
    for (const auto& k : cases) EXPECT_EQ(NetworkWatcher::hostName(k.system), k.want) << k.system;
    const std::string mine = NetworkWatcher::hostName();
    EXPECT_TRUE(mine.ends_with(".local"));
    // The first dot must be the one that begins .local, which is six characters long: in
    // studio.local that is position 6 of 12.
    EXPECT_EQ(mine.find('.'), mine.size() - 6) << mine;
}

TEST(NetworkWatcherText, Shortened) {
    struct Case {
        std::string in;
        std::string want;
    };
    // Line breaks become a slash between spaces, blank lines vanish, and the result is cut to 400
    // characters. These are characters, not bytes: 399 x and two é of two bytes each keep one
    // whole é, 401 bytes in all. The literals in the fifth case are split because \x85 would
    // otherwise take the b after it as another hex digit.
    const Case cases[] = {
        {"", "(nothing)"},
        {"\n\r\n\n", "(nothing)"},
        {"one\ntwo", "one / two"},
        {"one\r\ntwo\rthree\vfour\ffive", "one / two / three / four / five"},
        {"a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d", "a / b / c / d"},
        {"\n\nlast\n", "last"},
        {std::string(500, 'x'), std::string(400, 'x')},
        {std::string(399, 'x') + "\xc3\xa9\xc3\xa9", std::string(399, 'x') + "\xc3\xa9"},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkWatcher::shortened(c.in), c.want) << c.in;
}

TEST(NetworkWatcherText, MediumDateInLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied at once, since setenv may change the text that getenv points to.
    const std::string saved = old ? old : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_EQ(mediumDate(sys_days{year{2026} / 12 / 19} + hours{23}), "Dec 19, 2026");
    EXPECT_EQ(mediumDate(sys_days{year{2027} / 1 / 2}), "Jan 2, 2027");
    ::setenv("TZ", "KIR-14", 1);  // fourteen hours ahead of UTC: already the next day
    ::tzset();
    // Noon UTC plus fourteen hours is 02:00 on the 20th. In such a zone string the minus sign
    // means east of UTC.
    EXPECT_EQ(mediumDate(sys_days{year{2026} / 12 / 19} + hours{12}), "Dec 20, 2026");
    // The zone belongs to the whole process, so the earlier value is put back, or the variable
    // removed if there was none, before other tests format dates.
    if (old) ::setenv("TZ", saved.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
}

}  // namespace
}  // namespace panelwick
