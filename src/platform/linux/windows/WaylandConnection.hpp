// One Wayland client connection, read on the main loop: the compositor's globals, binding
// them, and the first seat. Never waits for the compositor longer than a quarter second.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct wl_callback;
struct wl_display;
struct wl_interface;
struct wl_proxy;
struct wl_registry;
struct wl_seat;

namespace asio {
class io_context;
}

namespace panelwick {

class WaylandConnection : public std::enable_shared_from_this<WaylandConnection> {
public:
    struct Global {
        std::uint32_t name = 0;
        std::string interface{};
        std::uint32_t version = 0;
    };

    // Connects to `display` (none: WAYLAND_DISPLAY, as libwayland reads it) and reads the
    // globals with one round trip; none when there is no compositor there or it does not
    // answer in time. `context` reads the connection's events and must outlive it.
    static std::shared_ptr<WaylandConnection> connect(asio::io_context& context,
                                                      std::optional<std::string> display = std::nullopt);
    // The same without waiting, for a compositor slow to greet a new client (KWin reads the
    // client's whole executable first): the globals and the seat are known once `onGreeted`
    // has run on the loop. None when there is no compositor there.
    static std::shared_ptr<WaylandConnection> open(asio::io_context& context, std::optional<std::string> display,
                                                   std::function<void()> onGreeted);
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // A new object for the first global of that interface, at the lower of `version` and
    // the compositor's; nullptr when the compositor offers none or the connection is gone.
    // The caller destroys it (before the connection goes).
    wl_proxy* bind(const wl_interface& interface, std::uint32_t version);
    // The first seat the compositor named, bound at version 1; nullptr when there is none.
    wl_seat* seat() const { return seat_; }
    const std::vector<Global>& globals() const { return globals_; }
    // Whether the globals are read: at once after connect, after `onGreeted` after open.
    bool greeted() const;

    // Sends what is queued, waiting at most a quarter second for room; false when the
    // connection is gone or stayed full.
    bool flush();
    // Whether the compositor is still there (no protocol or socket error seen).
    bool alive() const;
    wl_display* display() const { return display_; }

    // Called on the main loop once, when the connection is found lost.
    std::function<void()> onLost;

private:
    struct Private;
    explicit WaylandConnection(asio::io_context& context, wl_display* display);
    static std::shared_ptr<WaylandConnection> start(asio::io_context& context, std::optional<std::string> display);
    bool roundTrip();
    bool watch();
    void bindSeat();
    static void onGreeting(void* data, wl_callback* callback, std::uint32_t);
    void arm();
    void readEvents();
    void lost();

    asio::io_context& context_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    std::vector<Global> globals_;
    std::unique_ptr<Private> private_;
    bool lostSeen_ = false;
};

}  // namespace panelwick
