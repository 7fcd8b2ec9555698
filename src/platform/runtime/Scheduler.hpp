// The main thread's event queue: posted work, timers and clocks. Every controller reads the
// time and starts timers only through it, so tests can drive time by hand.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <numeric>

namespace asio {
class io_context;
}

namespace panelwick {

// Owns one timer. Destroying or resetting the handle cancels the timer; a handle may
// outlive its scheduler, and then it does nothing.
class TimerHandle {
public:
    struct Timer {
        virtual ~Timer() = default;
        virtual void cancel() = 0;
    };

    TimerHandle() = default;
    explicit TimerHandle(std::weak_ptr<Timer> timer) : timer_(std::move(timer)) {}
    TimerHandle(TimerHandle&& other) noexcept : timer_(std::move(other.timer_)) { other.timer_.reset(); }
    TimerHandle& operator=(TimerHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            timer_ = std::move(other.timer_);
            other.timer_.reset();
        }
        return *this;
    }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel() {
        if (auto timer = timer_.lock()) timer->cancel();
        timer_.reset();
    }
    // True while the timer can still fire (a one-shot timer that fired is no longer active).
    bool active() const { return !timer_.expired(); }

private:
    std::weak_ptr<Timer> timer_;
};

// The grid every repeating timer's ticks fall on, so timers of different intervals wake the
// agent together instead of each on its own phase: the steady clock's whole seconds for
// whole-second intervals, finer steps for others. The first grid point at or after `t`.
inline std::chrono::steady_clock::time_point onTimerGrid(std::chrono::steady_clock::time_point t,
                                                         std::chrono::milliseconds interval = std::chrono::seconds(1)) {
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration_cast<Clock::duration>(
        std::chrono::milliseconds(std::gcd(interval.count(), std::chrono::milliseconds(std::chrono::seconds(1)).count())));
    if (step <= Clock::duration::zero()) return t;
    return Clock::time_point(((t.time_since_epoch() + step - Clock::duration(1)) / step) * step);
}

class Scheduler {
public:
    using Duration = std::chrono::milliseconds;
    using WallTime = std::chrono::system_clock::time_point;
    using MonotonicTime = std::chrono::steady_clock::time_point;

    virtual ~Scheduler() = default;

    // Runs `work` on the main thread soon, after the work posted before it. The only member
    // that may be called from any thread (worker queues hand their results back with it).
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` once on the main thread after `delay`, unless the handle is gone by then.
    [[nodiscard]] virtual TimerHandle after(Duration delay, std::function<void()> work) = 0;
    // Runs `work` on the main thread every `interval` (1 ms at least) until the handle is gone.
    // Ticks keep to their schedule; ticks missed while the main thread was busy are skipped,
    // never run in a burst. The first tick is at least one interval away; it may come a little
    // later, so that the ticks of timers with related intervals fall together.
    [[nodiscard]] virtual TimerHandle every(Duration interval, std::function<void()> work) = 0;
    // The wall clock: what the dashboards and the logs show.
    virtual WallTime now() const = 0;
    // A clock that never jumps: for intervals and "at most once per" rules.
    virtual MonotonicTime monotonic() const = 0;
};

// The Linux scheduler: Asio timers on `context`, which the main thread runs. The context must
// outlive the scheduler.
std::unique_ptr<Scheduler> makeLinuxScheduler(asio::io_context& context);

}  // namespace panelwick
