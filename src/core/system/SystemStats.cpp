/*
 * Bounds the figures of a sample and turns running counters into a load percentage, bytes moved
 * and bytes per second. No earlier sample is remembered here: the caller keeps it and passes it
 * beside the new one. A counter that went backwards counts as no movement, because the unsigned
 * subtraction would otherwise wrap to a huge number.
 */
#include "core/system/SystemStats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace panelwick {

SystemView SystemView::make(std::int64_t cpu, std::int64_t memoryUsed, std::int64_t memoryTotal,
                            std::int64_t diskUsed, std::int64_t diskTotal, std::int64_t down,
                            std::int64_t up, std::optional<std::int64_t> battery,
                            std::optional<bool> charging, std::int64_t uptime, std::string os) {
    // Each figure is bounded by itself: a cpu of 130 becomes 100 and a negative rate 0, but used
    // is not compared with total.
    auto atLeastZero = [](std::int64_t v) { return std::max<std::int64_t>(v, 0); };
    auto percent = [](std::int64_t v) { return std::clamp<std::int64_t>(v, 0, 100); };
    return {
        .cpu = percent(cpu),
        .memoryUsed = atLeastZero(memoryUsed),
        .memoryTotal = atLeastZero(memoryTotal),
        .diskUsed = atLeastZero(diskUsed),
        .diskTotal = atLeastZero(diskTotal),
        .down = atLeastZero(down),
        .up = atLeastZero(up),
        .battery = battery ? std::optional(percent(*battery)) : std::nullopt,
        .charging = charging,
        .uptime = atLeastZero(uptime),
        .os = std::move(os),
    };
}

namespace {

// Rounded half away from zero and kept inside int64 (a cast of a larger double is undefined).
std::int64_t roundedInt(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    // The limit lies just below 2^63, about 9.223e18, so whatever passes both tests fits the cast.
    if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

}  // namespace

std::int64_t SystemMaths::cpuPercent(std::uint64_t busy, std::uint64_t total, std::uint64_t busyBefore,
                                     std::uint64_t totalBefore) {
    // Refusing an equal total also prevents a division by zero.
    if (total <= totalBefore || busy < busyBefore) return 0;
    // Busy going from 100 to 150 while total goes from 1000 to 1200 is 50 / 200, or 25 percent.
    const double share = static_cast<double>(busy - busyBefore) / static_cast<double>(total - totalBefore);
    return std::clamp<std::int64_t>(roundedInt(share * 100.0), 0, 100);
}

std::int64_t SystemMaths::rate(std::uint64_t now, std::uint64_t before, double seconds) {
    // Written as a negated "greater than" so that NaN, for which every comparison is false, also
    // gives 0.
    if (now < before || !(seconds > 0.05)) return 0;
    return roundedInt(static_cast<double>(now - before) / seconds);
}

bool SystemMaths::countsTraffic(std::string_view interface, bool hasDevice) { return hasDevice && interface != "lo"; }

SystemMaths::Traffic SystemMaths::moved(const std::vector<InterfaceBytes>& now,
                                        const std::vector<InterfaceBytes>& before) {
    Traffic sum;
    for (const auto& current : now) {
        // Matched by name, as positions can shift when interfaces come and go. One present only in
        // `before` is never looked at.
        const auto earlier = std::find_if(before.begin(), before.end(),
                                          [&](const InterfaceBytes& b) { return b.name == current.name; });
        if (earlier == before.end()) continue;
        // The two directions are judged apart, so a reset of one still lets the other count.
        // Received going from 1000 to 1500 adds 500.
        if (current.received >= earlier->received) sum.received += current.received - earlier->received;
        if (current.sent >= earlier->sent) sum.sent += current.sent - earlier->sent;
    }
    return sum;
}

}  // namespace panelwick
