#include "agent/meeting/TeamsControl.hpp"

#include <algorithm>
#include <regex>
#include <set>

#include "agent/pairing/AccessStore.hpp"
#include "core/base/Text.hpp"
#include "platform/meeting/AccessibleTree.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "platform/runtime/WorkerPool.hpp"
#include "platform/apps/Workspace.hpp"

namespace panelwick {

namespace {

using namespace std::chrono_literals;
using State = WebSocketConnection::State;

constexpr auto tickInterval = 5000ms;
constexpr auto lookInterval = 1500ms;
constexpr auto lookAfterKeys = 400ms;
constexpr auto reactionRetry = 400ms;
constexpr int reactionTries = 4;
constexpr auto setupAidDelay = 2000ms;
constexpr auto noteInterval = 600s;
// The app's window is asked to take the focus first; the keys go once it has it.
constexpr auto focusPoll = 50ms;
constexpr int focusTries = 20;

constexpr std::string_view pressableRoles[] = {"push button", "toggle button", "check box", "push button menu"};

bool contains(std::span<const std::string_view> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isReactionButton(std::string_view identifier) {
    for (MeetingCommand c : MeetingCommands::allCases())
        if (TeamsAPI::buttonIdentifier(c) == identifier) return true;
    return false;
}

}  // namespace

// The reader queue's own state: only readButtons touches it.
struct TeamsControl::Reader {
    struct Found {
        std::shared_ptr<AccessibleElement> microphone, camera, hand;
    };
    std::optional<Found> found;
    std::optional<Scheduler::MonotonicTime> lastSearch;
    std::optional<Seen> lastRead;
    std::optional<Scheduler::MonotonicTime> lastGood;
    int describedPID = 0;
};

TeamsControl::TeamsControl() : self_(std::make_shared<TeamsControl*>(this)), reader_(std::make_shared<Reader>()) {}

TeamsControl::TeamsControl(Services services)
    : s_(services),
      self_(std::make_shared<TeamsControl*>(this)),
      reader_(std::make_shared<Reader>()),
      queue_(services.workers.serialQueue()) {}

TeamsControl::~TeamsControl() {
    *self_ = nullptr;
    if (auto connection = std::move(connection_)) connection->cancel();
}

// ---- Pieces used by both the reading and the setup aid

bool TeamsControl::isPressable(std::string_view role) { return contains(pressableRoles, role); }

std::string TeamsControl::attributeText(std::string_view raw) {
    std::string out = text::repairUTF8(raw);
    std::replace(out.begin(), out.end(), '\n', ' ');
    return text::prefix(out, attributeCut);
}

int TeamsControl::walk(const Element& root, bool everything, const Visit& visit) {
    int counted = 0;
    bool stopped = false;
    std::function<void(const Element&, int)> step = [&](const Element& element, int depth) {
        if (stopped || depth > maxDepth || counted >= maxElements) return;
        ++counted;
        if (everything || isPressable(attributeText(element->role()))) {
            const std::string identifier = attributeText(element->identifier());
            if (!identifier.empty() && visit(element, identifier)) {
                stopped = true;
                return;
            }
        }
        for (const auto& child : element->children()) {
            if (stopped) return;
            if (child) step(child, depth + 1);
        }
    };
    if (root) step(root, 0);
    return counted;
}

std::string TeamsControl::anonymised(std::string_view identifier) {
    static const std::regex uuid("[0-9a-fA-F]{8}-[0-9a-fA-F-]{20,}");
    static const std::regex address("[^ ]+@[^ ]+");
    std::string out = std::regex_replace(std::string(identifier), uuid, "<id>");
    return std::regex_replace(out, address, "<address>");
}

namespace {

std::string label(AccessibleElement& element) {
    return TeamsControl::attributeText(element.name()) + " " + TeamsControl::attributeText(element.description());
}

}  // namespace

// ---- Running

std::optional<RunningApplication> TeamsControl::teams() const {
    if (!s_) return std::nullopt;
    for (auto& app : s_->workspace.runningApplications())
        if (!app.terminated && TeamsAPI::isMeetingApp(app.bundleID)) return app;
    return std::nullopt;
}

// Asks the accessibility bus to be on, once per meeting-app process, on the reader queue.
void TeamsControl::describe(int pid) {
    std::weak_ptr<Reader> weakReader = reader_;
    AccessibleTree& tree = s_->tree;
    queue_->run([weakReader, &tree, pid] {
        if (auto reader = weakReader.lock()) switchOn(*reader, tree, pid);
    });
}

bool TeamsControl::switchOn(Reader& reader, AccessibleTree& tree, int pid) {
    if (!tree.isAvailable()) return false;
    if (reader.describedPID != pid) {
        reader.describedPID = pid;
        tree.enable();
    }
    return true;
}

void TeamsControl::start() {
    if (!s_) return;
    std::weak_ptr<TeamsControl*> weak = self_;
    timer_ = s_->scheduler.every(tickInterval, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->tick();
    });
    started_ = true;
    lookWhileEnabled();
    tick();
}

void TeamsControl::setEnabled(bool on) {
    enabled_ = on;
    if (started_) lookWhileEnabled();
}

// The buttons are looked at only while meetings are on: off, the look would find nothing
// and only wake the agent.
void TeamsControl::lookWhileEnabled() {
    if (!enabled_) {
        watcher_.cancel();
        seen_.reset();
        assumedHand_ = false;
        return;
    }
    if (watcher_.active()) return;
    std::weak_ptr<TeamsControl*> weak = self_;
    watcher_ = s_->scheduler.every(lookInterval, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->look();
    });
}

