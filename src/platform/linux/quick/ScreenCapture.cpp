/*
 * Asks the desktop portal over the session bus for a screenshot. The call first checks that the
 * portal is running or can be started, then queues the request and returns; true means that it was
 * queued, not that a picture was taken.
 */
#include "platform/quick/ScreenCapture.hpp"

#include <string>

#include "platform/linux/runtime/BusConnection.hpp"

namespace panelwick {

namespace {

constexpr const char* portal = "org.freedesktop.portal.Desktop";

class PortalScreenCapture final : public ScreenCapture {
public:
    explicit PortalScreenCapture(asio::io_context& context)
        : bus_(BusConnection::open(context, BusConnection::Kind::session)) {}

    bool capture(bool interactive) override {
        if (!bus_->get() || !bus_->canReach(portal)) return false;
        // The counter gives each request of this object its own token: "quillaby1", then
        // "quillaby2".
        const std::string token = "quillaby" + std::to_string(++requests_);
        // Sent without waiting: the portal may first have to be started, and the picture
        // arrives later on the portal's own request object.
        const int r = sd_bus_call_method_async(bus_->get(), nullptr, portal, "/org/freedesktop/portal/desktop",
                                               "org.freedesktop.portal.Screenshot", "Screenshot", &PortalScreenCapture::ignored,
                                               nullptr, "sa{sv}", "", 2, "handle_token", "s", token.c_str(),
                                               "interactive", "b", interactive ? 1 : 0);
        // Gets the loop to send what is still queued and to wait for the reply.
        bus_->pumpSoon();
        return r >= 0;
    }

private:
    // Drops the portal's reply, errors included, so a refusal does not reach the caller of
    // capture.
    static int ignored(sd_bus_message*, void*, sd_bus_error*) { return 0; }

    std::shared_ptr<BusConnection> bus_;
    unsigned requests_ = 0;
};

}  // namespace

std::unique_ptr<ScreenCapture> makeLinuxScreenCapture(asio::io_context& context) {
    return std::make_unique<PortalScreenCapture>(context);
}

}  // namespace panelwick
