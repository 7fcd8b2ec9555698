// Work that must not run on the main thread (scripts, tool runs, file scans) goes to a worker
// queue; its result comes back to the main thread through the scheduler.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace panelwick {

class Scheduler;

class WorkQueue {
public:
    virtual ~WorkQueue() = default;

    // Runs `work` on a worker thread; the function it returns (if any) then runs on the main
    // thread. On a serial queue items run one at a time, in the order submitted. Never blocks.
    virtual void submit(std::function<std::function<void()>()> work) = 0;

    // Runs `work` off the main thread and hands its result to `done` on the main thread.
    // `done` is called even when `work` returns nothing (void).
    template <class Work, class Done>
    void run(Work work, Done done) {
        submit([work = std::move(work), done = std::move(done)]() mutable -> std::function<void()> {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                return [done = std::move(done)]() mutable { done(); };
            } else {
                auto result = work();
                return [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); };
            }
        });
    }

    // Runs `work` off the main thread; nothing comes back.
    template <class Work>
    void run(Work work) {
        submit([work = std::move(work)]() mutable -> std::function<void()> {
            work();
            return {};
        });
    }
};

// The worker threads behind every queue. Destroying the pool waits for the work in progress
// and drops work not yet started; a queue that outlives its pool accepts work and runs none.
// The pool must go before the main scheduler does, since results are posted to it.
class WorkerPool {
public:
    virtual ~WorkerPool() = default;
    // A new serial queue (the music, volume and meeting-reader queues are one each).
    virtual std::unique_ptr<WorkQueue> serialQueue() = 0;
    // The shared utility queue: items may run side by side, in any order.
    virtual WorkQueue& sharedQueue() = 0;
};

// Up to `threads` threads (1 at least), each started when work finds none free and ended
// after `idleLife` with nothing to do; results go to `main`.
std::unique_ptr<WorkerPool> makeLinuxWorkerPool(Scheduler& main, std::size_t threads,
                                                std::chrono::milliseconds idleLife = std::chrono::seconds(30));

}  // namespace panelwick
