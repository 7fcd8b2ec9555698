// Keeping the display and the computer awake while the user is idle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace asio {
class io_context;
}

namespace panelwick {

class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;
    // Holds off idle sleep and the screen saver under that name; the assertion's id (never
    // 0), or none when nothing would take it. One round trip to a service, a second at
    // most; main thread only.
    virtual std::optional<std::uint32_t> create(const std::string& name) = 0;
    // Lets go of the assertion; an unknown id does nothing.
    virtual void release(std::uint32_t id) = 0;
};

// The session's org.freedesktop.ScreenSaver Inhibit (its cookie released by UnInhibit);
// where the session has none, a logind idle inhibitor on the system bus, held by its
// descriptor. Both buses are read on `context`.
std::unique_ptr<PowerAssertions> makeLinuxPowerAssertions(asio::io_context& context);

}  // namespace panelwick
