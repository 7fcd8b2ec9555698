/*
 * Builds small copies of the proc and sys trees in a temporary home, points a system source at
 * them and compares what it returns. File texts come back unparsed, and a missing file gives
 * nullopt. The second test reads the machine's own files, where only their presence can be
 * checked.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/SystemSource.hpp"
#include "support/TempHome.hpp"

namespace panelwick {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

TEST(LinuxSystemSource, ReadsTheFilesUnderItsRoots) {
    TempHome home;
    const fs::path proc = home.root() / "proc", sys = home.root() / "sys", etc = home.root() / "root";
    TempHome::write(proc / "stat", "cpu  1 2 3 4 5\n");
    TempHome::write(proc / "meminfo", "MemTotal: 100 kB\n");
    TempHome::write(proc / "net" / "dev", "Inter-|\n face |\n  eth0: 1\n");
    TempHome::write(proc / "uptime", "12.5 3\n");
    // Physical interfaces have a device link; bridges and virtual pairs do not.
    fs::create_directories(sys / "devices" / "pci0" / "net0");
    // The names are made out of order on purpose for the sorted result. Of the four, eth0 counts
    // through a link to a folder and wlan0 through a plain folder, while lo has no device entry.
    for (const char* name : {"wlan0", "eth0", "br0", "lo"}) fs::create_directories(sys / "class" / "net" / name);
    fs::create_directory_symlink(sys / "devices" / "pci0" / "net0", sys / "class" / "net" / "eth0" / "device");
    fs::create_directories(sys / "class" / "net" / "wlan0" / "device");
    fs::create_directory_symlink(sys / "devices" / "gone", sys / "class" / "net" / "br0" / "device");  // dangling
    // BAT1 is written before AC, yet the result must list AC first, in order of folder name.
    TempHome::write(sys / "class" / "power_supply" / "BAT1" / "uevent", "POWER_SUPPLY_TYPE=Battery\n");
    TempHome::write(sys / "class" / "power_supply" / "AC" / "uevent", "POWER_SUPPLY_TYPE=Mains\n");
    fs::create_directories(sys / "class" / "power_supply" / "odd");  // no uevent: left out
    TempHome::write(etc / "usr" / "lib" / "os-release", "NAME=Fallback\n");

    // The last argument is the root that holds both etc and usr/lib, not the etc folder itself.
    auto source = makeLinuxSystemSource(home.root().string(), proc.string(), sys.string(), etc.string());
    EXPECT_EQ(source->cpuTimes(), "cpu  1 2 3 4 5\n");
    EXPECT_EQ(source->memoryInfo(), "MemTotal: 100 kB\n");
    EXPECT_EQ(source->interfaceCounters(), "Inter-|\n face |\n  eth0: 1\n");
    EXPECT_EQ(source->uptime(), "12.5 3\n");
    EXPECT_EQ(source->physicalInterfaces(), (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_EQ(source->powerSupplies(),
              (std::vector<std::string>{"POWER_SUPPLY_TYPE=Mains\n", "POWER_SUPPLY_TYPE=Battery\n"}));
    // /etc/os-release wins over the fallback once it is there.
    EXPECT_EQ(source->osRelease(), "NAME=Fallback\n");
    // The source object stays the same, so its answer changes only if the file is looked up again
    // at each call.
    TempHome::write(etc / "etc" / "os-release", "NAME=Main\n");
    EXPECT_EQ(source->osRelease(), "NAME=Main\n");

    const auto volume = source->homeVolume();
    ASSERT_TRUE(volume);
    EXPECT_GT(volume->total, 0);
    EXPECT_GE(volume->available, 0);
    EXPECT_LE(volume->available, volume->total);

    fs::remove_all(proc);
    EXPECT_EQ(source->cpuTimes(), std::nullopt);
    EXPECT_EQ(makeLinuxSystemSource((home.root() / "missing").string())->homeVolume(), std::nullopt);
}

TEST(LinuxSystemSource, TheRealFilesRead) {
    auto source = makeLinuxSystemSource("/");
    EXPECT_TRUE(source->cpuTimes());
    EXPECT_TRUE(source->memoryInfo());
    EXPECT_TRUE(source->interfaceCounters());
    EXPECT_TRUE(source->uptime());
}

}  // namespace
}  // namespace panelwick
