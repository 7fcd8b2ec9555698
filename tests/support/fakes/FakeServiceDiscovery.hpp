// DNS-SD for tests: the test announces services and answers resolutions by hand; every
// callback runs on the test's thread when the test says so.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/lights/ServiceDiscovery.hpp"

namespace panelwick::test {

class FakeServiceDiscovery final : public ServiceDiscovery {
public:
    struct Resolution {
        Service service;
        std::function<void(std::optional<Endpoint>)> done;
    };

    // Browsers made so far, and whether the last one still lives.
    int browses = 0;
    std::string lastType;
    bool browsing() const { return current_ && !current_->gone; }
    // Resolutions asked of the live browser and not yet answered.
    std::vector<Resolution> pending() const { return current_ ? current_->pending : std::vector<Resolution>{}; }
    int resolutionsAsked() const { return current_ ? current_->asked : 0; }

    static Service service(const std::string& name, int interfaceIndex = 2) {
        return {.name = name, .type = "_elg._tcp", .domain = "local", .interfaceIndex = interfaceIndex};
    }

    void announce(std::vector<Service> services) {
        if (browsing() && current_->handlers.results) current_->handlers.results(std::move(services));
    }
    void fail(const std::string& why) {
        if (browsing() && current_->handlers.failed) current_->handlers.failed(why);
    }
    // Answers the oldest pending resolution of `name`; false when there is none.
    bool answer(const std::string& name, std::optional<Endpoint> endpoint) {
        if (!browsing()) return false;
        auto& list = current_->pending;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->service.name != name) continue;
            auto done = std::move(it->done);
            list.erase(it);
            done(std::move(endpoint));
            return true;
        }
        return false;
    }

    std::unique_ptr<Browser> browse(std::string_view type, Handlers handlers) override {
        ++browses;
        lastType = std::string(type);
        auto state = std::make_shared<State>();
        state->handlers = std::move(handlers);
        current_ = state;
        return std::make_unique<FakeBrowser>(state);
    }

private:
    struct State {
        Handlers handlers;
        std::vector<Resolution> pending;
        int asked = 0;
        bool gone = false;
    };
    class FakeBrowser final : public Browser {
    public:
        explicit FakeBrowser(std::shared_ptr<State> state) : state_(std::move(state)) {}
        ~FakeBrowser() override {
            state_->gone = true;
            state_->pending.clear();
        }
        void resolve(const Service& service, std::function<void(std::optional<Endpoint>)> done) override {
            ++state_->asked;
            state_->pending.push_back({service, std::move(done)});
        }

    private:
        std::shared_ptr<State> state_;
    };
    std::shared_ptr<State> current_;
};

}  // namespace panelwick::test
