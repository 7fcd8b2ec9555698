// The next meeting from the desktop's calendars, and joining it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/meeting/TeamsMeeting.hpp"
#include "platform/calendar/CalendarStore.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

class CalendarWatcher {
public:
    // Disabled, no meeting; reads nothing until begun.
    CalendarWatcher(Scheduler& scheduler, CalendarStore& store, Workspace& workspace);
    virtual ~CalendarWatcher();
    CalendarWatcher(const CalendarWatcher&) = delete;
    CalendarWatcher& operator=(const CalendarWatcher&) = delete;

    std::function<void()> onChange;
    std::function<void(const std::string&)> note;

    // The caller begins or stops on a change.
    virtual void setEnabled(bool on);
    bool enabled() const { return enabled_; }
    // Watches the calendars, refreshes every 30 s, on every change and at once.
    virtual void begin();
    // Stops the timer and the watch and clears the next meeting.
    virtual void stop();
    virtual std::optional<UpcomingMeeting> next() const;
    // "refused: not a meeting link", "ok (Teams)", "ok (browser)" or "failed".
    virtual std::string join(const std::string& link);

    // One calendar occurrence as a meeting that may show; none for all-day, cancelled,
    // declined and untimed events.
    static std::optional<UpcomingMeeting> convert(const CalendarEvent& event);

protected:
    // For doubles: no calendar, so nothing is ever read.
    explicit CalendarWatcher(Workspace& workspace);

    Workspace& workspace_;
    bool enabled_ = false;

private:
    void refresh();
    void apply(CalendarReading reading, Scheduler::WallTime now);
    void set(std::optional<UpcomingMeeting> meeting);
    void report(const std::string& text);

    Scheduler* scheduler_ = nullptr;
    CalendarStore* store_ = nullptr;
    std::shared_ptr<CalendarWatcher*> self_;
    TimerHandle timer_;
    std::optional<UpcomingMeeting> next_;
    std::string reported_;
    bool reading_ = false, again_ = false;
};

}  // namespace panelwick
