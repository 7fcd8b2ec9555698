// A worker queue for tests: work runs on the test's own thread, either at once or one item
// at a time when the test says so. Results are posted to the scheduler, as on a real queue,
// so they arrive at the next runPending() or advance().
#pragma once

#include <deque>
#include <functional>

#include "platform/runtime/Scheduler.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick::test {

class ManualWorkQueue final : public WorkQueue {
public:
    enum class Mode { immediate, stepped };

    explicit ManualWorkQueue(Scheduler& main, Mode mode = Mode::immediate) : main_(main), mode_(mode) {}

    void submit(std::function<std::function<void()>()> work) override {
        ++submitted_;
        if (mode_ == Mode::immediate)
            runItem(work);
        else
            waiting_.push_back(std::move(work));
    }

    // Runs the oldest waiting item; false when none waits.
    bool runNext() {
        if (waiting_.empty()) return false;
        auto work = std::move(waiting_.front());
        waiting_.pop_front();
        runItem(work);
        return true;
    }
    // Runs waiting items, and those they submit, until none is left.
    void runAll() {
        while (runNext()) {
        }
    }
    std::size_t waiting() const { return waiting_.size(); }
    // Items submitted since construction, run or not.
    std::size_t submitted() const { return submitted_; }

private:
    void runItem(std::function<std::function<void()>()>& work) {
        if (auto done = work()) main_.post(std::move(done));
    }

    Scheduler& main_;
    Mode mode_;
    std::deque<std::function<std::function<void()>()>> waiting_;
    std::size_t submitted_ = 0;
};

}  // namespace panelwick::test
