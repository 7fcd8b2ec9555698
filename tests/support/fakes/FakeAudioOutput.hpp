// An audio output for tests: reads give what the test sets; settings are written down.
#pragma once

#include <string>
#include <vector>

#include "platform/media/AudioOutput.hpp"

namespace panelwick::test {

class FakeAudioOutput final : public AudioOutput {
public:
    std::string text;         // what a read gives
    bool followSets = true;   // a set changes what reads give
    std::vector<int> sets;
    int reads = 0;

    std::string read() override {
        ++reads;
        return text;
    }
    bool set(int level) override {
        sets.push_back(level);
        if (followSets) text = std::to_string(level);
        return true;
    }
};

}  // namespace panelwick::test