void TeamsControl::tick() {
    auto app = enabled_ ? teams() : std::nullopt;
    if (app) {
        if (!connection_) connect();
        describe(app->pid);
        publish();
    } else {
        disconnect();
        set(std::nullopt);
    }
}

std::optional<MeetingView> TeamsControl::view() const { return view_; }

// ---- The control interface

void TeamsControl::connect() {
    const auto token = s_->store.loadTeamsToken();
    auto connection = s_->webSocketClient.connect(TeamsAPI::address(token, s_->port));
    if (!connection) return;
    connection_ = connection;
    std::weak_ptr<TeamsControl*> weak = self_;
    std::weak_ptr<WebSocketConnection> weakConnection = connection;
    connection->onState = [weak, weakConnection](State state) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !*self || !connection) return;
        (*self)->stateChanged(connection, state);
    };
    connection->start();
}

void TeamsControl::stateChanged(const Connection& connection, State state) {
    if (connection != connection_) return;  // a stale connection
    switch (state) {
        case State::ready:
            ready_ = true;
            report("Teams: connected to its control interface");
            publish();
            receive(connection);
            break;
        case State::waiting:
        case State::failed:
        case State::cancelled:
            if (!ready_)
                report("Teams: its control interface is not there (port " + std::to_string(s_->port) +
                       "); using keyboard shortcuts");
            disconnect();
            if (enabled_ && teams()) publish();
            break;
        case State::preparing: break;
    }
}

void TeamsControl::receive(const Connection& connection) {
    std::weak_ptr<TeamsControl*> weak = self_;
    std::weak_ptr<WebSocketConnection> weakConnection = connection;
    connection->receive([weak, weakConnection](std::optional<std::string> message, bool ended) {
        auto self = weak.lock();
        auto connection = weakConnection.lock();
        if (!self || !*self || !connection) return;
        (*self)->received(connection, std::move(message), ended);
    });
}

void TeamsControl::received(const Connection& connection, std::optional<std::string> message, bool ended) {
    if (connection != connection_) return;
    if (message && !message->empty()) {
        const auto incoming = TeamsAPI::parse(text::repairUTF8(*message));
        if (const auto* token = std::get_if<TeamsAPI::TokenRefresh>(&incoming)) {
            // Only the app that answers on the current, ready connection may hand us a token.
            if (ready_) {
                s_->store.saveTeamsToken(token->token);
                report("Teams: approved this app");
            }
        } else if (const auto* update = std::get_if<TeamsAPI::StateUpdate>(&incoming)) {
            state_ = update->view;
            publish();
        }
    }
    if (connection != connection_) return;  // a callback above replaced it
    if (!ended) {
        receive(connection);
    } else {
        disconnect();
        publish();
    }
}

