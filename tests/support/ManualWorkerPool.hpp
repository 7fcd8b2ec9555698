// A worker pool whose queues run their work on the test's own thread.
#pragma once

#include <memory>

#include "platform/WorkQueue.hpp"
#include "support/ManualWorkQueue.hpp"

namespace panelwick::test {

class ManualWorkerPool final : public WorkerPool {
public:
    explicit ManualWorkerPool(Scheduler& main) : main_(main), shared_(main) {}
    std::unique_ptr<WorkQueue> serialQueue() override { return std::make_unique<ManualWorkQueue>(main_); }
    WorkQueue& sharedQueue() override { return shared_; }

private:
    Scheduler& main_;
    ManualWorkQueue shared_;
};

}  // namespace panelwick::test
