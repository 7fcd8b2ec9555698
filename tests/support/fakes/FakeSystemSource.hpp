// The system figures' source for tests: each file's text is what the test sets; reads are
// counted.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/SystemSource.hpp"

namespace panelwick::test {

// Answers each query from a public field that the test fills in, with no parsing or checking of
// the text.
class FakeSystemSource final : public SystemSource {
public:
    // Left unset, these answer nullopt, which lets a test play a figure that could not be read; an
    // empty string is a different answer.
    std::optional<std::string> stat, meminfo, netDev, uptimeText, release;
    std::vector<std::string> physical, supplies;
    std::optional<Volume> volume;
    // Only homeVolume() raises this; the text and list queries leave no trace.
    int volumeReads = 0;

    std::optional<std::string> cpuTimes() override { return stat; }
    std::optional<std::string> memoryInfo() override { return meminfo; }
    std::optional<std::string> interfaceCounters() override { return netDev; }
    std::optional<std::string> uptime() override { return uptimeText; }
    std::vector<std::string> physicalInterfaces() override { return physical; }
    std::optional<Volume> homeVolume() override {
        ++volumeReads;
        return volume;
    }
    std::vector<std::string> powerSupplies() override { return supplies; }
    std::optional<std::string> osRelease() override { return release; }
};

}  // namespace panelwick::test
