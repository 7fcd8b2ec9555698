#include "platform/runtime/WorkerPool.hpp"

#include <algorithm>
#include <asio.hpp>
#include <atomic>

#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

namespace {

struct PoolState {
    PoolState(Scheduler& scheduler, std::size_t threads) : main(scheduler), pool(threads) {}
    Scheduler& main;
    asio::thread_pool pool;
    // Set when the pool goes; a strand may run several waiting items in one turn, so each
    // item looks before it starts. Shared with the items (not the state: that would be a cycle).
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

// Runs one item and posts what it returns to the main thread.
template <class Executor>
void dispatchTo(const Executor& executor, PoolState& state, std::function<std::function<void()>()> work) {
    asio::post(executor, [&main = state.main, stopped = state.stopped, work = std::move(work)]() mutable {
        if (stopped->load()) return;
        if (auto done = work()) main.post(std::move(done));
    });
}

class StrandQueue final : public WorkQueue {
public:
    explicit StrandQueue(std::shared_ptr<PoolState> state)
        : state_(std::move(state)), strand_(asio::make_strand(state_->pool.get_executor())) {}

    void submit(std::function<std::function<void()>()> work) override {
        dispatchTo(strand_, *state_, std::move(work));
    }

private:
    std::shared_ptr<PoolState> state_;
    asio::strand<asio::thread_pool::executor_type> strand_;
};

class SharedQueue final : public WorkQueue {
public:
    explicit SharedQueue(std::shared_ptr<PoolState> state) : state_(std::move(state)) {}

    void submit(std::function<std::function<void()>()> work) override {
        dispatchTo(state_->pool.get_executor(), *state_, std::move(work));
    }

private:
    std::shared_ptr<PoolState> state_;
};

class AsioWorkerPool final : public WorkerPool {
public:
    AsioWorkerPool(Scheduler& main, std::size_t threads)
        : state_(std::make_shared<PoolState>(main, std::max<std::size_t>(threads, 1))), shared_(state_) {}

    ~AsioWorkerPool() override {
        state_->stopped->store(true);
        state_->pool.stop();
        state_->pool.join();
    }

    std::unique_ptr<WorkQueue> serialQueue() override { return std::make_unique<StrandQueue>(state_); }
    WorkQueue& sharedQueue() override { return shared_; }

private:
    std::shared_ptr<PoolState> state_;
    SharedQueue shared_;
};

}  // namespace

std::unique_ptr<WorkerPool> makeLinuxWorkerPool(Scheduler& main, std::size_t threads) {
    return std::make_unique<AsioWorkerPool>(main, threads);
}

}  // namespace panelwick
