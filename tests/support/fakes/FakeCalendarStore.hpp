// A calendar store whose readings a test hands out when it likes, recording each request.
#pragma once

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/calendar/CalendarStore.hpp"

namespace panelwick::test {

class FakeCalendarStore : public CalendarStore {
public:
    struct Request {
        CalendarEvent::Time from, to;
        std::function<void(CalendarReading)> done;
    };

    void read(CalendarEvent::Time from, CalendarEvent::Time to, std::function<void(CalendarReading)> done) override {
        ++reads;
        requests.push_back({from, to, std::move(done)});
        if (answerAtOnce) answer();
    }
    void watch(bool on) override {
        watching = on;
        watchCalls.push_back(on);
    }

    // Answers the oldest request with `reading`; false when none waits.
    bool answer() {
        if (requests.empty()) return false;
        auto request = std::move(requests.front());
        requests.pop_front();
        request.done(reading);
        return true;
    }
    // The calendar data changed.
    void change() {
        if (watching && onChange) onChange();
    }

    CalendarReading reading{.reachable = true, .calendars = 1, .events = {}};
    bool answerAtOnce = true;
    bool watching = false;
    int reads = 0;
    std::vector<bool> watchCalls;
    std::deque<Request> requests;
};

}  // namespace panelwick::test
