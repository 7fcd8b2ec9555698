// An accessibility service whose trust and answers a test sets, recording what was asked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/Accessibility.hpp"

namespace panelwick::test {

// Keeps flags in a map that both the test and setFlag write, so a value set through the interface
// is read back by flag. Sets and actions go to one list in order, keystrokes to another. The
// outcomes a test picks change the answers alone: a refused action is still recorded, and nothing
// here checks trusted before acting.
class FakeAccessibility : public Accessibility {
public:
    bool isTrusted() override { return trusted; }
    // A pair that was never set gives nullopt, which differs from a stored false.
    std::optional<bool> flag(const AXElement& element, std::string_view attribute) override {
        auto it = flags.find({element.handle, std::string(attribute)});
        if (it == flags.end()) return std::nullopt;
        return it->second;
    }
    bool setFlag(const AXElement& element, std::string_view attribute, bool value) override {
        calls.push_back("set " + std::string(attribute) + (value ? " true" : " false"));
        flags[{element.handle, std::string(attribute)}] = value;
        return true;
    }
    bool perform(const AXElement&, std::string_view action) override {
        calls.push_back("perform " + std::string(action));
        return performSucceeds;
    }
    // The parameter hides the member map of the same name; these are the keystroke's modifier
    // flags.
    bool postKeystroke(std::uint16_t keyCode, std::uint64_t flags) override {
        keystrokes.push_back({keyCode, flags});
        return eventsMade;
    }

    bool trusted = false, performSucceeds = true, eventsMade = true;
    std::map<std::pair<std::uint64_t, std::string>, bool> flags;
    std::vector<std::string> calls;
    std::vector<std::pair<std::uint16_t, std::uint64_t>> keystrokes;
};

}  // namespace panelwick::test
