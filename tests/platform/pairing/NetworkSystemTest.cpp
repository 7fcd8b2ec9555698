#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <filesystem>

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
        for (const char* mark : marks) fs::create_directories(folder / mark);
    }
};

TEST(LinuxNetworkSystem, KindsOfInterfacesInIndexOrder) {
    TempHome home;
    Sysfs sys{home.root() / "sys"};
    sys.add("wlan0", 1, 3, {"wireless"});
    sys.add("wlp2s0", 1, 2, {"phy80211", "device"});
    sys.add("eth0", 1, 1, {"device"});
    sys.add("usb0", 1, 7, {"device"});
    sys.add("br0", 1, 4, {"bridge"});
    sys.add("bond0", 1, 8, {"bonding", "device"});
    sys.add("veth12ab", 1, 5, {});
    sys.add("docker0", 1, 9, {"bridge"});
    sys.add("lo", 772, 0, {});
    sys.add("tun0", 65534, 6, {"device"});
    sys.add("wwan0", 519, 10, {"device"});

    asio::io_context context;
    auto system = makeLinuxNetworkSystem(context, sys.root.string(), (home.root() / "proc").string());
    using I = NetworkSystem::Interface;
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
    context.poll();
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace panelwick
