// An accessibility bus whose apps' element trees a test builds, recording each press.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/meeting/AccessibleTree.hpp"

namespace panelwick::test {

class FakeElement : public AccessibleElement, public std::enable_shared_from_this<FakeElement> {
public:
    FakeElement(std::string r, std::string id, std::string n = {}, std::string d = {})
        : kind(std::move(r)), id(std::move(id)), title(std::move(n)), text(std::move(d)) {}

    std::string role() override { return kind; }
    std::string name() override { return title; }
    std::string description() override { return text; }
    std::string identifier() override { return id; }
    std::vector<std::shared_ptr<AccessibleElement>> children() override {
        ++listed;
        return {kids.begin(), kids.end()};
    }
    bool press() override {
        if (presses) presses->push_back(id);
        if (onPress) onPress();
        return pressWorks;
    }

    // Adds a child and answers it.
    std::shared_ptr<FakeElement> add(std::string r, std::string id, std::string n = {}, std::string d = {}) {
        auto child = std::make_shared<FakeElement>(std::move(r), std::move(id), std::move(n), std::move(d));
        child->presses = presses;
        kids.push_back(child);
        return child;
    }

    std::string kind, id, title, text;
    std::vector<std::shared_ptr<FakeElement>> kids;
    bool pressWorks = true;
    int listed = 0;  // how often the children were read: one per walk through the element
    std::function<void()> onPress;
    std::shared_ptr<std::vector<std::string>> presses;
};

class FakeAccessibleTree : public AccessibleTree {
public:
    bool isAvailable() override { return available; }
    bool enable() override {
        ++enables;
        return available;
    }
    std::shared_ptr<AccessibleElement> application(int pid) override {
        ++lookups;
        auto it = apps.find(pid);
        if (it == apps.end()) return nullptr;
        return it->second;
    }

    // The app element of a process, made on first use; presses under it go to `presses`.
    std::shared_ptr<FakeElement> app(int pid) {
        auto& root = apps[pid];
        if (!root) {
            root = std::make_shared<FakeElement>("application", "");
            root->presses = presses;
        }
        return root;
    }

    bool available = true;
    int enables = 0, lookups = 0;
    std::map<int, std::shared_ptr<FakeElement>> apps;
    std::shared_ptr<std::vector<std::string>> presses = std::make_shared<std::vector<std::string>>();
};

}  // namespace panelwick::test
