/*
 * Thin wrappers over POSIX calls for the host name, the real user id and calendar fields, each
 * handing back a value of its own.
 */
#include "platform/common/Host.hpp"

#include <climits>
#include <unistd.h>

namespace panelwick::host {

std::string name() {
    // The buffer starts zeroed and gethostname is told one byte less, so a terminating zero
    // remains even if the name is cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

uid_t user() { return ::getuid(); }

std::tm localTime(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm fields{};
    ::localtime_r(&seconds, &fields);
    return fields;
}

std::tm utcTime(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    return fields;
}

}  // namespace panelwick::host
