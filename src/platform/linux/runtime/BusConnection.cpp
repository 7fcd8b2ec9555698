/*
 * Opens an sd-bus connection and ties it to a pump that handles its messages on the main loop. The
 * object exists even when the bus cannot be reached, with neither bus nor pump. Blocking calls can
 * leave messages in sd-bus's own queue, where the descriptor no longer signals them, so pumpSoon
 * has to follow such calls.
 */
#include "platform/linux/runtime/BusConnection.hpp"

#include <asio.hpp>
#include <cstring>
#include <systemd/sd-bus.h>

#include "platform/linux/runtime/BusPump.hpp"

namespace panelwick {

namespace {
// One second, which bounds how long an unanswered blocking call holds up its thread.
constexpr std::uint64_t callTimeoutMicroseconds = 1'000'000;
}

BusError::BusError() = default;

BusError::~BusError() { sd_bus_error_free(&error_); }

bool BusError::noOwner() const {
    return sd_bus_error_has_name(&error_, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_NAME_HAS_NO_OWNER);
}

bool BusError::noService() const {
    // A service that runs but lacks the object, method or interface counts as absent too, so that
    // callers can turn to another one.
    return noOwner() || sd_bus_error_has_name(&error_, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_UNKNOWN_METHOD) ||
           sd_bus_error_has_name(&error_, SD_BUS_ERROR_UNKNOWN_INTERFACE);
}

std::shared_ptr<BusConnection> BusConnection::open(asio::io_context& context, Kind kind) {
    sd_bus* bus = nullptr;
    const int r = kind == Kind::session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    if (r < 0) bus = nullptr;
    auto self = std::shared_ptr<BusConnection>(new BusConnection(context, bus));
    // The pump starts waiting on the descriptor only after it has run once.
    if (self->pump_) self->pump_->pump();
    return self;
}

BusConnection::BusConnection(asio::io_context& context, sd_bus* bus) : bus_(bus) {
    if (!bus_) return;
    sd_bus_set_method_call_timeout(bus_, callTimeoutMicroseconds);
    pump_ = BusPump::attach(context, bus_);
}

BusConnection::~BusConnection() {
    // The pump holds a plain pointer to the bus, so it is stopped before the bus is released.
    if (pump_) pump_->stop();
    if (bus_) sd_bus_flush_close_unref(bus_);
}

bool BusConnection::canReach(const std::string& name) {
    if (!bus_) return false;
    BusError error;
    sd_bus_message* reply = nullptr;
    // Stays 0 when the call fails, so a failure also leads to the second question.
    int owned = 0;
    int r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", error.get(), &reply, "s", name.c_str());
    if (r >= 0) sd_bus_message_read(reply, "b", &owned);
    sd_bus_message_unref(reply);
    // The variable is used again below, and a failed call must not leave the freed message in it.
    reply = nullptr;
    bool found = owned != 0;
    if (!found) {
        BusError listError;
        r = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "ListActivatableNames", listError.get(), &reply, "");
        if (r >= 0 && sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
            // Points into the reply, so it is compared before the reply is released.
            const char* each = nullptr;
            while (!found && sd_bus_message_read(reply, "s", &each) > 0) found = each && name == each;
        }
        sd_bus_message_unref(reply);
    }
    pumpSoon();
    return found;
}

void BusConnection::pumpSoon() {
    if (pump_) pump_->pumpSoon();
}

}  // namespace panelwick
