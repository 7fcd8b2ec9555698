// Key lights: their state, a requested change, and what a dashboard sees of them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panelwick {

struct ClosedRange {
    std::int64_t lower;
    std::int64_t upper;
    constexpr bool contains(std::int64_t v) const { return v >= lower && v <= upper; }
    constexpr std::int64_t clamp(std::int64_t v) const { return std::clamp(v, lower, upper); }
};

struct LightChange;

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

    // Each field the change gives replaces this one's, then the ranges apply.
    LightState applying(const LightChange& change) const;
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

// The key lights' network interface. Every answer and name here comes from the network:
// each function is total and bounded.
namespace ElgatoLights {

// The DNS-SD service type the lights announce.
inline constexpr std::string_view serviceType = "_elg._tcp";
// Answers longer than this are not read at all.
inline constexpr std::size_t maxAnswerBytes = 4096;
inline constexpr std::size_t maxNameCharacters = 40;

// A trusted IPv4 subnet: dotted address and mask.
using Subnet = std::pair<std::string, std::string>;

// First 8 bytes of SHA-256 over the service name's UTF-8: stable across address changes.
std::string id(std::string_view serviceName);
// The first non-empty line, trimmed of spaces and tabs, at most 40 characters; "Light" when
// nothing is left. Invalid UTF-8 is repaired first.
std::string cleanName(std::string_view text);
// Dotted IPv4 (no scope suffix), a port 1...65535, inside the first subnet that fits; masks
// need not be contiguous, and 0.0.0.0 never fits.
bool mayUse(std::string_view host, std::int64_t port, const std::vector<Subnet>& trusted);
// GET /elgato/lights: the first light's state; none for an empty list, a member of the wrong
// type, bad JSON or more than 4096 bytes.
std::optional<LightState> parse(std::string_view answer);
// GET /elgato/accessory-info: the cleaned "displayName"; none when it is missing or blank.
std::optional<std::string> displayName(std::string_view answer);
// The PUT /elgato/lights body for one light, no white space.
std::string body(const LightState& state);

}  // namespace ElgatoLights

}  // namespace panelwick
