// The desktop's own screenshot, as the capture buttons ask for it.
#pragma once

#include <memory>

namespace asio {
class io_context;
}

namespace panelwick {

class ScreenCapture {
public:
    virtual ~ScreenCapture() = default;
    // Asks for a capture of the whole screen, or (interactive) for the desktop's screenshot
    // tools. True when the request went to a service that takes it; the capture itself is
    // not awaited. Main thread only; never waits for the service to start.
    virtual bool capture(bool interactive) = 0;
};

// The desktop portal's Screenshot (org.freedesktop.portal.Desktop on the session bus).
std::unique_ptr<ScreenCapture> makeLinuxScreenCapture(asio::io_context& context);

}  // namespace panelwick
