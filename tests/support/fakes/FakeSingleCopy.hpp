// A single-copy check whose answer a test sets.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/SingleCopy.hpp"

namespace panelwick::test {

class FakeSingleCopy : public SingleCopy {
public:
    Claim claim(const std::string& bundleIdentifier) override {
        claims.push_back(bundleIdentifier);
        return answer;
    }
    Claim answer = Claim::ours;
    std::vector<std::string> claims;
};

}  // namespace panelwick::test
