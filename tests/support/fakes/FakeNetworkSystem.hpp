// A network system that answers what the test set, and reports changes when told.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/pairing/NetworkSystem.hpp"

namespace panelwick::test {

class FakeNetworkSystem final : public NetworkSystem {
public:
    std::vector<Interface> interfaces;
    std::optional<std::vector<Address>> addressList = std::vector<Address>{};
    std::optional<std::string> routes;
    std::optional<std::string> neighbours;
    bool watchable = true;
    bool neighboursWatchable = false;

    std::vector<Interface> hardwareInterfaces() override {
        ++reads;
        return interfaces;
    }
    std::optional<std::vector<Address>> addresses() override { return addressList; }
    std::optional<std::string> routeTable() override { return routes; }
    std::optional<std::string> neighbourTable() override { return neighbours; }

    std::unique_ptr<Watch> watch(std::function<void()> changed) override {
        if (!watchable) return nullptr;
        auto handle = std::make_unique<Handle>(this);
        changed_ = std::move(changed);
        return handle;
    }

    std::unique_ptr<Watch> watchNeighbours(std::function<void()> changed) override {
        if (!neighboursWatchable) return nullptr;
        neighboursChanged_ = std::move(changed);
        return std::make_unique<Handle>(this, neighbourWatching);
    }

    // As the kernel's word of a change, on the main thread.
    void change() {
        if (watching && changed_) changed_();
    }
    void neighbourChange() {
        if (neighbourWatching && neighboursChanged_) neighboursChanged_();
    }

    bool watching = false;
    bool neighbourWatching = false;
    int reads = 0;  // checks that read the interfaces

private:
    struct Handle final : Watch {
        explicit Handle(FakeNetworkSystem* owner) : Handle(owner, owner->watching) {}
        Handle(FakeNetworkSystem*, bool& flag) : flag(flag) { flag = true; }
        ~Handle() override { flag = false; }
        bool& flag;
    };
    std::function<void()> changed_;
    std::function<void()> neighboursChanged_;
};

}  // namespace panelwick::test
