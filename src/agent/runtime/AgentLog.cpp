#include "agent/runtime/AgentLog.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/protocol/Dispatcher.hpp"
#include "core/base/LogText.hpp"
#include "platform/common/Fd.hpp"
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

AgentLog::AgentLog(std::string folder, Clock now, int errorFD, std::size_t maxBytes)
    : folder_(std::move(folder)), now_(std::move(now)), errorFD_(errorFD), maxBytes_(maxBytes) {
    // Earlier versions made them readable by every local user.
    ::chmod(folder_.c_str(), 0700);
    for (const auto& path : {agentLogPath(), actionLogPath(), agentLogPath() + ".1", actionLogPath() + ".1"}) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        struct stat st {};
        if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd.get(), 0600);
    }
}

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
    files::makeFolders(folder_, 0700);
    const auto open = [&] { return Fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)); };
    Fd fd = open();
    if (!fd) return;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && static_cast<std::size_t>(st.st_size) + line.size() > maxBytes_ && st.st_size > 0) {
        // Whole lines only: the full file moves aside and this line starts the new one.
        if (::rename(path.c_str(), (path + ".1").c_str()) == 0) fd = open();
        if (!fd) return;
    }
    writeAll(fd.get(), line);
}

}  // namespace panelwick
