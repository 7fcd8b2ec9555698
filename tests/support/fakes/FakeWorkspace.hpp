// A workspace whose apps, instances and answers a test sets, recording what was asked.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/apps/Workspace.hpp"

namespace panelwick::test {

// Logs requests and answers them from maps and flags the test fills in. Requests do not alter the
// scripted state: launching adds nothing to running and terminating removes nothing, so a test
// that wants the effect edits the fields itself.
class FakeWorkspace : public Workspace {
public:
    bool open(const std::string& target) override {
        opened.push_back(target);
        return openAccepted;
    }
    std::optional<std::string> applicationForScheme(const std::string& scheme) override {
        auto it = schemeHandlers.find(scheme);
        if (it == schemeHandlers.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> applicationPath(const std::string& bundleID) override {
        ++applicationLookups;
        auto it = installed.find(bundleID);
        if (it == installed.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> launchCommand(const std::string& applicationPath,
                                             const std::vector<std::string>& arguments) override {
        // Joins path and arguments with single spaces and no quoting: app.desktop with the
        // arguments -n and 5 is logged as "app.desktop -n 5". An argument that holds a space
        // cannot be told from two arguments in the log.
        std::string line = applicationPath;
        for (const auto& a : arguments) line += " " + a;
        commands.push_back(line);
        return commandError;
    }
    bool launch(const std::string& applicationPath) override {
        launched.push_back(applicationPath);
        return launchAccepted;
    }
    std::vector<RunningApplication> runningApplications() override {
        ++runningReads;
        return running;
    }
    // Gives the same list as runningApplications() but leaves runningReads alone, so a test can
    // tell a fresh read from a reuse of the last one.
    std::vector<RunningApplication> lastRunningApplications() override { return running; }
    std::optional<RunningApplication> process(int pid) override {
        auto it = processes.find(pid);
        if (it == processes.end()) return std::nullopt;
        return it->second;
    }
    bool activate(const RunningApplication& app) override {
        activated.push_back(app.pid);
        return false;
    }
    bool hide(const RunningApplication& app) override {
        hidden.push_back(app.pid);
        return hideAccepted;
    }
    bool terminate(const RunningApplication& app) override {
        terminated.push_back(app.pid);
        return terminateAccepted;
    }
    std::optional<std::string> icon(const std::string& applicationPath, int size) override {
        // Logged before the lookup, so a request for an icon that is not there counts too. The
        // size is only logged: one path gives the same bytes at any size.
        iconRequests.push_back({applicationPath, size});
        auto it = icons.find(applicationPath);
        if (it == icons.end()) return std::nullopt;
        return it->second;
    }

    // Set by the test.
    std::map<std::string, std::string> installed;  // bundle identifier -> desktop file
    std::vector<RunningApplication> running;
    // Separate from running: a pid listed there is unknown to process() until it is put here as
    // well.
    std::map<int, RunningApplication> processes;  // what process() answers, by pid
    int runningReads = 0;
    std::map<std::string, std::string> icons;      // desktop file -> PNG bytes
    std::map<std::string, std::string> schemeHandlers;  // URL scheme -> desktop id
    // Hiding is refused unless the test says otherwise; the other three are accepted by default.
    bool openAccepted = true, launchAccepted = true, hideAccepted = false, terminateAccepted = true;
    std::optional<std::string> commandError;  // why launchCommand could not start, or none

    // What was asked.
    std::vector<std::string> opened, launched, commands;
    std::vector<int> activated, hidden, terminated;
    std::vector<std::pair<std::string, int>> iconRequests;
    int applicationLookups = 0;
};

}  // namespace panelwick::test
