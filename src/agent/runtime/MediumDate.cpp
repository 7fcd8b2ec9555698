#include "agent/runtime/MediumDate.hpp"

#include <ctime>

namespace panelwick {

std::string mediumDate(std::chrono::system_clock::time_point date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char month[32] = {};
    std::strftime(month, sizeof month, "%b", &local);
    return std::string(month) + " " + std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
}

}  // namespace panelwick
