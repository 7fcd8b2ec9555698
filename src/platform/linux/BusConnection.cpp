/*
 * Ties an sd-bus connection to an Asio loop. arm() asks sd-bus what readiness and what time it is
 * waiting for and sets Asio waits to match; a wait that fires runs pump(), which processes
 * messages until none is left and arms again. The handlers hold weak references, so a pending wait
 * does not keep the connection alive. When the bus cannot be opened the object exists all the
 * same, with a null bus, and canReach() answers false.
 */
#include "platform/linux/BusConnection.hpp"

#include <asio.hpp>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <systemd/sd-bus.h>

namespace panelwick {

namespace {
// canReach() makes up to two calls under this limit, so it can hold its caller for about two
// seconds.
constexpr std::uint64_t callTimeoutMicroseconds = 1'000'000;
}

BusError::BusError() = default;

BusError::~BusError() { sd_bus_error_free(&error_); }

// These errors say that the service, object or method asked for is not there, as opposed to a call
// that timed out or was refused.
bool BusError::noService() const {
    return sd_bus_error_has_name(&error_, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_UNKNOWN_METHOD) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_UNKNOWN_INTERFACE);
}

// The waiting flags keep at most one wait pending per direction, however often arm() runs;
// pumpPosted folds repeated pumpSoon() calls into one pump.
struct BusConnection::Watch {
    explicit Watch(asio::io_context& context) : timer(context) {}
    asio::steady_timer timer;
    std::optional<asio::posix::stream_descriptor> descriptor;
    bool readWaiting = false;
    bool writeWaiting = false;
    bool pumpPosted = false;
};

std::shared_ptr<BusConnection> BusConnection::open(asio::io_context& context, Kind kind) {
    sd_bus* bus = nullptr;
    const int r = kind == Kind::session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    if (r < 0) bus = nullptr;
    auto self = std::shared_ptr<BusConnection>(new BusConnection(context, bus));
    // Arming needs weak_from_this(), which is still empty in the constructor, so it waits until
    // the shared_ptr exists.
    self->arm();
    return self;
}

BusConnection::BusConnection(asio::io_context& context, sd_bus* bus) : context_(context), bus_(bus), watch_(std::make_unique<Watch>(context)) {
    if (!bus_) return;
    sd_bus_set_method_call_timeout(bus_, callTimeoutMicroseconds);
    const int fd = sd_bus_get_fd(bus_);
    // Asio closes the descriptor it is given and sd-bus closes its own, so Asio gets a duplicate,
    // numbered 3 or higher to stay clear of the standard streams.
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (copy >= 0) watch_->descriptor.emplace(context_, copy);
}

BusConnection::~BusConnection() {
    if (watch_->descriptor) {
        std::error_code ignored;
        watch_->descriptor->close(ignored);
    }
    if (bus_) sd_bus_flush_close_unref(bus_);
}

// A name is reachable when it has an owner now or when the bus can start its service on demand.
bool BusConnection::canReach(const std::string& name) {
    if (!bus_) return false;
    BusError error;
    sd_bus_message* reply = nullptr;
    int owned = 0;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", error.get(), &reply, "s", name.c_str());
    if (r >= 0) sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    reply = nullptr;
    bool found = owned != 0;
    if (!found) {
        // sd-bus refuses a call that is handed an error already set, so the second call has one of
        // its own.
        BusError listError;
        r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListActivatableNames", listError.get(), &reply, "");
        if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
            const char* each = nullptr;
            while (!found && sd_bus_message_read(reply, "s", &each) > 0) found = each && name == each;
        }
        sd_bus_message_unref(reply);
    }
    // While waiting for its reply, a blocking call may read other messages into sd-bus's queue.
    // The descriptor no longer turns readable for those, so a pump has to be asked for.
    pumpSoon();
    return found;
}

void BusConnection::pumpSoon() {
    if (!bus_ || watch_->pumpPosted) return;
    watch_->pumpPosted = true;
    // Posted rather than run at once, so that no message handler runs in the middle of the
    // caller's work.
    asio::post(context_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->watch_->pumpPosted = false;
            self->pump();
        }
    });
}

void BusConnection::pump() {
    if (!bus_) return;
    for (;;) {
        // One call handles at most one message; a positive result means there may be more.
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return;  // the connection is gone; calls now fail
        if (r == 0) break;
    }
    arm();
}

void BusConnection::arm() {
    if (!bus_ || !watch_->descriptor) return;
    const int events = sd_bus_get_events(bus_);
    if (events < 0) return;
    auto weak = weak_from_this();
    if ((events & POLLIN) && !watch_->readWaiting) {
        watch_->readWaiting = true;
        watch_->descriptor->async_wait(asio::posix::stream_descriptor::wait_read, [weak](const std::error_code& error) {
            auto self = weak.lock();
            if (!self) return;
            self->watch_->readWaiting = false;
            if (!error) self->pump();
        });
    }
    if ((events & POLLOUT) && !watch_->writeWaiting) {
        watch_->writeWaiting = true;
        watch_->descriptor->async_wait(asio::posix::stream_descriptor::wait_write, [weak](const std::error_code& error) {
            auto self = weak.lock();
            if (!self) return;
            self->watch_->writeWaiting = false;
            if (!error) self->pump();
        });
    }
    std::uint64_t until = 0;
    // The time is absolute. UINT64_MAX means none is wanted, and one already past makes the timer
    // fire at once.
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does on Linux.
        watch_->timer.expires_at(asio::steady_timer::time_point(std::chrono::microseconds(until)));
        // Setting the expiry cancelled any earlier wait, whose handler gets an error and returns,
        // so only the newest one pumps.
        watch_->timer.async_wait([weak](const std::error_code& error) {
            if (error) return;
            if (auto self = weak.lock()) self->pump();
        });
    }
}

}  // namespace panelwick
