// An audio output for tests: reads give what the test sets; settings are written down.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/media/AudioOutput.hpp"

namespace panelwick::test {

class FakeAudioOutput final : public AudioOutput {
public:
    std::optional<int> value;  // what a read gives
    bool followSets = true;    // a set changes what reads give
    bool heard = true;         // changes are heard, so nothing is read now and then
    std::vector<int> sets;
    int reads = 0;
    std::function<void()> changed;

    // The sound server's word that the output changed.
    void change(std::optional<int> level) {
        value = level;
        if (changed) changed();
    }

    void follow(std::function<void()> callback) override { changed = std::move(callback); }
    bool following() override { return heard; }
    std::optional<int> level() override {
        ++reads;
        return value;
    }
    bool set(int level) override {
        sets.push_back(level);
        if (followSets) value = level;
        return true;
    }
};

}  // namespace panelwick::test
