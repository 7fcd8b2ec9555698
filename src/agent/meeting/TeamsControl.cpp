/*
 * Keeps the view of the running meeting app and carries out commands on it. Two ways lead to the
 * app: the link while ready() holds, otherwise keyboard shortcuts and the accessibility buttons.
 * tick() starts or stops everything depending on whether the app is found. look() reads the
 * buttons on the serial queue, apply() takes the result, publish() composes the view and set()
 * announces it when it changed. Timers and job results reach the control through a weak self_ and
 * check the pointer inside, which the destructor clears.
 */
#include "agent/meeting/TeamsControl.hpp"

#include <algorithm>

#include "platform/meeting/AccessibleTree.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "platform/runtime/WorkerPool.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

namespace {

using namespace std::chrono_literals;

constexpr auto tickInterval = 5000ms;
constexpr auto lookInterval = 1500ms;
constexpr auto lookAfterKeys = 400ms;
constexpr auto reactionRetry = 400ms;
// Tries are 400 ms apart, the first one included, so the last comes about 1.6 s after the menu was
// pressed.
constexpr int reactionTries = 4;
constexpr auto setupAidDelay = 2000ms;
constexpr auto noteInterval = 600s;
// The app's window is asked to take the focus first; the keys go once it has it.
constexpr auto focusPoll = 50ms;
// 20 tries at 50 ms give the window about one second to take the focus.
constexpr int focusTries = 20;

}  // namespace

TeamsControl::TeamsControl() : self_(std::make_shared<TeamsControl*>(this)), reader_(std::make_shared<Reader>()) {}

TeamsControl::TeamsControl(Services services)
    : s_(services),
      self_(std::make_shared<TeamsControl*>(this)),
      link_(std::make_unique<TeamsInterface>(services.webSocketClient, services.store, services.port)),
      reader_(std::make_shared<Reader>()),
      queue_(services.workers.serialQueue()) {
    link_->report = [this](const std::string& text) { report(text); };
    link_->onReady = [this] { publish(); };
    link_->onUpdate = [this] { publish(); };
    // Outside the loop the end is published only while meetings are on and the app is found,
    // because publish() without a ready link shows a meeting, which would be wrong for an app that
    // is gone.
    link_->onEnd = [this](bool inLoop) {
        if (inLoop || (enabled_ && teams())) publish();
    };
}

TeamsControl::~TeamsControl() {
    *self_ = nullptr;
    // The link's callbacks capture a plain this, unlike the timers, so the link goes while the
    // other members still exist.
    link_.reset();
}

// ---- Running

std::optional<RunningApplication> TeamsControl::teams() const {
    if (!s_) return std::nullopt;
    // Running applications are asked first; the windows are a fallback, and an application found
    // that way carries its pid but no bundle ID.
    for (auto& app : s_->workspace.runningApplications())
        if (!app.terminated && TeamsAPI::isMeetingApp(app.bundleID)) return app;
    // A browser-based meeting app rewrites its process's environment for its title, so its
    // launch is not seen there; its window names it.
    for (const auto& window : s_->windows.windows())
        if (window.pid > 0 && window.kind == DesktopWindow::Kind::normal &&
            TeamsAPI::isMeetingWindow(window.appClass, window.instance))
            return RunningApplication{.pid = window.pid};
    return std::nullopt;
}

// Asks the accessibility bus to be on, once per meeting-app process, on the reader queue.
void TeamsControl::describe(int pid) {
    // The job does not keep the reader alive, but it holds the tree by reference, so the tree has
    // to outlive the queued jobs.
    std::weak_ptr<Reader> weakReader = reader_;
    AccessibleTree& tree = s_->tree;
    queue_->run([weakReader, &tree, pid] {
        if (auto reader = weakReader.lock()) TeamsButtons::switchOn(*reader, tree, pid);
    });
}

void TeamsControl::start() {
    if (!s_) return;
    std::weak_ptr<TeamsControl*> weak = self_;
    timer_ = s_->scheduler.every(tickInterval, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->tick();
    });
    // Set before tick(), since lookWhileRunning() starts no timer until started_ is true.
    started_ = true;
    tick();
}

// Switching off stops the looks at once, but the link and the view last until the next tick, up to
// 5 s later. Switching on also waits for a tick or a change of the running apps.
void TeamsControl::setEnabled(bool on) {
    enabled_ = on;
    if (!on) lookWhileRunning(false);
}

// Acts only when the app's presence and the look timer disagree, so other apps coming and going
// cause no extra tick.
void TeamsControl::appsChanged() {
    if (started_ && enabled_ && teams().has_value() != watcher_.active()) tick();
}

