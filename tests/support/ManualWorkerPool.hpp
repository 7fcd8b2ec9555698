// A worker pool whose queues run their work on the test's own thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/runtime/WorkerPool.hpp"
#include "support/ManualWorkQueue.hpp"

namespace panelwick::test {

class ManualWorkerPool final : public WorkerPool {
public:
    // Serial queues run their work at once, or when the test steps them (`serialMode`).
    explicit ManualWorkerPool(Scheduler& main, ManualWorkQueue::Mode serialMode = ManualWorkQueue::Mode::immediate)
        : main_(main), serialMode_(serialMode), shared_(main) {}
    std::unique_ptr<WorkQueue> serialQueue() override {
        auto queue = std::make_unique<ManualWorkQueue>(main_, serialMode_);
        made_.push_back(queue.get());
        return queue;
    }
    WorkQueue& sharedQueue() override { return shared_; }
    // The serial queues made so far, in order; they live as long as their owners.
    const std::vector<ManualWorkQueue*>& serialQueues() const { return made_; }
    ManualWorkQueue& shared() { return shared_; }

private:
    Scheduler& main_;
    ManualWorkQueue::Mode serialMode_;
    ManualWorkQueue shared_;
    std::vector<ManualWorkQueue*> made_;
};

}  // namespace panelwick::test
