// The desktop's calendars, as the next-meeting tile needs them.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

class Scheduler;

// One occurrence of a calendar event (a recurring event gives one per occurrence).
struct CalendarEvent {
    using Time = std::chrono::system_clock::time_point;
    struct Attendee {
        bool currentUser = false;  // the attendee is the calendar's own account
        bool declined = false;
        bool operator==(const Attendee&) const = default;
    };
    bool allDay = false;
    bool cancelled = false;
    std::optional<Time> start{};
    std::optional<Time> end{};
    std::vector<Attendee> attendees{};
    std::optional<std::string> url{};
    std::optional<std::string> location{};
    std::optional<std::string> notes{};
    std::optional<std::string> title{};
    bool operator==(const CalendarEvent&) const = default;
};

struct CalendarReading {
    bool reachable = false;             // false: the calendar service is not there
    std::size_t calendars = 0;          // the calendars that hold events
    std::vector<CalendarEvent> events{};  // those overlapping the span, in the store's order
};

class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    // Reads every calendar's events overlapping [from, to) off the main thread; `done` runs
    // on the main thread, once, unless the store is gone by then.
    virtual void read(CalendarEvent::Time from, CalendarEvent::Time to, std::function<void(CalendarReading)> done) = 0;
    // While on, `onChange` runs on the main thread after the calendars' data changed.
    virtual void watch(bool on) = 0;
    std::function<void()> onChange;
};

// Evolution Data Server through libecal, on a thread of its own with its own GLib main
// context; results and changes are posted to `main`.
std::unique_ptr<CalendarStore> makeLinuxCalendarStore(Scheduler& main);

}  // namespace panelwick
