// Key lights: their state, a requested change, and what a dashboard sees of them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace panelwick {

struct ClosedRange {
    std::int64_t lower;
    std::int64_t upper;
    constexpr bool contains(std::int64_t v) const { return v >= lower && v <= upper; }
    constexpr std::int64_t clamp(std::int64_t v) const { return std::clamp(v, lower, upper); }
};

// A light's state; always within the light's ranges.
struct LightState {
    static constexpr ClosedRange brightnessRange{1, 100};
    static constexpr ClosedRange temperatureRange{143, 344};

    LightState(bool on, std::int64_t brightness, std::int64_t temperature)
        : on(on),
          brightness(brightnessRange.clamp(brightness)),
          temperature(temperatureRange.clamp(temperature)) {}

    bool on;
    std::int64_t brightness;   // percent
    std::int64_t temperature;  // the light's own unit
    bool operator==(const LightState&) const = default;
};

// A requested change; the values are the dashboard's, clamped only when applied.
struct LightChange {
    std::optional<bool> on{};
    std::optional<std::int64_t> brightness{};
    std::optional<std::int64_t> temperature{};
    bool operator==(const LightChange&) const = default;
    // The action-log words: "on"/"off", "brightness <n>", "temperature <n>".
    std::string summary() const;
};

struct LightView {
    std::string id{};
    std::string name{};
    bool on = false;
    std::int64_t brightness = 0;
    std::int64_t temperature = 0;
    bool operator==(const LightView&) const = default;
};

struct Light {
    std::string id{};    // ElgatoLights::id of the service name
    std::string name{};  // at most 40 characters
    std::string host{};  // dotted IPv4
    std::int64_t port = 0;
    LightState state;
    bool operator==(const Light&) const = default;
    // Host and port stay in the agent.
    LightView view() const { return {id, name, state.on, state.brightness, state.temperature}; }
};

namespace ElgatoLights {
// First 8 bytes of SHA-256 over the service name's UTF-8: stable across address changes.
std::string id(std::string_view serviceName);
}  // namespace ElgatoLights

}  // namespace panelwick
