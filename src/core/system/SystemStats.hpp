// One sample of the computer's figures, as the system panel shows it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace panelwick
