#include "agent/calendar/CalendarWatcher.hpp"

#include "core/calendar/MeetingLinks.hpp"

namespace panelwick {

void CalendarWatcher::setEnabled(bool on) { enabled_ = on; }

// No calendar can be read yet.
void CalendarWatcher::begin() {}
void CalendarWatcher::stop() {}

std::optional<UpcomingMeeting> CalendarWatcher::next() const { return std::nullopt; }

std::string CalendarWatcher::join(const std::string& link) {
    if (!MeetingLinks::isAllowed(link)) return "refused: not a meeting link";
    // No meeting app takes the link here, so it goes to the default browser.
    return workspace_.open(link) ? "ok (browser)" : "failed";
}

}  // namespace panelwick
