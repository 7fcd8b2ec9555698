// An HTTP client for tests: records each request and answers what the test scripts.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/HttpClient.hpp"

namespace panelwick::test {

class FakeHttpClient final : public HttpClient {
public:
    // Answers each request; unset, every transfer fails.
    std::function<HttpAnswer(const HttpGet&)> answer;

    HttpAnswer get(const HttpGet& request) override {
        std::function<HttpAnswer(const HttpGet&)> reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            reply = answer;
        }
        if (reply) return reply(request);
        return HttpAnswer{.outcome = HttpAnswer::Outcome::failed, .error = "no network"};
    }

    std::vector<HttpGet> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // Answers each local request; unset, every one fails.
    std::function<HttpAnswer(const LocalHttpRequest&)> localAnswer;

    HttpAnswer local(const LocalHttpRequest& request) override {
        std::function<HttpAnswer(const LocalHttpRequest&)> reply;
        {
            std::lock_guard lock(mutex_);
            localRequests_.push_back(request);
            reply = localAnswer;
        }
        if (reply) return reply(request);
        return HttpAnswer{.outcome = HttpAnswer::Outcome::failed, .error = "no network"};
    }

    std::vector<LocalHttpRequest> localRequests() const {
        std::lock_guard lock(mutex_);
        return localRequests_;
    }

    // A whole answer from `url` (the request's own address when empty).
    static std::function<HttpAnswer(const HttpGet&)> answering(std::string body, long status = 200, std::string url = {}) {
        return [=](const HttpGet& request) {
            return HttpAnswer{.outcome = HttpAnswer::Outcome::received,
                              .status = status,
                              .finalUrl = url.empty() ? request.url : url,
                              .body = body,
                              .received = static_cast<std::int64_t>(body.size())};
        };
    }

private:
    mutable std::mutex mutex_;
    std::vector<HttpGet> requests_;
    std::vector<LocalHttpRequest> localRequests_;
};

}  // namespace panelwick::test
