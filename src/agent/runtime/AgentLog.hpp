// The two logs in the logs folder: agent.log (status notes and problems, also shown on
// standard error) and actions.log (one line per action taken for someone).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace panelwick {

class AgentLog {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Past this size a log is renamed to "<name>.1", replacing the older one, and a new
    // file starts: one client tapping far too fast cannot fill the disk.
    static constexpr std::size_t standardMaxBytes = 8 << 20;

    // `errorFD` receives each agent-log message too (standard error in the agent). The
    // folder is made private (0700) and the logs already there owner-only (0600): they
    // hold the action history and device names.
    AgentLog(std::string folder, Clock now, int errorFD = 2, std::size_t maxBytes = standardMaxBytes);

    // One message: to `errorFD`, then appended to agent.log. Makes the folder and the file
    // as needed; a line that cannot be written reaches `errorFD` only. Never fails.
    void log(std::string_view message) const;
    // Appends one action-log line; the file is made when missing and never replaced. Never
    // fails: a line that cannot be written is lost.
    void record(std::string_view device, std::string_view what, std::string_view outcome) const;

    std::string agentLogPath() const { return folder_ + "/agent.log"; }
    std::string actionLogPath() const { return folder_ + "/actions.log"; }

private:
    void append(const std::string& path, const std::string& line) const;

    std::string folder_;
    Clock now_;
    int errorFD_;
    std::size_t maxBytes_;
};

}  // namespace panelwick
