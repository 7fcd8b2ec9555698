// A process runner for tests: records each request and answers what the test scripts.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/runtime/ProcessRunner.hpp"

namespace panelwick::test {

class FakeProcessRunner final : public ProcessRunner {
public:
    // Answers each request; unset, every program fails to start ("No such file or directory").
    std::function<ProcessResult(const ProcessRequest&)> answer;

    ProcessResult run(const ProcessRequest& request) override {
        std::function<ProcessResult(const ProcessRequest&)> reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            reply = answer;
        }
        if (reply) return reply(request);
        return ProcessResult{.failure = "No such file or directory"};
    }

    std::vector<ProcessRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    static ProcessResult exited(int code, std::string output = {}, std::string errorOutput = {}) {
        ProcessResult result;
        result.outcome = ProcessResult::Outcome::exited;
        result.exitCode = code;
        result.output = std::move(output);
        result.errorOutput = std::move(errorOutput);
        return result;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ProcessRequest> requests_;
};

}  // namespace panelwick::test
