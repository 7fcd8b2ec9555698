// A scheduler whose time only moves when a test says so.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/runtime/Scheduler.hpp"

namespace panelwick::test {

class ManualScheduler final : public Scheduler {
public:
    // Starts at `wallStart` on the wall clock (2023-11-14 22:13:20 UTC unless told).
    explicit ManualScheduler(WallTime wallStart = WallTime(std::chrono::seconds(1'700'000'000)))
        : wallStart_(wallStart) {}

    // May be called from any thread; the work runs in the next runPending() or advance().
    void post(std::function<void()> work) override {
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(work));
    }

    TimerHandle after(Duration delay, std::function<void()> work) override {
        return add(std::max(delay, Duration(0)), Duration(0), std::move(work));
    }

    TimerHandle every(Duration interval, std::function<void()> work) override {
        interval = std::max(interval, Duration(1));
        return add(interval, interval, std::move(work));
    }

    WallTime now() const override { return wallStart_ + wallShift_ + elapsed_; }
    MonotonicTime monotonic() const override { return MonotonicTime(std::chrono::hours(1) + elapsed_); }

    // Runs posted work, and the work that it posts, until none is left.
    void runPending() {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard lock(postMutex_);
                if (posted_.empty()) return;
                work = std::move(posted_.front());
                posted_.pop_front();
            }
            work();
        }
    }

    // Moves time on by `by`. Timers due on the way fire in order of their due time (ties in
    // the order they were armed) with the clocks reading that due time; repeating timers re-arm
    // an interval later and may fire several times. Posted work runs before each timer and at
    // the end.
    void advance(Duration by) {
        const Duration target = elapsed_ + std::max(by, Duration(0));
        for (;;) {
            runPending();
            auto timer = nextDue(target);
            if (!timer) break;
            elapsed_ = timer->due;
            if (timer->interval > Duration(0)) {
                timer->due += timer->interval;
                timer->order = nextOrder_++;
            } else {
                timer->cancelled = true;
            }
            timer->work();
            prune();
        }
        elapsed_ = target;
        runPending();
    }

    // Moves the wall clock alone, as when the user sets the system time; timers stay put.
    void shiftWallClock(Duration by) { wallShift_ += by; }

    std::size_t activeTimers() const {
        return static_cast<std::size_t>(
            std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->cancelled; }));
    }
    std::size_t pendingPosts() const {
        std::lock_guard lock(postMutex_);
        return posted_.size();
    }
    // Time elapsed since construction.
    Duration elapsed() const { return elapsed_; }

private:
    struct ManualTimer final : TimerHandle::Timer {
        Duration due{};
        Duration interval{};
        std::uint64_t order = 0;
        bool cancelled = false;
        std::function<void()> work;
        void cancel() override { cancelled = true; }
    };

    TimerHandle add(Duration delay, Duration interval, std::function<void()> work) {
        auto timer = std::make_shared<ManualTimer>();
        timer->due = elapsed_ + delay;
        timer->interval = interval;
        timer->order = nextOrder_++;
        timer->work = std::move(work);
        timers_.push_back(timer);
        return TimerHandle(timer);
    }

    std::shared_ptr<ManualTimer> nextDue(Duration limit) {
        std::shared_ptr<ManualTimer> best;
        for (auto& t : timers_) {
            if (t->cancelled || t->due > limit) continue;
            if (!best || t->due < best->due || (t->due == best->due && t->order < best->order)) best = t;
        }
        return best;
    }

    void prune() {
        std::erase_if(timers_, [](const auto& t) { return t->cancelled; });
    }

    WallTime wallStart_;
    Duration wallShift_{0};
    Duration elapsed_{0};
    std::uint64_t nextOrder_ = 0;
    std::vector<std::shared_ptr<ManualTimer>> timers_;
    mutable std::mutex postMutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace panelwick::test
