#include "platform/linux/runtime/BusPump.hpp"

#include <fcntl.h>
#include <poll.h>

namespace panelwick {

BusPump::BusPump(asio::io_context& context, sd_bus* bus) : context_(context), timer_(context), bus_(bus) {
    // Asio owns the descriptor it waits on: give it a copy, so sd-bus keeps its own.
    const int fd = bus ? sd_bus_get_fd(bus) : -1;
    const int copy = fd >= 0 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (copy >= 0) descriptor_.emplace(context_, copy);
}

BusPump::~BusPump() { stop(); }

std::shared_ptr<BusPump> BusPump::attach(asio::io_context& context, sd_bus* bus) {
    return std::shared_ptr<BusPump>(new BusPump(context, bus));
}

void BusPump::stop() {
    bus_ = nullptr;
    std::error_code ignored;
    timer_.cancel();
    if (descriptor_) descriptor_->close(ignored);
    descriptor_.reset();
}

void BusPump::pumpSoon() {
    if (posted_) return;  // one look at the queue covers every call made before it
    posted_ = true;
    asio::post(context_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->posted_ = false;
            self->pump();
        }
    });
}

bool BusPump::pump() {
    if (!bus_) return false;
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r < 0) return false;
        if (r == 0) break;
        if (!bus_) return false;  // a handler stopped the pump
    }
    arm();
    return true;
}

void BusPump::arm() {
    if (!descriptor_ || !bus_) return;
    const int events = sd_bus_get_events(bus_);
    if (events < 0) return;
    auto weak = weak_from_this();
    if ((events & POLLIN) && !readWaiting_) {
        readWaiting_ = true;
        descriptor_->async_wait(asio::posix::stream_descriptor::wait_read, [weak](const std::error_code& error) {
            auto self = weak.lock();
            if (!self) return;
            self->readWaiting_ = false;
            if (!error) self->pump();
        });
    }
    if ((events & POLLOUT) && !writeWaiting_) {
        writeWaiting_ = true;
        descriptor_->async_wait(asio::posix::stream_descriptor::wait_write, [weak](const std::error_code& error) {
            auto self = weak.lock();
            if (!self) return;
            self->writeWaiting_ = false;
            if (!error) self->pump();
        });
    }
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus_, &until) >= 0 && until != UINT64_MAX) {
        // sd-bus counts on CLOCK_MONOTONIC, as steady_clock does on Linux.
        timer_.expires_at(asio::steady_timer::time_point(std::chrono::microseconds(until)));
        timer_.async_wait([weak](const std::error_code& error) {
            if (error) return;
            if (auto self = weak.lock()) self->pump();
        });
    } else {
        // Every call was answered: the last one's deadline would only wake the loop for nothing.
        timer_.cancel();
    }
}

}  // namespace panelwick
