// What the agent asks of this computer and its own process: the host name, the user it runs
// as, the calendar in this computer's time zone.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <sys/types.h>

namespace panelwick::host {

// The host name as the system gives it; empty when it cannot be read.
std::string name();

// The user this process runs as (its real user id).
uid_t user();

// The calendar fields of a moment in this computer's time zone, and in UTC.
std::tm localTime(std::chrono::system_clock::time_point moment);
std::tm utcTime(std::chrono::system_clock::time_point moment);

}  // namespace panelwick::host
