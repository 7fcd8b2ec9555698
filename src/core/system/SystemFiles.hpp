// Readers of the kernel's and the distribution's files behind the system figures: /proc/stat,
// /proc/meminfo, /proc/net/dev, /proc/uptime, a power supply's uevent and /etc/os-release.
// Every reader is total: text of an unexpected shape gives none or leaves the entry out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/system/SystemStats.hpp"

namespace panelwick::SystemFiles {

struct CpuTicks {
    std::uint64_t busy = 0;   // user + nice + system
    std::uint64_t total = 0;  // busy + idle + iowait
    bool operator==(const CpuTicks&) const = default;
};
// The first line "cpu  user nice system idle [iowait ...]" of /proc/stat.
std::optional<CpuTicks> cpuTicks(std::string_view procStat);

struct Memory {
    std::int64_t total = 0;      // bytes
    std::int64_t available = 0;  // bytes
    bool operator==(const Memory&) const = default;
};
// MemTotal and MemAvailable of /proc/meminfo (in kB there); none without both.
std::optional<Memory> memory(std::string_view procMeminfo);

// Every well-formed interface row of /proc/net/dev: received bytes (first column), sent
// bytes (ninth).
std::vector<InterfaceBytes> interfaceBytes(std::string_view procNetDev);

// Seconds since boot: the first number of /proc/uptime.
std::optional<double> uptime(std::string_view procUptime);

struct PowerSupply {
    std::string type{};                     // "Battery", "Mains", "USB", ...
    std::string scope{};                    // "Device" for a mouse's or a headset's battery
    std::string status{};                   // "Charging", "Discharging", "Full", ...
    std::optional<std::int64_t> capacity{};  // percent
    std::optional<bool> online{};
    bool operator==(const PowerSupply&) const = default;
};
// The POWER_SUPPLY_* lines of /sys/class/power_supply/<name>/uevent.
PowerSupply powerSupply(std::string_view uevent);

struct Battery {
    std::int64_t level = 0;
    bool charging = false;  // on mains power, filling or not
    bool operator==(const Battery&) const = default;
};
// The first of the computer's own batteries with a capacity; on mains when a mains supply is
// online or that battery is charging or full. None without such a battery.
std::optional<Battery> battery(const std::vector<PowerSupply>& supplies);

// The system's name and version from os-release, such as "Debian 12": NAME without a
// trailing " GNU/Linux" ("Linux" when missing), then VERSION_ID when given. At most 60
// characters, control characters dropped.
std::string osName(std::string_view osRelease);

}  // namespace panelwick::SystemFiles
