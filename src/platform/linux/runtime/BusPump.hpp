// Runs an sd-bus connection on the main thread's Asio context: waits for its socket and its
// time-outs there and processes what arrives, so handlers run on the main thread.
#pragma once

#include <asio.hpp>
#include <memory>
#include <optional>
#include <systemd/sd-bus.h>

namespace panelwick {

class BusPump : public std::enable_shared_from_this<BusPump> {
public:
    // `bus` stays the caller's; it must outlive the pump's use (call stop() before freeing it).
    static std::shared_ptr<BusPump> attach(asio::io_context& context, sd_bus* bus);
    ~BusPump();
    BusPump(const BusPump&) = delete;
    BusPump& operator=(const BusPump&) = delete;

    // Processes what sd-bus holds soon, from the main loop: after a blocking call (which may
    // have queued messages) or a new asynchronous one (which waits to be written).
    void pumpSoon();
    // Processes every message waiting, then waits again. False once the connection is gone.
    bool pump();
    // Waits no more; pending handlers do nothing.
    void stop();

private:
    BusPump(asio::io_context& context, sd_bus* bus);
    void arm();

    asio::io_context& context_;
    asio::steady_timer timer_;
    std::optional<asio::posix::stream_descriptor> descriptor_;
    sd_bus* bus_;
    bool readWaiting_ = false;
    bool writeWaiting_ = false;
    bool posted_ = false;
};

}  // namespace panelwick
