// Dates as the agent shows them in its labels and menu: the medium style, local time.
#pragma once

#include <chrono>
#include <string>

namespace panelwick {

// "Dec 26, 2026": the month's short name in the user's locale, the day and the year.
std::string mediumDate(std::chrono::system_clock::time_point date);

}  // namespace panelwick
