/*
 * Finds the next meeting in the desktop's calendars, calls onChange when it changes, and opens a
 * meeting's link. The timer and the store's change callback both lead to refresh, which starts a
 * single reading; apply takes the reply, converts its events and stores the meeting picked. A
 * reading starts only while enabled, so setEnabled(true) has to come before begin. With
 * setEnabled(false) before stop, a reply still on its way is dropped.
 */
#include "agent/calendar/CalendarWatcher.hpp"

#include "core/calendar/MeetingLinks.hpp"

namespace panelwick {

namespace {

using namespace std::chrono_literals;
constexpr auto refreshInterval = 30s;
// A reading at 15:00 asks for 03:00 that day to 15:00 the next, so a meeting that began up to 12
// hours ago falls within the span.
constexpr auto lookBack = 12h;
constexpr auto lookAhead = 24h;

}  // namespace

CalendarWatcher::CalendarWatcher(Workspace& workspace) : workspace_(workspace), self_(std::make_shared<CalendarWatcher*>(this)) {}

CalendarWatcher::CalendarWatcher(Scheduler& scheduler, CalendarStore& store, Workspace& workspace)
    : workspace_(workspace), scheduler_(&scheduler), store_(&store), self_(std::make_shared<CalendarWatcher*>(this)) {}

// The callbacks hold only a weak pointer to the shared cell; clearing it first makes a reply that
// arrives later do nothing.
CalendarWatcher::~CalendarWatcher() {
    *self_ = nullptr;
    if (store_ && enabled_) {
        store_->onChange = nullptr;
        store_->watch(false);
    }
}

void CalendarWatcher::setEnabled(bool on) { enabled_ = on; }

void CalendarWatcher::begin() {
    if (!store_) return;
    std::weak_ptr<CalendarWatcher*> weak = self_;
    const auto refreshLater = [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->refresh();
    };
    store_->onChange = refreshLater;
    store_->watch(true);
    timer_ = scheduler_->every(refreshInterval, refreshLater);
    refresh();
}

void CalendarWatcher::stop() {
    timer_.cancel();
    if (store_) {
        store_->onChange = nullptr;
        store_->watch(false);
    }
    // reading_ is left set: a reply may still be outstanding, and its apply clears it. A begin
    // before then only marks again_, and the new reading follows that reply.
    again_ = false;
    set(std::nullopt);
}

std::optional<UpcomingMeeting> CalendarWatcher::next() const { return next_; }

void CalendarWatcher::refresh() {
    if (!enabled_ || !store_) return;
    // One reading at a time; a change meanwhile is read once more afterwards.
    if (reading_) {
        again_ = true;
        return;
    }
    reading_ = true;
    const auto now = scheduler_->now();
    std::weak_ptr<CalendarWatcher*> weak = self_;
    // The time goes along with the reply, so the pick uses the same moment the span was built
    // from.
    store_->read(now - lookBack, now + lookAhead, [weak, now](CalendarReading reading) {
        if (auto self = weak.lock(); self && *self) (*self)->apply(std::move(reading), now);
    });
}

void CalendarWatcher::apply(CalendarReading reading, Scheduler::WallTime now) {
    // Cleared before the enabled check; otherwise a reply that arrives while disabled would block
    // every later reading.
    reading_ = false;
    if (!enabled_) return;
    if (!reading.reachable) {
        report("Calendar: the desktop's calendar service is not running, so the next meeting is not shown");
        set(std::nullopt);
    } else if (reading.calendars == 0) {
        report("Calendar: this computer has no calendars. Add your account in Settings \u2192 Online Accounts with "
               "Calendar switched on (Outlook's own calendar cannot be read)");
        set(std::nullopt);
    } else {
        std::vector<UpcomingMeeting> meetings;
        for (const auto& event : reading.events)
            if (auto meeting = convert(event)) meetings.push_back(std::move(*meeting));
        auto pick = NextMeeting::pick(meetings, now);
        report("Calendar: " + std::to_string(reading.calendars) + " calendars on this computer; " +
               (pick ? "a next meeting is showing" : "nothing in the next 24 hours"));
        set(std::move(pick));
    }
    if (again_) {
        again_ = false;
        refresh();
    }
}

std::optional<UpcomingMeeting> CalendarWatcher::convert(const CalendarEvent& event) {
    if (event.allDay || event.cancelled || !event.start || !event.end) return std::nullopt;
    for (const auto& attendee : event.attendees) {
        // The first attendee entry for the current user decides; what other people answered does
        // not matter.
        if (!attendee.currentUser) continue;
        if (attendee.declined) return std::nullopt;
        break;
    }
    std::vector<std::string> texts;
    for (const auto* text : {&event.url, &event.location, &event.notes})
        if (*text) texts.push_back(**text);
    return UpcomingMeeting{.title = event.title.value_or(""),
                           .start = *event.start,
                           .end = *event.end,
                           .join = MeetingLinks::find(texts)};
}

void CalendarWatcher::set(std::optional<UpcomingMeeting> meeting) {
    if (meeting == next_) return;
    next_ = std::move(meeting);
    if (onChange) onChange();
}

void CalendarWatcher::report(const std::string& text) {
    // Refreshes come every 30 seconds, so an unchanged state would otherwise repeat the same note
    // 120 times an hour.
    if (text == reported_) return;
    reported_ = text;
    if (note) note(text);
}

std::string CalendarWatcher::join(const std::string& link) {
    if (!MeetingLinks::isAllowed(link)) return "refused: not a meeting link";
    // When the link has no app form, no app takes the scheme or the open fails, control falls
    // through to the browser with the link as given.
    if (auto app = MeetingLinks::teamsAppURL(link); app && workspace_.applicationForScheme("msteams") && workspace_.open(*app))
        return "ok (Teams)";
    // Asked at each tap: an app installed since counts, and the opener's start alone says
    // nothing about whether anything takes the link.
    if (!workspace_.applicationForScheme("https")) return "failed";
    return workspace_.open(link) ? "ok (browser)" : "failed";
}

}  // namespace panelwick
