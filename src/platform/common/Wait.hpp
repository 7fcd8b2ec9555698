// Bounded waits on one descriptor, for services that must not hold the main loop long.
#pragma once

#include <cerrno>
#include <chrono>
#include <poll.h>

namespace panelwick::wait {

using Clock = std::chrono::steady_clock;

// Waits until the descriptor is ready for `events` or the deadline passes; false when it
// ran out or poll failed. A hang-up counts as ready: the read or write that follows sees it.
inline bool until(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{.fd = fd, .events = events, .revents = 0};
        const int n = ::poll(&p, 1, static_cast<int>(left) + 1);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

}  // namespace panelwick::wait
