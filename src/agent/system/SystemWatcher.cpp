/*
 * Samples the computer's figures while enabled and hands each finished view to onSample. sample()
 * asks one helper per figure, and a figure that cannot be read becomes zero or none, so the view
 * is still made. Processor load and network rates compare two samples, so both are zero in the
 * first sample after a start, which only lays down the counters for the next.
 */
#include "agent/system/SystemWatcher.hpp"

#include <algorithm>
#include <cmath>

#include "core/system/SystemFiles.hpp"
#include "platform/system/SystemSource.hpp"

namespace panelwick {

SystemWatcher::SystemWatcher(Scheduler& scheduler, SystemSource& source)
    : scheduler_(scheduler), source_(source), os_(SystemFiles::osName(source.osRelease().value_or(""))) {}

void SystemWatcher::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) start();
    else stop();
}

void SystemWatcher::start() {
    // Sampling before the timer starts gives the first tick earlier counters to compare with.
    sample();
    timer_ = scheduler_.every(interval, [this] { sample(); });
}

void SystemWatcher::stop() {
    timer_.cancel();
    latest_.reset();
    // Counters kept over a pause would make the next sample show an average of the whole pause.
    cpuBefore_.reset();
    netBefore_.reset();
}

void SystemWatcher::sample() {
    const auto [memoryUsed, memoryTotal] = memory();
    const auto [diskUsed, diskTotal] = diskNow();
    const auto power = battery();
    const auto [down, up] = network();
    const auto load = cpu();
    const auto seconds = SystemFiles::uptime(source_.uptime().value_or("")).value_or(0);
    // The uptime is a double: the cap of 9.0e18 keeps it below the largest int64, about 9.22e18,
    // where the cast would be undefined.
    latest_ = SystemView::make(load, memoryUsed, memoryTotal, diskUsed, diskTotal, down, up,
                               power ? std::optional(power->first) : std::nullopt,
                               power ? std::optional(power->second) : std::nullopt,
                               static_cast<std::int64_t>(std::min(seconds, 9.0e18)), os_);
    if (onSample) onSample(*latest_);
}

std::int64_t SystemWatcher::cpu() {
    const auto ticks = SystemFiles::cpuTicks(source_.cpuTimes().value_or(""));
    if (!ticks) return 0;
    const auto percent =
        cpuBefore_ ? SystemMaths::cpuPercent(ticks->busy, ticks->total, cpuBefore_->first, cpuBefore_->second) : 0;
    // Replaced only after the percentage is worked out. An unreadable sample returns earlier and
    // leaves the old counters for the next comparison.
    cpuBefore_ = std::pair(ticks->busy, ticks->total);
    return percent;
}

std::pair<std::int64_t, std::int64_t> SystemWatcher::memory() {
    const auto figures = SystemFiles::memory(source_.memoryInfo().value_or(""));
    if (!figures) return {0, 0};
    const auto used = figures->total - figures->available;
    // Kept between 0 and the total: total 16000 with 4000 available gives 12000, and more
    // available than total gives 0.
    return {used < 1 ? 0 : std::min(used, figures->total), figures->total};
}

std::pair<std::int64_t, std::int64_t> SystemWatcher::diskNow() {
    const auto now = scheduler_.monotonic();
    // With a sample every 2 s, about one in thirty reads the volume. A failed read is cached as
    // zeros and waits just as long.
    if (disk_ && now - disk_->at < diskCache) return {disk_->used, disk_->total};
    const auto volume = source_.homeVolume();
    const std::int64_t total = volume ? volume->total : 0;
    const std::int64_t available = volume ? volume->available : 0;
    const std::int64_t used = std::max<std::int64_t>(total - available, 0);
    disk_ = Disk{used, total, now};
    return {used, total};
}

std::pair<std::int64_t, std::int64_t> SystemWatcher::network() {
    const auto text = source_.interfaceCounters();
    // netBefore_ stays as it was, so the next readable sample covers the whole gap and divides by
    // its real length.
    if (!text) return {0, 0};
    const auto physical = source_.physicalInterfaces();
    std::vector<InterfaceBytes> counted;
    for (auto& entry : SystemFiles::interfaceBytes(*text)) {
        const bool hasDevice = std::find(physical.begin(), physical.end(), entry.name) != physical.end();
        if (SystemMaths::countsTraffic(entry.name, hasDevice)) counted.push_back(std::move(entry));
    }
    const auto now = scheduler_.monotonic();
    std::pair<std::int64_t, std::int64_t> rates{0, 0};
    if (netBefore_) {
        const double seconds = std::chrono::duration<double>(now - netBefore_->at).count();
        const auto moved = SystemMaths::moved(counted, netBefore_->counters);
        rates = {SystemMaths::rate(moved.received, 0, seconds), SystemMaths::rate(moved.sent, 0, seconds)};
    }
    // Stored last, because counted is moved from here and the rates above still need the old
    // counters.
    netBefore_ = Net{std::move(counted), now};
    return rates;
}

std::optional<std::pair<std::int64_t, bool>> SystemWatcher::battery() {
    std::vector<SystemFiles::PowerSupply> supplies;
    for (const auto& text : source_.powerSupplies()) supplies.push_back(SystemFiles::powerSupply(text));
    const auto found = SystemFiles::battery(supplies);
    if (!found) return std::nullopt;
    return std::pair(found->level, found->charging);
}

}  // namespace panelwick
