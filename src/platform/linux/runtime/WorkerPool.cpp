#include "platform/runtime/WorkerPool.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

using Task = std::function<void()>;

// Threads are started when work comes and none is free, up to the limit, and end after a
// while with nothing to do: an idle agent holds no thread (nor its stack) that only waits.
class Threads {
public:
    Threads(Scheduler& main, std::size_t limit, std::chrono::milliseconds idleLife)
        : main_(main), limit_(std::max<std::size_t>(limit, 1)), idleLife_(idleLife) {}

    // Waits for the work in progress and drops the rest. Called by the pool's owner, never
    // from a worker.
    void stop() {
        std::vector<std::thread> joining;
        std::deque<Task> dropped;  // let go of outside the lock: they may hold anything
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            dropped = std::move(tasks_);
            joining = std::move(threads_);
        }
        wake_.notify_all();
        for (auto& t : joining) t.join();
        std::lock_guard lock(mutex_);
        for (auto& t : ended_) t.join();
        ended_.clear();
    }

    void post(Task task) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        tasks_.push_back(std::move(task));
        for (auto& t : ended_) t.join();  // threads that ended on their own, gone by now
        ended_.clear();
        // A waiting thread for each waiting task; more are started while there is room.
        if (tasks_.size() > idle_ && running_ < limit_) {
            ++running_;
            threads_.emplace_back([this] { work(); });
        } else {
            wake_.notify_one();
        }
    }

    bool stopped() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }
    Scheduler& main() { return main_; }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool woke = wake_.wait_for(lock, idleLife_, [&] { return stopped_ || !tasks_.empty(); });
            --idle_;
            if (stopped_) return;
            if (!woke) {
                // Nothing came for a while: this thread ends; the next post joins it.
                --running_;
                const auto me = std::this_thread::get_id();
                auto it = std::find_if(threads_.begin(), threads_.end(), [&](auto& t) { return t.get_id() == me; });
                ended_.push_back(std::move(*it));
                threads_.erase(it);
                return;
            }
            Task task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    Scheduler& main_;
    const std::size_t limit_;
    const std::chrono::milliseconds idleLife_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::vector<std::thread> threads_;  // running or waiting
    std::vector<std::thread> ended_;    // returned on their own, to be joined
    std::size_t running_ = 0;
    std::size_t idle_ = 0;
    bool stopped_ = false;
};

// Runs one item and posts what it returns to the main thread; nothing once the pool is gone.
Task item(const std::weak_ptr<Threads>& pool, std::function<std::function<void()>()> work) {
    return [pool, work = std::move(work)]() mutable {
        auto threads = pool.lock();
        if (!threads || threads->stopped()) return;
        Scheduler& main = threads->main();
        threads.reset();
        if (auto done = work()) main.post(std::move(done));
    };
}

class SharedQueue final : public WorkQueue {
public:
    explicit SharedQueue(std::weak_ptr<Threads> pool) : pool_(std::move(pool)) {}

    void submit(std::function<std::function<void()>()> work) override {
        if (auto threads = pool_.lock()) threads->post(item(pool_, std::move(work)));
    }

private:
    std::weak_ptr<Threads> pool_;
};

// One item at a time, in order: the queue hands the pool one item, and that item, once
// done, hands it the next.
class SerialQueue final : public WorkQueue {
public:
    explicit SerialQueue(std::weak_ptr<Threads> pool) : pool_(std::move(pool)), state_(std::make_shared<State>()) {}

    void submit(std::function<std::function<void()>()> work) override {
        auto threads = pool_.lock();
        if (!threads) return;
        std::lock_guard lock(state_->mutex);
        state_->waiting.push_back(item(pool_, std::move(work)));
        if (state_->busy) return;
        state_->busy = true;
        threads->post(next(pool_, state_));
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<Task> waiting;
        bool busy = false;  // an item of this queue is with the pool
    };

    static Task next(std::weak_ptr<Threads> pool, std::shared_ptr<State> state) {
        return [pool, state] {
            Task task;
            {
                std::lock_guard lock(state->mutex);
                task = std::move(state->waiting.front());
                state->waiting.pop_front();
            }
            task();
            std::lock_guard lock(state->mutex);
            auto threads = pool.lock();
            if (state->waiting.empty() || !threads || threads->stopped()) {
                state->busy = false;
                if (!threads || threads->stopped()) state->waiting.clear();
                return;
            }
            threads->post(next(pool, state));
        };
    }

    std::weak_ptr<Threads> pool_;
    std::shared_ptr<State> state_;
};

class ThreadWorkerPool final : public WorkerPool {
public:
    ThreadWorkerPool(Scheduler& main, std::size_t threads, std::chrono::milliseconds idleLife)
        : threads_(std::make_shared<Threads>(main, threads, idleLife)), shared_(threads_) {}
    ~ThreadWorkerPool() override { threads_->stop(); }

    std::unique_ptr<WorkQueue> serialQueue() override { return std::make_unique<SerialQueue>(threads_); }
    WorkQueue& sharedQueue() override { return shared_; }

private:
    std::shared_ptr<Threads> threads_;
    SharedQueue shared_;
};

}  // namespace

std::unique_ptr<WorkerPool> makeLinuxWorkerPool(Scheduler& main, std::size_t threads, std::chrono::milliseconds idleLife) {
    return std::make_unique<ThreadWorkerPool>(main, threads, idleLife);
}

}  // namespace panelwick
