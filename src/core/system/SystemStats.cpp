#include "core/system/SystemStats.hpp"

#include <algorithm>

namespace panelwick {

SystemView SystemView::make(std::int64_t cpu, std::int64_t memoryUsed, std::int64_t memoryTotal,
                            std::int64_t diskUsed, std::int64_t diskTotal, std::int64_t down,
                            std::int64_t up, std::optional<std::int64_t> battery,
                            std::optional<bool> charging, std::int64_t uptime, std::string os) {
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

}  // namespace panelwick