void TeamsControl::disconnect() {
    auto connection = std::move(connection_);
    connection_.reset();
    ready_ = false;
    state_.reset();
    if (connection) connection->cancel();
}

// ---- Publishing and notes

void TeamsControl::publish() {
    if (ready_) {
        set(state_ ? *state_ : MeetingView{.live = true});
        return;
    }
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
    view_ = view;
    if (onChange) onChange();
}

void TeamsControl::report(const std::string& text) {
    const auto now = s_->scheduler.monotonic();
    auto at = reportedAt_.find(text);
    if (at != reportedAt_.end() && now - at->second < noteInterval) return;
    reportedAt_[text] = now;
    reported_ = text;
    if (note) note(text);
}

// ---- Commands

std::string TeamsControl::perform(MeetingCommand command) {
    if (!enabled_) return "no meeting app set";
    auto app = teams();
    if (!app) return "Teams is not running";
    if (ready_ && connection_) {
        connection_->send(TeamsAPI::request(command, ++requestID_));
        return "ok (Teams interface)";
    }
    if (MeetingCommands::reaction(command)) return react(command, *app);
    return shortcut(command, *app);
}

std::string TeamsControl::shortcut(MeetingCommand command, const RunningApplication& app) {
    WindowSystem& windows = s_->windows;
    if (!windows.isTrusted()) return "no Accessibility permission";
    const auto key = TeamsAPI::shortcutKey(command);
    if (!key) return "failed";
    const KeyChord chord{.key = std::string(*key), .control = true, .shift = true};

    if (windows.sendKeys(app.pid, chord)) {
        keysSent(command);
        return "ok (shortcut)";
    }
    // Another app holds the focus: the meeting app's window is made active first.
    if (pendingKeys_ && pendingKeys_->pid == app.pid) {
        pendingKeys_->commands.push_back(command);
        return "ok (shortcut)";
    }
    std::optional<DesktopWindow> target;
    for (const auto& w : windows.windows()) {
        if (w.pid != app.pid || w.kind != DesktopWindow::Kind::normal) continue;
        if (!target || (target->minimised && !w.minimised)) target = w;
    }
    if (!target || !windows.activate(target->id)) return "failed";
    pendingKeys_ = PendingKeys{.pid = app.pid, .commands = {command}, .tries = 0};
    std::weak_ptr<TeamsControl*> weak = self_;
    keyTimer_ = s_->scheduler.every(focusPoll, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->trySendingKeys();
    });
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
        if (!s_->windows.sendKeys(pending.pid, chord)) break;
        pending.commands.erase(pending.commands.begin());
        keysSent(command);
    }
    if (!pendingKeys_) return;
    if (pendingKeys_->commands.empty() || ++pendingKeys_->tries >= focusTries) {
        if (!pendingKeys_->commands.empty()) report("Teams: its window did not take the focus, so a shortcut was not sent");
        pendingKeys_.reset();
        keyTimer_.cancel();
    }
}

void TeamsControl::keysSent(MeetingCommand command) {
    if (command == MeetingCommand::hand && (!seen_ || !seen_->hand)) {
        assumedHand_ = !assumedHand_;
        publish();
    }
    if (command == MeetingCommand::leave) {
        assumedHand_ = false;
        leaving_ = true;
    }
    std::weak_ptr<TeamsControl*> weak = self_;
    std::erase_if(later_, [](const TimerHandle& h) { return !h.active(); });
    later_.push_back(s_->scheduler.after(lookAfterKeys, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->look();
    }));
}

// ---- The app's buttons

