#include "platform/runtime/Scheduler.hpp"

#include <algorithm>
#include <asio.hpp>

namespace panelwick {

namespace {

// One timer. The pending wait holds the only strong reference, so a timer whose wait has
// finished (or whose context is gone) is released; the handle holds it weakly.
class AsioTimer final : public TimerHandle::Timer, public std::enable_shared_from_this<AsioTimer> {
public:
    AsioTimer(asio::io_context& context, Scheduler::Duration interval, std::function<void()> work, bool repeats)
        : timer_(context), interval_(interval), work_(std::move(work)), repeats_(repeats) {}

    void start(asio::steady_timer::time_point first) {
        timer_.expires_at(first);
        arm();
    }

    void cancel() override {
        cancelled_ = true;
        timer_.cancel();
    }

private:
    void arm() {
        timer_.async_wait([self = shared_from_this()](const std::error_code& error) { self->fire(error); });
    }

    void fire(const std::error_code& error) {
        if (error || cancelled_) return;
        // The work may drop the handle (and so cancel this timer) while it runs.
        work_();
        if (!repeats_ || cancelled_) return;
        auto next = timer_.expiry() + interval_;
        auto now = asio::steady_timer::clock_type::now();
        if (next <= now) next += ((now - next) / interval_ + 1) * interval_;
        timer_.expires_at(next);
        arm();
    }

    asio::steady_timer timer_;
    Scheduler::Duration interval_;
    std::function<void()> work_;
    bool repeats_;
    bool cancelled_ = false;
};

class AsioScheduler final : public Scheduler {
public:
    explicit AsioScheduler(asio::io_context& context) : context_(context) {}

    void post(std::function<void()> work) override { asio::post(context_, std::move(work)); }

    TimerHandle after(Duration delay, std::function<void()> work) override {
        auto timer = std::make_shared<AsioTimer>(context_, delay, std::move(work), false);
        timer->start(asio::steady_timer::clock_type::now() + delay);
        return TimerHandle(timer);
    }

    TimerHandle every(Duration interval, std::function<void()> work) override {
        interval = std::max(interval, Duration(1));
        auto timer = std::make_shared<AsioTimer>(context_, interval, std::move(work), true);
        timer->start(firstTick(interval));
        return TimerHandle(timer);
    }

    // The first tick is at least one interval away and at most one grid step more.
    static asio::steady_timer::time_point firstTick(Duration interval) {
        return onTimerGrid(asio::steady_timer::clock_type::now() + interval, interval);
    }

    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonic() const override { return std::chrono::steady_clock::now(); }

private:
    asio::io_context& context_;
};

}  // namespace

std::unique_ptr<Scheduler> makeLinuxScheduler(asio::io_context& context) {
    return std::make_unique<AsioScheduler>(context);
}

}  // namespace panelwick
