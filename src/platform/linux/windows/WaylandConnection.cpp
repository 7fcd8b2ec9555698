/*
 * Keeps one Wayland client connection and runs it from an asio loop. connect() blocks under a
 * deadline until the compositor has listed its globals, while open() returns at once and reports
 * through a callback. Both then watch a copy of the display's descriptor, with arm() and
 * readEvents() calling each other in turn until an error leads to lost(). After that the
 * connection stays dead, and its owner has to make a new one.
 */
#include "platform/linux/windows/WaylandConnection.hpp"

#include <asio.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <wayland-client.h>

#include "platform/common/Wait.hpp"

namespace panelwick {

namespace {

using wait::Clock;

// A live compositor answers in microseconds; a hung one must not hold the main loop longer.
constexpr std::chrono::milliseconds replyLimit{250};

}  // namespace

// The descriptor is asio's own copy of the display's, waiting marks a wait in flight so that arm()
// does not start a second, and greeting is non-null from open() until the compositor's first
// answer.
struct WaylandConnection::Private {
    std::optional<asio::posix::stream_descriptor> descriptor;
    bool waiting = false;
    wl_callback* greeting = nullptr;
    std::function<void()> onGreeted;
};

namespace {

// The data pointer is the connection's globals_, given in start(). The name is the compositor's
// number for the global, needed later to bind it.
void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* globals = static_cast<std::vector<WaylandConnection::Global>*>(data);
    globals->push_back({.name = name, .interface = interface ? interface : "", .version = version});
}

void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* globals = static_cast<std::vector<WaylandConnection::Global>*>(data);
    std::erase_if(*globals, [name](const WaylandConnection::Global& g) { return g.name == name; });
}

// libwayland keeps a pointer to a listener and does not copy it, so the tables have static
// storage.
constexpr wl_registry_listener registryListener{.global = onGlobal, .global_remove = onGlobalRemove};

void onDone(void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }

constexpr wl_callback_listener doneListener{.done = onDone};

}  // namespace

WaylandConnection::WaylandConnection(asio::io_context& context, wl_display* display)
    : context_(context), display_(display), private_(std::make_unique<Private>()) {}

// The order matters: asio's copy of the descriptor closes first, proxies go before the display
// they belong to, and the flush sends requests still queued before the disconnect.
WaylandConnection::~WaylandConnection() {
    if (private_->descriptor) {
        std::error_code ignored;
        private_->descriptor->close(ignored);
    }
    if (private_->greeting) wl_callback_destroy(private_->greeting);
    if (seat_) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(seat_));
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

// Sets up the registry without waiting, so globals_ is still empty on return. Without a display
// name libwayland falls back to WAYLAND_DISPLAY.
std::shared_ptr<WaylandConnection> WaylandConnection::start(asio::io_context& context, std::optional<std::string> display) {
    wl_display* d = wl_display_connect(display ? display->c_str() : nullptr);
    if (!d) return nullptr;
    std::shared_ptr<WaylandConnection> c(new WaylandConnection(context, d));
    c->registry_ = wl_display_get_registry(d);
    if (!c->registry_) return nullptr;
    wl_registry_add_listener(c->registry_, &registryListener, &c->globals_);
    return c;
}

std::shared_ptr<WaylandConnection> WaylandConnection::connect(asio::io_context& context, std::optional<std::string> display) {
    auto c = start(context, std::move(display));
    // The round trip has to come before bindSeat(), because the seat is looked up among the
    // globals it brings in.
    if (!c || !c->roundTrip()) return nullptr;
    c->bindSeat();
    if (!c->flush() || !c->watch()) return nullptr;
    return c;
}

std::shared_ptr<WaylandConnection> WaylandConnection::open(asio::io_context& context, std::optional<std::string> display,
                                                           std::function<void()> onGreeted) {
    auto c = start(context, std::move(display));
    if (!c) return nullptr;
    c->private_->greeting = wl_display_sync(c->display_);
    if (!c->private_->greeting) return nullptr;
    c->private_->onGreeted = std::move(onGreeted);
    static constexpr wl_callback_listener greetingListener{.done = &WaylandConnection::onGreeting};
    wl_callback_add_listener(c->private_->greeting, &greetingListener, c.get());
    // EAGAIN means the socket is full, not broken; what is left goes out with a later flush. The
    // callback above holds a plain pointer to the connection, and the destructor destroys it if it
    // has not fired.
    if ((wl_display_flush(c->display_) < 0 && errno != EAGAIN) || !c->watch()) return nullptr;
    return c;
}

// Takes the first seat listed, at version 1. Without one seat_ stays null, which is not an error
// here, so callers check seat().
void WaylandConnection::bindSeat() {
    for (const auto& g : globals_) {
        if (g.interface != wl_seat_interface.name) continue;
        seat_ = static_cast<wl_seat*>(wl_registry_bind(registry_, g.name, &wl_seat_interface, 1));
        break;
    }
}