void TeamsControl::look() {
    if (!s_) return;
    auto app = enabled_ ? teams() : std::nullopt;
    if (app && !ready_ && !reading_) {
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
                reading.available = switchOn(*reader, tree, pid);
                if (!reading.available) return reading;
                if (auto root = tree.application(pid)) reading.seen = readButtons(*reader, root, scheduler.monotonic());
                return reading;
            },
            [weak](std::optional<Reading> reading) {
                if (auto self = weak.lock(); self && *self && reading) (*self)->apply(std::move(*reading));
            });
        return;
    }
    if (app) return;
    if (seen_) {
        seen_.reset();
        assumedHand_ = false;
    }
}

std::optional<TeamsControl::Seen> TeamsControl::readButtons(Reader& reader, const Element& app,
                                                            Scheduler::MonotonicTime now) {
    const auto state = [](const Reader::Found& f) -> std::optional<Seen> {
        const auto muted = TeamsAPI::muted(label(*f.microphone));
        if (!muted) return std::nullopt;
        Seen seen{.muted = *muted, .hand = std::nullopt};
        if (f.camera) seen.camera = TeamsAPI::cameraOn(label(*f.camera)).value_or(false);
        if (f.hand) seen.hand = TeamsAPI::handUp(label(*f.hand));
        return seen;
    };
    const bool hadFound = reader.found.has_value();
    if (reader.found) {
        if (auto seen = state(*reader.found)) {
            reader.lastRead = seen;
            reader.lastGood = now;
            return seen;
        }
    }
    reader.found.reset();
    // Without a good reading for 30 s, full searches are spaced more than 4 s apart.
    const bool stale = !reader.lastGood || now - *reader.lastGood >= 30s;
    if (!hadFound && stale && reader.lastSearch && now - *reader.lastSearch <= 4s) return std::nullopt;

    reader.lastSearch = now;
    Reader::Found found;
    bool controls = false;
    walk(app, false, [&](const Element& element, const std::string& id) {
        if (contains(TeamsAPI::microphoneIdentifiers, id)) {
            found.microphone = element;
        } else if (contains(TeamsAPI::cameraIdentifiers, id)) {
            found.camera = element;
        } else if (contains(TeamsAPI::handIdentifiers, id)) {
            found.hand = element;
            controls = true;
        } else if (isReactionButton(id)) {
            controls = true;
        }
        return found.microphone && found.camera && found.hand;
    });
    if (found.microphone) {
        reader.found = found;
        auto seen = state(found);
        if (seen) {
            reader.lastRead = seen;
            reader.lastGood = now;
        }
        return seen;
    }
    if (controls && reader.lastRead) {
        // A toolbar without the microphone button: the last reading stands, the hand follows.
        Seen seen = *reader.lastRead;
        if (found.hand)
            if (auto up = TeamsAPI::handUp(label(*found.hand))) seen.hand = up;
        reader.lastRead = seen;
        reader.lastGood = now;
        return seen;
    }
    return std::nullopt;
}

