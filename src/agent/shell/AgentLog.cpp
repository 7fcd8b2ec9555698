#include "agent/shell/AgentLog.hpp"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/protocol/Dispatcher.hpp"
#include "core/base/LogText.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}
}  // namespace

AgentLog::AgentLog(std::string folder, Clock now, int errorFD)
    : folder_(std::move(folder)), now_(std::move(now)), errorFD_(errorFD) {}

void AgentLog::log(std::string_view message) const {
    const std::string clean = LogText::message(message);
    if (errorFD_ >= 0) writeAll(errorFD_, clean + "\n");
    append(agentLogPath(), LogText::timestamp(now_()) + "  " + clean + "\n");
}

void AgentLog::record(std::string_view device, std::string_view what, std::string_view outcome) const {
    append(actionLogPath(),
           ActionLog::line(now_(), LogText::field(device), LogText::field(what), LogText::field(outcome)) + "\n");
}

// Opened for appending, so each line lands at the end in one write even if another
// process appends too; O_CREAT makes a missing file and never truncates one.
void AgentLog::append(const std::string& path, const std::string& line) const {
    files::makeFolders(folder_);
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, line);
    ::close(fd);
}

}  // namespace panelwick