bool WaylandConnection::watch() {
    // asio closes the descriptor it is given, and libwayland closes its own on disconnect, so each
    // gets a separate one. The copy takes the lowest free number from 3 up, clear of the standard
    // streams.
    const int copy = ::fcntl(wl_display_get_fd(display_), F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return false;
    private_->descriptor.emplace(context_, copy);
    arm();
    return true;
}

void WaylandConnection::onGreeting(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<WaylandConnection*>(data);
    wl_callback_destroy(callback);
    // Cleared so that greeted() turns true and the destructor does not destroy the callback a
    // second time.
    self->private_->greeting = nullptr;
    self->bindSeat();
    // Told from the loop, not from inside libwayland's dispatch.
    asio::post(self->context_, [weak = self->weak_from_this()] {
        auto c = weak.lock();
        if (!c || !c->private_->onGreeted) return;
        // Moved out so it runs once, while the locked pointer keeps the connection alive even if
        // the callback drops the last other reference.
        auto greeted = std::move(c->private_->onGreeted);
        greeted();
    });
}

// libwayland's own round trip waits for ever; this one gives up at the deadline.
bool WaylandConnection::roundTrip() {
    bool done = false;
    wl_callback* callback = wl_display_sync(display_);
    if (!callback) return false;
    wl_callback_add_listener(callback, &doneListener, &done);
    // Set once for the whole loop: a compositor that keeps sending other events cannot extend the
    // wait.
    const auto deadline = Clock::now() + replyLimit;
    bool ok = true;
    while (!done && ok) {
        if (wl_display_dispatch_pending(display_) < 0) {
            ok = false;
            break;
        }
        if (done) break;
        // A non-zero result means events are already queued, so the loop goes back to dispatch
        // them. Once it succeeds, the read must be either done or cancelled, which is why the
        // exits below cancel it.
        if (wl_display_prepare_read(display_) != 0) continue;
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            ok = false;
            break;
        }
        if (!wait::until(wl_display_get_fd(display_), POLLIN, deadline)) {
            wl_display_cancel_read(display_);
            ok = false;
            break;
        }
        // Reading only queues the events; the dispatch at the top of the next round runs onDone
        // and sets the flag.
        if (wl_display_read_events(display_) < 0) ok = false;
    }
    // Without its listener's target the callback must not outlive this frame.
    wl_callback_destroy(callback);
    return ok && done && alive();
}

// Gives null when the compositor does not offer the interface. The caller owns the proxy and must
// destroy it before the connection goes.
wl_proxy* WaylandConnection::bind(const wl_interface& interface, std::uint32_t version) {
    if (!alive() || !registry_) return nullptr;
    for (const auto& g : globals_) {
        if (g.interface != interface.name) continue;
        // The lowest of what is asked, offered and described wins: asked for 1 where the
        // compositor offers 3 and the table describes 1, it binds version 1.
        const std::uint32_t v = std::min({version, g.version, static_cast<std::uint32_t>(interface.version)});
        return static_cast<wl_proxy*>(wl_registry_bind(registry_, g.name, &interface, v));
    }
    return nullptr;
}

// Waits for a full socket to drain, up to the reply limit. Running out of time counts as a lost
// connection, since part of the requests may remain unsent.
bool WaylandConnection::flush() {
    if (!alive()) return false;
    const auto deadline = Clock::now() + replyLimit;
    for (;;) {
        if (wl_display_flush(display_) >= 0) return true;
        if (errno != EAGAIN) break;
        if (!wait::until(wl_display_get_fd(display_), POLLOUT, deadline)) break;
    }
    lost();
    return false;
}

bool WaylandConnection::greeted() const { return !private_->greeting; }

// lostSeen_ is needed beside libwayland's error: after a flush that ran out of time the display
// reports no error, yet the connection has been given up.
bool WaylandConnection::alive() const { return display_ && wl_display_get_error(display_) == 0 && !lostSeen_; }

void WaylandConnection::arm() {
    if (!private_->descriptor || private_->waiting) return;
    private_->waiting = true;
    private_->descriptor->async_wait(asio::posix::stream_descriptor::wait_read,
                                     [weak = weak_from_this()](const std::error_code& error) {
                                         auto self = weak.lock();
                                         if (!self) return;
                                         self->private_->waiting = false;
                                         if (!error) self->readEvents();
                                     });
}

void WaylandConnection::readEvents() {
    if (!alive()) return lost();
    // Queued events have to be dispatched before a read can be prepared. Listeners run inside
    // these calls, among them onGreeting.
    while (wl_display_prepare_read(display_) != 0)
        if (wl_display_dispatch_pending(display_) < 0) return lost();
    // The loop saw the descriptor readable, so this read does not block.
    if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0) return lost();
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) return lost();
    // Reached only when all went well; the error paths return without a new wait, which ends the
    // watching.
    arm();
}

// Acts once, however many callers run into the same failure. onLost is posted, so an owner that
// drops the connection in it does not do so in the middle of one of these methods.
void WaylandConnection::lost() {
    if (lostSeen_) return;
    lostSeen_ = true;
    if (private_->descriptor) {
        std::error_code ignored;
        private_->descriptor->cancel(ignored);
    }
    asio::post(context_, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (self->onLost) self->onLost();
    });
}

}  // namespace panelwick
