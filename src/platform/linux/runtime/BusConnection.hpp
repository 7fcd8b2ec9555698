// One sd-bus connection whose messages are handled on the main loop: its descriptor is
// watched by Asio, its timeouts are Asio timers.
#pragma once

#include <memory>
#include <string>
#include <systemd/sd-bus.h>

namespace asio {
class io_context;
}

namespace panelwick {

class BusPump;

// Owns sd_bus_error, whose C initialiser cannot be used in C++.
struct BusError {
    BusError();
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    ~BusError();
    sd_bus_error* get() { return &error_; }
    // The name has no owner on the bus and none can be started for it.
    bool noOwner() const;
    // noOwner, or the service does not offer the call.
    bool noService() const;

private:
    sd_bus_error error_{};
};

// Owns one reference to a message, such as a call's reply.
struct BusMessage {
    sd_bus_message* m = nullptr;
    BusMessage() = default;
    BusMessage(const BusMessage&) = delete;
    BusMessage& operator=(const BusMessage&) = delete;
    ~BusMessage() { sd_bus_message_unref(m); }
};

class BusConnection : public std::enable_shared_from_this<BusConnection> {
public:
    enum class Kind { session, system };
    // Connects at once; a bus that cannot be reached gives one whose get() is null.
    static std::shared_ptr<BusConnection> open(asio::io_context& context, Kind kind);
    ~BusConnection();
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    sd_bus* get() const { return bus_; }
    // After a blocking call or a message queued: process what arrived and wait again.
    void pumpSoon();
    // Whether a name has an owner now or the bus can start one for it. One round trip to
    // the bus itself.
    bool canReach(const std::string& name);

private:
    BusConnection(asio::io_context& context, sd_bus* bus);

    sd_bus* bus_ = nullptr;
    std::shared_ptr<BusPump> pump_;
};

}  // namespace panelwick