void TeamsControl::apply(Reading reading) {
    reading_ = false;
    const bool wasTrusted = trusted_;
    trusted_ = reading.available;
    if (!reading.available) {
        if (wasTrusted && !ready_ && view_) publish();
        return;
    }
    const auto now = s_->scheduler.monotonic();
    if (!reading.seen) {
        ++misses_;
        const auto since = lastSeen_ ? now - *lastSeen_ : Scheduler::MonotonicTime::duration::max();
        const bool drop = misses_ >= 4 && (leaving_ ? since > 4s : since > 15s);
        if (!drop) {
            if (wasTrusted != trusted_ && !ready_ && view_) publish();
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
        if (reading.seen->hand) assumedHand_ = *reading.seen->hand;
        seen_ = reading.seen;
    }
    if (!ready_ && view_) publish();
}

bool TeamsControl::press(std::string_view identifier, const Element& app) {
    Element target;
    walk(app, false, [&](const Element& element, const std::string& id) {
        if (id != identifier) return false;
        target = element;
        return true;
    });
    return target && target->press();
}

std::optional<std::string> TeamsControl::pressReactMenu(const Element& app) {
    Element exact, fallback;
    std::string exactID, fallbackID;
    walk(app, false, [&](const Element& element, const std::string& id) {
        if (contains(TeamsAPI::reactionMenuIdentifiers, id)) {
            exact = element;
            exactID = id;
            return true;
        }
        if (!fallback) {
            const std::string name = text::toLowerASCII(text::trimSpacesAndTabs(label(*element)));
            if (id.find("reaction") != std::string::npos || name.starts_with("react")) {
                fallback = element;
                fallbackID = id;
            }
        }
        return false;
    });
    Element target = exact ? exact : fallback;
    if (!target || !target->press()) return std::nullopt;
    return exact ? exactID : fallbackID;
}

std::string TeamsControl::react(MeetingCommand command, const RunningApplication& app) {
    const auto identifier = TeamsAPI::buttonIdentifier(command);
    if (!identifier) return "not a reaction";
    AccessibleTree& tree = s_->tree;
    if (!tree.isAvailable()) return "no Accessibility permission";
    describe(app.pid);
    Element root = tree.application(app.pid);
    if (root && press(*identifier, root)) return "ok (Teams button)";
    if (auto menu = root ? pressReactMenu(root) : std::nullopt) {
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
        if (press(identifier, app)) return;
        if (tries > 1) control.attempt(app, identifier, menu, tries - 1);
        else control.report("Teams: pressed its React button (" + menu + ") but " + identifier + " did not appear");
    }));
}

// ---- The setup aid

void TeamsControl::listButtons(std::function<void(std::string)> then) {
    if (!then) return;
    auto app = teams();
    if (!app) return then("Teams is not running.");
    AccessibleTree& tree = s_->tree;
    if (!tree.isAvailable()) {
        tree.enable();
        return then("Quillaby cannot read other apps' buttons yet. Turn on the desktop's accessibility "
                    "(the AT-SPI accessibility bus, for example Settings \u2192 Accessibility), then try again.");
    }
    describe(app->pid);
    std::weak_ptr<TeamsControl*> weak = self_;
    const int pid = app->pid;
    std::erase_if(later_, [](const TimerHandle& h) { return !h.active(); });
    later_.push_back(s_->scheduler.after(setupAidDelay, [weak, pid, then = std::move(then)]() mutable {
        auto self = weak.lock();
        if (!self || !*self) return;
        // The walks can take long in a big app: off the main thread.
        AccessibleTree& tree = (*self)->s_->tree;
        (*self)->queue_->run([&tree, pid] { return buttonList(tree, pid); },
                                [then = std::move(then)](std::string text) { then(std::move(text)); });
    }));
}

std::string TeamsControl::buttonList(AccessibleTree& tree, int pid) {
    const Element app = tree.application(pid);
    std::vector<std::string> named;
    const int count = walk(app, false, [&](const Element& element, const std::string& id) {
        if (id.ends_with("-button") || id.find("reaction") != std::string::npos)
            named.push_back(attributeText(element->role()) + " | " + attributeText(element->name()) + " | " +
                            attributeText(element->description()) + " | " + id);
        return false;
    });
    std::vector<std::string> rows;
    std::set<std::string> held;
    walk(app, true, [&](const Element& element, const std::string& id) {
        std::string row = attributeText(element->role()) + " | " + anonymised(id);
        if (rows.size() < maxIdentifierRows && held.insert(row).second) rows.push_back(std::move(row));
        return false;
    });
    const auto joined = [](const std::vector<std::string>& lines) {
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) out += "\n";
            out += lines[i];
        }
        return out;
    };
    return "Teams named buttons: " + std::to_string(named.size()) + " found in " + std::to_string(count) +
           " elements. Columns: kind | name | description | identifier\n\n" + joined(named) +
           "\n\n---- Identifiers only (kind | identifier), no names: this part is safe to share ----\n\n" +
           joined(rows) + "\n";
}

}  // namespace panelwick
