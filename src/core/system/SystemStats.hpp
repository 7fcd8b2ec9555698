// One sample of the computer's figures, as the system panel shows it, and the sampler's
// arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelwick {

struct SystemView {
    std::int64_t cpu = 0;  // percent
    std::int64_t memoryUsed = 0;
    std::int64_t memoryTotal = 0;
    std::int64_t diskUsed = 0;
    std::int64_t diskTotal = 0;
    std::int64_t down = 0;  // bytes per second
    std::int64_t up = 0;
    std::optional<std::int64_t> battery{};  // percent; absent without a battery
    std::optional<bool> charging{};         // on mains power; absent exactly when battery is
    std::int64_t uptime = 0;              // seconds
    std::string os{};
    bool operator==(const SystemView&) const = default;

    // The sampler's constructor: cpu and battery kept within 0...100, negative byte
    // figures and uptime made 0.
    static SystemView make(std::int64_t cpu, std::int64_t memoryUsed, std::int64_t memoryTotal,
                           std::int64_t diskUsed, std::int64_t diskTotal, std::int64_t down,
                           std::int64_t up, std::optional<std::int64_t> battery,
                           std::optional<bool> charging, std::int64_t uptime, std::string os);
};

// Cumulative byte counters of one network interface.
struct InterfaceBytes {
    std::string name;
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    bool operator==(const InterfaceBytes&) const = default;
};

namespace SystemMaths {

// Busy ticks over all ticks since the last sample, in percent (halves away from zero);
// 0 when the counters did not move forward.
std::int64_t cpuPercent(std::uint64_t busy, std::uint64_t total, std::uint64_t busyBefore, std::uint64_t totalBefore);
// Bytes per second (halves away from zero); 0 when the counter went back or the interval is
// 0.05 s or less (or not a number).
std::int64_t rate(std::uint64_t now, std::uint64_t before, double seconds);
// The interfaces whose traffic counts: physical ones (those the kernel links to a device),
// never loopback; bridges, virtual pairs and tunnels have no device.
bool countsTraffic(std::string_view interface, bool hasDevice);

struct Traffic {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    bool operator==(const Traffic&) const = default;
};
// Bytes moved since `before`, summed per interface: one that is new, or whose counter went
// back (it was reset when the link went down and up), adds nothing this time.
Traffic moved(const std::vector<InterfaceBytes>& now, const std::vector<InterfaceBytes>& before);

}  // namespace SystemMaths

}  // namespace panelwick
