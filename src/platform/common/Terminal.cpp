/*
 * Writes text to a descriptor with plain write calls, and hands out such a writer only where
 * isatty confirms a terminal.
 */
#include "platform/common/Terminal.hpp"

#include <cerrno>
#include <unistd.h>

namespace panelwick::terminal {

void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // A short write leaves the rest for the next round.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::function<void(std::string_view)> writer(int fd) {
    if (::isatty(fd) != 1) return {};
    return [fd](std::string_view text) { writeAll(fd, text); };
}

std::function<void(std::string_view)> standardOutput() { return writer(STDOUT_FILENO); }

}  // namespace panelwick::terminal
