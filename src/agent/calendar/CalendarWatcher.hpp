// The next meeting from the calendar, and joining it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/meeting/TeamsMeeting.hpp"
#include "platform/Workspace.hpp"

namespace panelwick {

class CalendarWatcher {
public:
    // Disabled, no meeting.
    explicit CalendarWatcher(Workspace& workspace) : workspace_(workspace) {}
    virtual ~CalendarWatcher() = default;
    CalendarWatcher(const CalendarWatcher&) = delete;
    CalendarWatcher& operator=(const CalendarWatcher&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // The caller begins or stops on a change.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // Observes the calendars, refreshes every 30 s and at once.
    virtual void begin();
    // Stops the timer and the observer and clears the next meeting.
    virtual void stop();
    virtual std::optional<UpcomingMeeting> next() const;
    // "refused: not a meeting link", "ok (Teams)", "ok (browser)" or "failed".
    virtual std::string join(const std::string& link);

protected:
    Workspace& workspace_;
    bool enabled_ = false;
};

}  // namespace panelwick
