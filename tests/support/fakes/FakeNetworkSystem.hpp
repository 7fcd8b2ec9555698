// A network system that answers what the test set, and reports changes when told.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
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

    std::unique_ptr<Watch> watchNeighbours() override {
        if (!neighboursWatchable) return nullptr;
        return std::make_unique<Handle>(this, neighbourWatching);
    }

    // As the kernel's word of a change, on the main thread.
    void change() {
        if (watching && changed_) changed_();
    }
    // Kept until the watch is asked, as the kernel's socket keeps it.
    void neighbourChange() {
        if (neighbourWatching) neighbourWord = true;
    }

    bool watching = false;
    bool neighbourWatching = false;
    bool neighbourWord = false;
    int reads = 0;  // checks that read the interfaces

private:
    struct Handle final : Watch {
        explicit Handle(FakeNetworkSystem* owner) : Handle(owner, owner->watching) {}
        Handle(FakeNetworkSystem* owner, bool& flag) : owner(owner), flag(flag) { flag = true; }
        ~Handle() override { flag = false; }
        bool heard() override { return std::exchange(owner->neighbourWord, false); }
        FakeNetworkSystem* owner;
        bool& flag;
    };
    std::function<void()> changed_;
};

}  // namespace panelwick::test
