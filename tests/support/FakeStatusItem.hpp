// A status item that keeps every status line it was shown.
#pragma once

#include <string>
#include <vector>

#include "platform/StatusItem.hpp"

namespace panelwick::test {

class FakeStatusItem : public StatusItem {
public:
    void showStatus(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

}  // namespace panelwick::test