// The buttons are looked at only while meetings are on and the app runs: otherwise the look
// would find nothing and only wake the agent. The tick and a change of the running apps
// start and stop it.
void TeamsControl::lookWhileRunning(bool running) {
    if (!running) {
        watcher_.cancel();
        // What was read or assumed belongs to the process that ended and must not show up in the
        // next one's view.
        seen_.reset();
        assumedHand_ = false;
        return;
    }
    // tick() asks for this every 5 s; a timer already running is left alone so that its rhythm is
    // not restarted.
    if (watcher_.active() || !started_) return;
    std::weak_ptr<TeamsControl*> weak = self_;
    watcher_ = s_->scheduler.every(lookInterval, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->look();
    });
}

void TeamsControl::tick() {
    auto app = enabled_ ? teams() : std::nullopt;
    lookWhileRunning(app.has_value());
    if (app) {
        // An unconnected link is tried again on every tick while the app runs.
        if (!link_->connected()) link_->connect();
        describe(app->pid);
        publish();
    } else {
        // The view is emptied after the disconnect, so anything the ending link publishes does not
        // outlast it.
        disconnect();
        set(std::nullopt);
    }
}

std::optional<MeetingView> TeamsControl::view() const { return view_; }

void TeamsControl::disconnect() {
    if (link_) link_->disconnect();
}

// ---- Publishing and notes

void TeamsControl::publish() {
    // The link's state wins over the buttons. A ready link that has no state yet gives a view with
    // only live set.
    if (ready()) {
        set(link_->state() ? *link_->state() : MeetingView{.live = true});
        return;
    }
    // Without the link, a running app is taken to be in a meeting. Reactions need the
    // accessibility bus, and known stays unset until the buttons have been read.
    MeetingView v{.inMeeting = true, .reactions = trusted_};
    if (seen_) {
        v.muted = seen_->muted;
        v.camera = seen_->camera;
        v.hand = seen_->hand.value_or(assumedHand_);
        v.known = trusted_;
    }
    set(v);
}

void TeamsControl::set(std::optional<MeetingView> view) {
    if (view == view_) return;
    // Stored before the callback, so view() called from onChange already answers with the new one.
    view_ = view;
    if (onChange) onChange();
}

void TeamsControl::report(const std::string& text) {
    const auto now = s_->scheduler.monotonic();
    auto at = reportedAt_.find(text);
    // The limit applies to each text by itself. A text noted at 0 s is dropped at 300 s and passes
    // again at 600 s; dropped ones do not move the time, so a lasting problem is noted every ten
    // minutes instead of falling silent.
    if (at != reportedAt_.end() && now - at->second < noteInterval) return;
    reportedAt_[text] = now;
    reported_ = text;
    if (note) note(text);
}

// ---- Commands

std::string TeamsControl::perform(MeetingCommand command) {
    if (!enabled_) return "no meeting app set";
    auto app = teams();
    // Without services teams() finds nothing, so the steps below may use s_ and link_ unchecked.
    if (!app) return "Teams is not running";
    if (ready()) {
        link_->send(command);
        return "ok (Teams interface)";
    }
    if (MeetingCommands::reaction(command)) return react(command, *app);
    return shortcut(command, *app);
}

std::string TeamsControl::shortcut(MeetingCommand command, const RunningApplication& app) {
    WindowSystem& windows = s_->windows;
    if (!windows.isTrusted()) return "no Accessibility permission";
    const auto key = TeamsAPI::shortcutKey(command);
    // Only commands that have a shortcut get past this, which is why trySendingKeys() can
    // dereference shortcutKey() without asking.
    if (!key) return "failed";
    const KeyChord chord{.key = std::string(*key), .control = true, .shift = true};

    switch (windows.sendKeys(app.pid, chord)) {
        case WindowSystem::Keys::sent: keysSent(command); return "ok (shortcut)";
        case WindowSystem::Keys::noKeyboard: return "no Accessibility permission";
        case WindowSystem::Keys::failed: return "failed";
        case WindowSystem::Keys::notFocused: break;
    }
    // Another app holds the focus: the meeting app's window is made active first.
    if (pendingKeys_ && pendingKeys_->pid == app.pid) {
        pendingKeys_->commands.push_back(command);
        return "ok (shortcut)";
    }
    std::optional<DesktopWindow> target;
    for (const auto& w : windows.windows()) {
        if (w.pid != app.pid || w.kind != DesktopWindow::Kind::normal) continue;
        // Takes the first window that is not minimised, else the first minimised one: with A
        // minimised and B and C open, B is chosen.
        if (!target || (target->minimised && !w.minimised)) target = w;
    }
    if (!target || !windows.activate(target->id)) return "failed";
    pendingKeys_ = PendingKeys{.pid = app.pid, .commands = {command}, .tries = 0};
    std::weak_ptr<TeamsControl*> weak = self_;
    keyTimer_ = s_->scheduler.every(focusPoll, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->trySendingKeys();
    });
    // The keys are still waiting at this point. If they cannot be sent later, that is told through
    // report(), not through this answer.
    return "ok (shortcut)";
}

