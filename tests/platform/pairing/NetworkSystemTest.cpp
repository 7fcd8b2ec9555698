/*
 * Tests the Linux view of the network, partly on made-up trees and partly on the running machine.
 * The sysfs and proc roots are parameters, so interface kinds and tables are checked against files
 * written in a temporary home. Addresses and the two watches use the real kernel, and the watch
 * tests skip where it doesn't offer what they need.
 */
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pairing/NetworkSystem.hpp"
#include "support/Fixture.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using Kind = NetworkLink::Kind;

struct Sysfs {
    fs::path root;
    // One interface folder: its type and index, and the entries that mark its kind.
    void add(const std::string& name, int type, int index, std::initializer_list<const char*> marks) {
        const fs::path folder = root / "class" / "net" / name;
        fs::create_directories(folder);
        TempHome::write(folder / "type", std::to_string(type) + "\n");
        TempHome::write(folder / "ifindex", std::to_string(index) + "\n");
        // A mark counts by being there, so an empty folder is enough.
        for (const char* mark : marks) fs::create_directories(folder / mark);
    }
};

TEST(LinuxNetworkSystem, KindsOfInterfacesInIndexOrder) {
    TempHome home;
    Sysfs sys{home.root() / "sys"};
    // Added out of index order on purpose: wlan0 has index 3 and wlp2s0 has 2, so the result can't
    // simply follow the order of names or of creation.
    sys.add("wlan0", 1, 3, {"wireless"});
    sys.add("wlp2s0", 1, 2, {"phy80211", "device"});
    sys.add("eth0", 1, 1, {"device"});
    sys.add("usb0", 1, 7, {"device"});
    sys.add("br0", 1, 4, {"bridge"});
    // Has a device entry like real hardware, yet must be left out because of its bonding entry.
    sys.add("bond0", 1, 8, {"bonding", "device"});
    sys.add("veth12ab", 1, 5, {});
    sys.add("docker0", 1, 9, {"bridge"});
    sys.add("lo", 772, 0, {});
    // This one and wwan0 also have a device entry; their type, which is not 1, keeps them out.
    sys.add("tun0", 65534, 6, {"device"});
    sys.add("wwan0", 519, 10, {"device"});

    asio::io_context context;
    auto system = makeLinuxNetworkSystem(context, sys.root.string(), (home.root() / "proc").string());
    using I = NetworkSystem::Interface;
    // Of the type 1 entries, a wireless or phy80211 mark makes wifi, even without a device as for
    // wlan0. A device alone makes ethernet. The bridges and the unmarked veth are dropped, leaving
    // indexes 1, 2, 3 and 7.
    EXPECT_EQ(system->hardwareInterfaces(), (std::vector<I>{{"eth0", Kind::ethernet}, {"wlp2s0", Kind::wifi},
                                                            {"wlan0", Kind::wifi}, {"usb0", Kind::ethernet}}));
    // No tables, no interfaces: nothing, not a failure.
    EXPECT_EQ(system->routeTable(), std::nullopt);
    auto empty = makeLinuxNetworkSystem(context, (home.root() / "none").string(), "/nonexistent");
    EXPECT_TRUE(empty->hardwareInterfaces().empty());
}

TEST(LinuxNetworkSystem, TablesFromProc) {
    TempHome home;
    TempHome::write(home.root() / "proc" / "net" / "route", test::fixture("network/proc-net-route.txt"));
    TempHome::write(home.root() / "proc" / "net" / "arp", test::fixture("network/proc-net-arp.txt"));
    asio::io_context context;
    auto system = makeLinuxNetworkSystem(context, "/sys", (home.root() / "proc").string());
    // The table is handed on as raw text, so it must equal the file exactly.
    EXPECT_EQ(system->routeTable(), test::fixture("network/proc-net-route.txt"));
    EXPECT_EQ(system->neighbourTable(), test::fixture("network/proc-net-arp.txt"));
}

TEST(LinuxNetworkSystem, AddressesOfThisMachine) {
    asio::io_context context;
    auto system = makeLinuxNetworkSystem(context);
    auto addresses = system->addresses();
    ASSERT_TRUE(addresses);
    const NetworkSystem::Address loopback{"lo", "127.0.0.1", "255.0.0.0"};
    EXPECT_NE(std::find(addresses->begin(), addresses->end(), loopback), addresses->end());
    for (const auto& a : *addresses) {
        EXPECT_TRUE(NetworkPolicy::isIPv4(a.address)) << a.address;
        EXPECT_TRUE(NetworkPolicy::isIPv4(a.mask)) << a.mask;
    }
}

TEST(LinuxNetworkSystem, WatchEndsWithItsHandle) {
    asio::io_context context;
    auto system = makeLinuxNetworkSystem(context);
    int changes = 0;
    auto watch = system->watch([&] { ++changes; });
    if (!watch) GTEST_SKIP() << "no rtnetlink socket here";
    context.poll();
    watch.reset();
    // Runs whatever handlers the closing left behind; they must not call back through the released
    // watch.
    context.poll();
    EXPECT_EQ(changes, 0);
}

// In a network namespace of its own (a child process, as the namespace is the process's),
// an entry added to the neighbour table is heard by the neighbour watch.
TEST(LinuxNetworkSystem, NeighbourWatchHearsTheNeighbourTable) {
    // An exit code of its own lets the parent tell "can't be tried here" from the failures 1 and
    // 2.
    constexpr int skipped = 77;
    // The child leaves through _exit on every path, so it neither returns into the test runner nor
    // runs the exit handlers it shares with the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0) ::_exit(skipped);
        if (std::system("ip link add v0 type veth peer name v1 >/dev/null 2>&1 && ip link set v0 up") != 0)
            ::_exit(skipped);
        asio::io_context context;
        auto system = makeLinuxNetworkSystem(context);
        auto watch = system->watchNeighbours();
        if (!watch) ::_exit(skipped);
        context.run_for(std::chrono::milliseconds(100));
        // Making the link and bringing it up may already have touched the table. This call uses
        // that up, so the next one must say no.
        watch->heard();
        if (watch->heard()) ::_exit(2);  // asked twice with nothing between
        if (std::system("ip neigh add 192.0.2.1 lladdr 02:00:00:00:00:01 dev v0") != 0) ::_exit(skipped);
        // Kept by the socket, with nothing waiting on it, until asked.
        context.run_for(std::chrono::milliseconds(200));
        // The first call reports the new entry and the second must not: asking clears what was
        // heard.
        const bool heard = watch->heard();
        const bool again = watch->heard();
        watch.reset();
        ::_exit(heard && !again ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // False if a signal ended the child, in which case its exit status would mean nothing.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == skipped) GTEST_SKIP() << "no network namespace or veth pair here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the added neighbour was not heard";
}

}  // namespace
}  // namespace panelwick
