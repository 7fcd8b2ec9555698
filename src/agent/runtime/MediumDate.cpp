/*
 * Puts a date together from strftime's month name and the plain day and year numbers.
 */
#include "agent/runtime/MediumDate.hpp"

#include <ctime>

#include "platform/common/Host.hpp"

namespace panelwick {

std::string mediumDate(std::chrono::system_clock::time_point date) {
    const std::tm local = host::localTime(date);
    char month[32] = {};
    std::strftime(month, sizeof month, "%b", &local);
    // tm_year counts from 1900: 126 gives 2026.
    return std::string(month) + " " + std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
}

}  // namespace panelwick