void TeamsControl::trySendingKeys() {
    if (!pendingKeys_) {
        keyTimer_.cancel();
        return;
    }
    auto& pending = *pendingKeys_;
    while (!pending.commands.empty()) {
        const MeetingCommand command = pending.commands.front();
        const KeyChord chord{.key = std::string(*TeamsAPI::shortcutKey(command)), .control = true, .shift = true};
        const auto sent = s_->windows.sendKeys(pending.pid, chord);
        // The command stays at the front, so the next try begins with it and the order holds.
        if (sent == WindowSystem::Keys::notFocused) break;
        if (sent != WindowSystem::Keys::sent) {
            // The keyboard went away or the keys could not be made: trying again sends nothing.
            report("Teams: a shortcut could not be sent, so it was dropped");
            // Drops the commands queued behind it as well.
            pendingKeys_.reset();
            keyTimer_.cancel();
            return;
        }
        // Removed before keysSent(), which can reach onChange through publish(): by then a sent
        // command must no longer be waiting.
        pending.commands.erase(pending.commands.begin());
        keysSent(command);
    }
    if (!pendingKeys_) return;
    // A try is counted only while commands remain; the 20th without success gives up.
    if (pendingKeys_->commands.empty() || ++pendingKeys_->tries >= focusTries) {
        if (!pendingKeys_->commands.empty()) report("Teams: its window did not take the focus, so a shortcut was not sent");
        pendingKeys_.reset();
        keyTimer_.cancel();
    }
}

void TeamsControl::keysSent(MeetingCommand command) {
    // When the buttons do not tell the hand's state, each sent shortcut flips the assumed one:
    // lowered, then raised, then lowered again.
    if (command == MeetingCommand::hand && (!seen_ || !seen_->hand)) {
        assumedHand_ = !assumedHand_;
        publish();
    }
    if (command == MeetingCommand::leave) {
        assumedHand_ = false;
        // Shortens the wait in apply() before the reading is dropped, from 15 s to 4 s.
        leaving_ = true;
    }
    std::weak_ptr<TeamsControl*> weak = self_;
    // Finished timers are cleared out before one is added, so the list does not grow with every
    // command.
    std::erase_if(later_, [](const TimerHandle& h) { return !h.active(); });
    later_.push_back(s_->scheduler.after(lookAfterKeys, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->look();
    }));
}

// ---- The app's buttons

void TeamsControl::look() {
    if (!s_) return;
    auto app = enabled_ ? teams() : std::nullopt;
    // One reading at a time: a look that comes while a slow walk is under way is skipped, not
    // queued.
    if (app && !ready() && !reading_) {
        reading_ = true;
        std::weak_ptr<Reader> weakReader = reader_;
        AccessibleTree& tree = s_->tree;
        Scheduler& scheduler = s_->scheduler;
        std::weak_ptr<TeamsControl*> weak = self_;
        const int pid = app->pid;
        queue_->run(
            [weakReader, &tree, &scheduler, pid]() -> std::optional<Reading> {
                auto reader = weakReader.lock();
                if (!reader) return std::nullopt;
                Reading reading;
                reading.available = TeamsButtons::switchOn(*reader, tree, pid);
                // An unreachable bus is passed on as such, so that apply() does not count it as a
                // miss.
                if (!reading.available) return reading;
                if (auto root = tree.application(pid))
                    reading.seen = TeamsButtons::read(*reader, root, scheduler.monotonic());
                return reading;
            },
            [weak](std::optional<Reading> reading) {
                if (auto self = weak.lock(); self && *self && reading) (*self)->apply(std::move(*reading));
            });
        return;
    }
    // The app is gone or meetings are off: the look ends itself, and the next tick takes care of
    // the link and the view.
    if (!app) lookWhileRunning(false);
}

