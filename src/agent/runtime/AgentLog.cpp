#include "agent/runtime/AgentLog.hpp"

#include "core/protocol/Dispatcher.hpp"
#include "core/base/LogText.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

AgentLog::AgentLog(std::string folder, Clock now, int errorFD, std::size_t maxBytes)
    : folder_(std::move(folder)), now_(std::move(now)), errorFD_(errorFD), maxBytes_(maxBytes) {
    // Earlier versions made them readable by every local user.
    files::setMode(folder_, 0700);
    for (const auto& path : {agentLogPath(), actionLogPath(), agentLogPath() + ".1", actionLogPath() + ".1"})
        files::setFileMode(path, 0600);
}

void AgentLog::log(std::string_view message) const {
    const std::string clean = LogText::message(message);
    if (errorFD_ >= 0) files::writeAll(errorFD_, clean + "\n");
    append(agentLogPath(), LogText::timestamp(now_()) + "  " + clean + "\n");
}

void AgentLog::record(std::string_view device, std::string_view what, std::string_view outcome) const {
    append(actionLogPath(),
           ActionLog::line(now_(), LogText::field(device), LogText::field(what), LogText::field(outcome)) + "\n");
}

// Whole lines only: a full log moves aside and the line starts the new one.
void AgentLog::append(const std::string& path, const std::string& line) const {
    files::makeFolders(folder_, 0700);
    files::append(path, line, maxBytes_, 0600);
}

}  // namespace panelwick
