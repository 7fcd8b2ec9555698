// A login item whose state and refusals a test sets.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/LoginItem.hpp"

namespace panelwick::test {

class FakeLoginItem : public LoginItem {
public:
    bool enabled() const override { return on; }
    std::optional<std::string> enable() override {
        ++enables;
        if (!refusal) on = true;
        return refusal;
    }
    std::optional<std::string> disable() override {
        ++disables;
        if (!refusal) on = false;
        return refusal;
    }

    bool on = false;
    std::optional<std::string> refusal;
    int enables = 0, disables = 0;
};

}  // namespace panelwick::test