void TeamsControl::apply(Reading reading) {
    reading_ = false;
    const bool wasTrusted = trusted_;
    trusted_ = reading.available;
    if (!reading.available) {
        // Published only when access has just been lost, which withdraws the reactions. The last
        // reading is kept.
        if (wasTrusted && !ready() && view_) publish();
        return;
    }
    const auto now = s_->scheduler.monotonic();
    if (!reading.seen) {
        ++misses_;
        // If nothing was ever seen, the longest duration stands in, and the number of misses alone
        // decides.
        const auto since = lastSeen_ ? now - *lastSeen_ : Scheduler::MonotonicTime::duration::max();
        // Both conditions guard against a toolbar that hides for a moment. With looks 1.5 s apart,
        // the fourth miss comes 6 s after the last reading, enough after a leave; otherwise 15 s
        // is not yet over the limit, and the miss at 16.5 s drops it.
        const bool drop = misses_ >= 4 && (leaving_ ? since > 4s : since > 15s);
        if (!drop) {
            if (wasTrusted != trusted_ && !ready() && view_) publish();
            return;
        }
        if (seen_) report("Teams: mute and camera state can no longer be read (the meeting has probably ended)");
        seen_.reset();
        assumedHand_ = false;
    } else {
        if (!seen_) report("Teams: reading mute and camera state from its buttons");
        misses_ = 0;
        lastSeen_ = now;
        leaving_ = false;
        // The assumption follows what was read, so if the hand button later tells nothing,
        // flipping starts from the last known state.
        if (reading.seen->hand) assumedHand_ = *reading.seen->hand;
        seen_ = reading.seen;
    }
    // No view means that no running app is being shown, and a late reading must not bring one
    // back.
    if (!ready() && view_) publish();
}

std::string TeamsControl::react(MeetingCommand command, const RunningApplication& app) {
    const auto identifier = TeamsAPI::buttonIdentifier(command);
    if (!identifier) return "not a reaction";
    AccessibleTree& tree = s_->tree;
    if (!tree.isAvailable()) return "no Accessibility permission";
    describe(app.pid);
    Element root = tree.application(app.pid);
    // Works at once when the reaction button is already in the tree; otherwise the React menu is
    // opened and attempt() looks for the button afterwards.
    if (root && TeamsButtons::press(*identifier, root)) return "ok (Teams button)";
    if (auto menu = root ? TeamsButtons::pressReactMenu(root) : std::nullopt) {
        attempt(root, std::string(*identifier), *menu, reactionTries);
        return "ok (Teams buttons, via " + *menu + ")";
    }
    report("Teams: its React button was not found, so reactions cannot be sent (is a meeting open?)");
    return "failed: React button not found";
}

// Looks for the reaction button again after the React menu opened.
void TeamsControl::attempt(Element app, std::string identifier, std::string menu, int tries) {
    std::weak_ptr<TeamsControl*> weak = self_;
    std::erase_if(later_, [](const TimerHandle& h) { return !h.active(); });
    later_.push_back(s_->scheduler.after(reactionRetry, [weak, app, identifier, menu, tries] {
        auto self = weak.lock();
        if (!self || !*self) return;
        TeamsControl& control = **self;
        if (TeamsButtons::press(identifier, app)) return;
        // Each try arms the next with one less, 4, 3, 2, 1, and a successful press ends the chain.
        // Only the last failure is reported.
        if (tries > 1) control.attempt(app, identifier, menu, tries - 1);
        else control.report("Teams: pressed its React button (" + menu + ") but " + identifier + " did not appear");
    }));
}

// ---- The setup aid

void TeamsControl::listButtons(std::function<void(std::string)> then) {
    if (!then) return;
    auto app = teams();
    if (!app) return then(TeamsSetupAid::notRunning);
    AccessibleTree& tree = s_->tree;
    if (!tree.isAvailable()) {
        // The answer is still that there is no access, but the bus has been asked to come on, so a
        // later request may succeed.
        tree.enable();
        return then(TeamsSetupAid::noAccess);
    }
    describe(app->pid);
    std::weak_ptr<TeamsControl*> weak = self_;
    const int pid = app->pid;
    std::erase_if(later_, [](const TimerHandle& h) { return !h.active(); });
    // The delay follows describe(), which leaves the app time to build its tree before it is
    // listed. If the control is gone by then, nothing is listed and the callback is not called.
    later_.push_back(s_->scheduler.after(setupAidDelay, [weak, pid, then = std::move(then)]() mutable {
        auto self = weak.lock();
        if (!self || !*self) return;
        // The walks can take long in a big app: off the main thread.
        AccessibleTree& tree = (*self)->s_->tree;
        (*self)->queue_->run([&tree, pid] { return TeamsSetupAid::list(tree, pid); },
                                [then = std::move(then)](std::string text) { then(std::move(text)); });
    }));
}

}  // namespace panelwick
