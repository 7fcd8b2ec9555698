/*
 * Settles what a client's text may do and what a client gets to see, from a fixed copy of the
 * configuration and the live state passed in with each call. The constructor fills the tables and
 * flags once. After that, decide checks the lock, parses the text and hands the message to the
 * overload for its type, which answers with a command or a refusal. The replies are built from the
 * same flags, tables and live records. The remaining code puts commands, refusals and action-log
 * entries into words.
 */
#include "core/protocol/Dispatcher.hpp"

#include <algorithm>
#include <cstdio>

#include "core/calendar/MeetingLinks.hpp"
#include "core/base/RawValues.hpp"
#include "core/base/Url.hpp"

namespace panelwick {

// ---- Commands

namespace {

// Inherits from the lambdas given to it and brings their call operators into one overload set, so
// that std::visit can pick the one that fits the held alternative.
template <class... Ts>
struct overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace

// std::visit wants one result type for all alternatives, so each lambda returns std::string and
// bare literals are wrapped in it. An alternative without a lambda here does not compile.
std::string Command::summary() const {
    using C = Command;
    return std::visit(
        overloaded{
            [](const C::Run& c) { return "action " + c.id; },
            [](const C::App& c) {
                return "app " + std::string(AppVerbs::rawValue(c.verb)) + " " + c.bundleID;
            },
            [](const C::EdgeProfile& c) { return "edge profile " + c.profile.folder; },
            [](const C::EditLauncher& c) {
                // An edit is a variant of its own and needs a second visit. Moving
                // com.example.notes to index 2 gives "launcher move com.example.notes to 2".
                return std::visit(
                    overloaded{
                        [](const LauncherEdit::Add& e) { return "launcher add " + e.bundleID; },
                        [](const LauncherEdit::Remove& e) { return "launcher remove " + e.bundleID; },
                        [](const LauncherEdit::Move& e) {
                            return "launcher move " + e.bundleID + " to " + std::to_string(e.to);
                        },
                        [](const LauncherEdit::List&) { return std::string("launcher list"); },
                    },
                    c.edit.value);
            },
            [](const C::Volume& c) { return "volume " + std::to_string(c.level); },
            [](const C::OpenRecent& c) { return "recent open " + c.file.name + "." + c.file.kind; },
            [](const C::Light& c) { return "light " + c.light.name + " " + c.change.summary(); },
            [](const C::RaiseWindow& c) { return "window raise " + c.window.bundleID; },
            [](const C::Desktop& c) { return "desktop " + std::string(DesktopMoves::rawValue(c.move)); },
            [](const C::OpenFolder& c) { return "folder open " + c.folder.label; },
            [](const C::JoinMeeting& c) {
                // Only the host goes into the text, so the rest of the join link, such as its path
                // and query, stays out of it. A link that does not parse or has no host leaves
                // "meeting join " with nothing after it.
                auto url = Url::parse(c.url);
                return "meeting join " + (url && url->host ? *url->host : std::string());
            },
            [](const C::Focus&) { return std::string("focus shortcut"); },
            [](const C::Capture& c) { return "capture " + std::string(CaptureKinds::rawValue(c.kind)); },
            [](const C::Awake& c) { return std::string(c.on ? "keep awake on" : "keep awake off"); },
            [](const C::NewItem& c) { return "new item " + c.item.bundleID; },
            [](const C::ListInstalled&) { return std::string("launcher list"); },
            [](const C::ListDesktops&) { return std::string("desktops list"); },
            [](const C::ListLibrary&) { return std::string("apps list"); },
            [](const C::LockMac&) { return std::string("lock the computer"); },
        },
        value);
}

// ---- Refusals

namespace {
// One table serves both directions, from case to text and back, so the two cannot drift apart. A
// new Refusal case needs its row here.
constexpr RawRow<Refusal> refusalRows[]{
    {Refusal::locked, "locked"},
    {Refusal::malformed, "malformed"},
    {Refusal::unknownAction, "unknownAction"},
    {Refusal::unknownApp, "unknownApp"},
    {Refusal::unknownProfile, "unknownProfile"},
    {Refusal::unknownFile, "unknownFile"},
    {Refusal::unknownLight, "unknownLight"},
    {Refusal::unknownWindow, "unknownWindow"},
    {Refusal::notEditable, "notEditable"},
};
constexpr RawValues refusals(refusalRows);
}  // namespace

std::span<const Refusal> Refusals::allCases() { return refusals.allCases(); }
std::string_view Refusals::rawValue(Refusal refusal) { return refusals.rawValue(refusal); }
std::optional<Refusal> Refusals::fromRaw(std::string_view text) { return refusals.fromRaw(text); }

// ---- The action-log line

namespace {
// The two spaces go in front of the field, so the line ends with its last field and no separator.
// A line feed becomes exactly one space, so a field cannot add a line feed to the log and keeps
// its length.
void appendField(std::string& out, std::string_view field) {
    out.append("  ");
    for (char c : field) out.push_back(c == '\n' ? ' ' : c);
}
}  // namespace

std::string ActionLog::line(std::chrono::system_clock::time_point date, std::string_view device,
                            std::string_view what, std::string_view outcome) {
    using namespace std::chrono;
    // Rounding is downward, not toward zero, so the time of day stays between 0 and 86399 seconds
    // even before 1970. One second before the epoch gives second -1 and day -1, and -1 + 86400 =
    // 86399, which is 23:59:59 on 1969-12-31.
    auto seconds = floor<std::chrono::seconds>(date);
    auto day = floor<days>(seconds);
    year_month_day ymd{day};
    hh_mm_ss time{seconds - day};
    // With a four-digit year the stamp takes 20 characters and the closing zero. snprintf is told
    // the buffer's size and cannot write past it.
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string out(stamp);
    // The 6 is for three fields with two spaces in front of each, so the appends below need no
    // further allocation.
    out.reserve(out.size() + device.size() + what.size() + outcome.size() + 6);
    appendField(out, device);
    appendField(out, what);
    appendField(out, outcome);
    return out;
}

// ---- Tables and flags

Dispatcher::Dispatcher(const Config& config, const std::vector<LauncherApp>& launcherApps) {
    // Everything needed from the configuration is copied, so the dispatcher does not depend on the
    // lifetime of either argument. The order matters too: pinned actions enter the table before
    // the launcher's, which never replace an existing id.
    for (const Config::Button& button : config.pinned) {
        // When two pinned buttons share an id, the later one's action is the one that runs.
        actions.insert_or_assign(button.id, button.action);
        std::optional<std::string> icon = button.icon;
        if (const auto* app = std::get_if<Action::App>(&button.action.value)) {
            configBundleIDs.insert(app->bundleID);
            // A button that opens an app and has no icon of its own gets the app's, so
            // com.example.notes becomes "app:com.example.notes".
            if (!icon) icon = "app:" + app->bundleID;
        }
        pinned.push_back({button.id, button.label, std::move(icon)});
    }

    for (const LauncherApp& app : launcherApps) {
        // An invalid bundle ID yields no button, no action and no entry in launcherBundleIDs; the
        // rest of the list is still taken.
        if (!ConfigLoader::isValidBundleID(app.bundleID)) continue;
        // For com.example.notes the id is "launch.com.example.notes", the form that
        // ClientMessage::parse accepts beside ordinary ids.
        std::string id = "launch." + app.bundleID;
        // The first occurrence of an id wins.
        if (!actions.try_emplace(id, Action::app(app.bundleID)).second) continue;
        configBundleIDs.insert(app.bundleID);
        // Filled in step with launcher below, so an index in one is the same app in the other. The
        // size of this list is also the count that launcher edits are checked against.
        launcherBundleIDs.push_back(app.bundleID);
        launcher.push_back({std::move(id), app.label, "app:" + app.bundleID});
    }

    if (config.meeting) {
        // The built-in commands are assigned, not just tried, so they replace any action already
        // stored under the same id. They enter the table only when their section is configured,
        // which is why the Action overload of decide needs no flag.
        for (MeetingCommand command : MeetingCommands::allCases())
            actions.insert_or_assign("meeting." + std::string(MeetingCommands::rawValue(command)),
                                     Action::meeting(command));
    }
    if (config.media) {
        for (MediaCommand command : MediaCommands::allCases())
            actions.insert_or_assign("media." + std::string(MediaCommands::rawValue(command)),
                                     Action::media(command));
        configBundleIDs.insert(std::string(spotifyBundleID));
    }

    launcherEditable = config.launcherEditable;
    hidden = {config.switcher.hide.begin(), config.switcher.hide.end()};
    hasMedia = config.media.has_value();
    hasVolume = config.volume;
    hasRecent = config.recent.has_value();
    hasMeeting = config.meeting.has_value();
    hasLights = config.lights.has_value();
    hasWindows = config.switcher.windows;
    hasDesktops = config.switcher.desktops;
    hasLockButton = config.lockButton;
    hasNextMeeting = config.nextMeeting;
    if (config.focus) focusShortcut = config.focus->shortcut;
    hasCapture = config.captureButtons;
    hasKeepAwake = config.keepAwake;
    hasNewItems = config.newItems;
    hasSystem = config.system;
    turnsToCall = config.meeting && config.meeting->turnToCall;
    // Present but empty differs from absent: an apps section without folders still turns the
    // library on, as the checks below ask whether the optional holds a value.
    if (config.apps) folders = config.apps->folders;
}

std::vector<AppInfo> Dispatcher::visible(const std::vector<AppInfo>& apps) const {
    std::vector<AppInfo> shown;
    shown.reserve(apps.size());
    for (const AppInfo& app : apps)
        if (!hidden.contains(app.bundleID)) shown.push_back(app);
    return shown;
}

// The same rule as visible, for one app and without building a list: it has to be among the given
// apps and not in the hidden set.
bool Dispatcher::isShown(std::string_view bundleID, const std::vector<AppInfo>& apps) const {
    return std::any_of(apps.begin(), apps.end(), [&](const AppInfo& app) {
        return app.bundleID == bundleID && !hidden.contains(app.bundleID);
    });
}

// ---- Deciding client messages

namespace {

// The first element whose key equals the asked-for text.
template <typename T>
const T* findFirst(const std::vector<T>& items, std::string_view wanted, std::string T::*key) {
    auto found = std::find_if(items.begin(), items.end(),
                              [&](const T& item) { return item.*key == wanted; });
    // The pointer refers to an element inside the caller's vector and is good only while that
    // vector is unchanged. The callers below copy what they need into the command.
    return found == items.end() ? nullptr : &*found;
}

bool holds(const std::vector<std::string>& list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

using M = ClientMessage;
using C = Command;

// The command's type selects the alternative of the Command variant, so the overloads below can
// hand over the bare struct.
template <class T>
Decision accept(T command) {
    return Decision{Command{std::move(command)}};
}
Decision refuse(Refusal refusal) { return Decision{refusal}; }

}  // namespace

// The lock is tested before the text is read, so a locked client gets the same answer for good and
// bad messages alike. After parsing, the type of the held message chooses the private overload; a
// message type without one does not compile.
Decision Dispatcher::decide(std::string_view text, bool locked, const LiveState& live) const {
    if (locked) return refuse(Refusal::locked);
    auto message = ClientMessage::parse(text);
    if (!message) return refuse(Refusal::malformed);
    return std::visit([&](const auto& m) { return decide(m, live); }, message->value);
}

Decision Dispatcher::decide(const M::Action& m, const LiveState&) const {
    // The id must match a key exactly. The command gets its own copy of the stored action.
    auto found = actions.find(m.id);
    if (found == actions.end()) return refuse(Refusal::unknownAction);
    return accept(C::Run{found->first, found->second});
}

// With window lists off, the verb "windows" for an app that is not shown is refused as unknownApp,
// and for a shown app as unknownAction. The other verbs depend on no flag.
Decision Dispatcher::decide(const M::App& m, const LiveState& live) const {
    // The app is looked up before the verb is tested.
    if (!isShown(m.bundleID, live.apps)) return refuse(Refusal::unknownApp);
    if (m.verb == AppVerb::windows && !hasWindows) return refuse(Refusal::unknownAction);
    return accept(C::App{m.verb, m.bundleID});
}

Decision Dispatcher::decide(const M::Edge& m, const LiveState& live) const {
    // Without a browser the profiles are refused even if the live list has some, in line with
    // snapshot, which then sends an empty list. On a match the command carries the live record,
    // not just the client's text.
    if (!live.browser) return refuse(Refusal::unknownProfile);
    const auto* profile = findFirst(live.edgeProfiles, m.folder, &EdgeProfile::folder);
    if (!profile) return refuse(Refusal::unknownProfile);
    return accept(C::EdgeProfile{*profile});
}

// An edit is judged against the launcher as it was when this dispatcher was built. Nothing is
// changed here: the accepted command only describes the edit.
Decision Dispatcher::decide(const M::Launcher& m, const LiveState& live) const {
    if (!launcherEditable) return refuse(Refusal::notEditable);
    const auto& edit = m.edit.value;
    if (std::holds_alternative<LauncherEdit::List>(edit)) return accept(C::ListInstalled{});
    if (const auto* add = std::get_if<LauncherEdit::Add>(&edit)) {
        const auto* app = findFirst(live.installed, add->bundleID, &LauncherApp::bundleID);
        // An app that is not installed, one already in the launcher and a full launcher all give
        // the same refusal. The last app that fits is the one added at a size of maxApps - 1.
        if (!app || holds(launcherBundleIDs, add->bundleID) || launcherBundleIDs.size() >= LauncherEdit::maxApps)
            return refuse(Refusal::unknownApp);
        return accept(C::EditLauncher{LauncherEdit::add(app->bundleID)});
    }
    if (const auto* remove = std::get_if<LauncherEdit::Remove>(&edit)) {
        if (!holds(launcherBundleIDs, remove->bundleID)) return refuse(Refusal::unknownApp);
        return accept(C::EditLauncher{m.edit});
    }
    const auto* move = std::get_if<LauncherEdit::Move>(&edit);
    // The parser has already refused negative targets and those of maxApps or more; here the
    // target must also lie within the present list. With 5 apps, 0 to 4 pass and 5 is refused. The
    // cast keeps the comparison between signed numbers.
    if (!move || !holds(launcherBundleIDs, move->bundleID) ||
        move->to >= static_cast<std::int64_t>(launcherBundleIDs.size()))
        return refuse(Refusal::unknownApp);
    return accept(C::EditLauncher{m.edit});
}

Decision Dispatcher::decide(const M::Volume& m, const LiveState&) const {
    if (!hasVolume) return refuse(Refusal::unknownAction);
    return accept(C::Volume{m.level});
}

Decision Dispatcher::decide(const M::Recent& m, const LiveState& live) const {
    // A feature that is off looks just like an id that is not found, so the refusal does not tell
    // the two apart. Lights are handled the same way.
    const auto* file = hasRecent ? findFirst(live.recent, m.id, &RecentFile::id) : nullptr;
    if (!file) return refuse(Refusal::unknownFile);
    return accept(C::OpenRecent{*file});
}

Decision Dispatcher::decide(const M::Light& m, const LiveState& live) const {
    const auto* light = hasLights ? findFirst(live.lights, m.id, &panelwick::Light::id) : nullptr;
    if (!light) return refuse(Refusal::unknownLight);
    // The change needs no check here, as the parser has already tested its ranges and that it
    // holds at least one setting.
    return accept(C::Light{*light, m.change});
}

Decision Dispatcher::decide(const M::Window& m, const LiveState& live) const {
    // Both the window lists and the desktops view show windows, so either one being on is enough.
    if (!hasWindows && !hasDesktops) return refuse(Refusal::unknownWindow);
    const auto* window = findFirst(live.windows, m.id, &AppWindow::id);
    // Finding the window is not enough: its app has to be shown as well, so a window of a hidden
    // app cannot be raised by its id.
    if (!window || !isShown(window->bundleID, live.apps)) return refuse(Refusal::unknownWindow);
    return accept(C::RaiseWindow{*window});
}

Decision Dispatcher::decide(const M::Desktop& m, const LiveState&) const {
    if (!hasDesktops) return refuse(Refusal::unknownAction);
    return accept(C::Desktop{m.move});
}

// The search covers installed apps, not running ones, since the app may still have to be started.
// The result is an ordinary App command with the verb activate.
Decision Dispatcher::decide(const M::Launch& m, const LiveState& live) const {
    const auto* app = folders ? findFirst(live.installed, m.bundleID, &LauncherApp::bundleID) : nullptr;
    if (!app) return refuse(Refusal::unknownApp);
    return accept(C::App{AppVerb::activate, app->bundleID});
}

Decision Dispatcher::decide(const M::Folder& m, const LiveState&) const {
    // The optional is tested before its size is read. The parser lets 0 to 11 through; with 3
    // folders only 0 to 2 pass here.
    if (!folders || m.index < 0 || m.index >= static_cast<std::int64_t>(folders->size()))
        return refuse(Refusal::unknownAction);
    // The folder itself is copied into the command, so carrying it out does not depend on the
    // index any more.
    return accept(C::OpenFolder{(*folders)[static_cast<std::size_t>(m.index)]});
}

Decision Dispatcher::decide(const M::Capture& m, const LiveState&) const {
    if (!hasCapture) return refuse(Refusal::unknownAction);
    return accept(C::Capture{m.kind});
}

Decision Dispatcher::decide(const M::Awake& m, const LiveState&) const {
    if (!hasKeepAwake) return refuse(Refusal::unknownAction);
    return accept(C::Awake{m.on});
}

Decision Dispatcher::decide(const M::NewItem& m, const LiveState& live) const {
    if (!hasNewItems) return refuse(Refusal::unknownApp);
    const auto* item = findFirst(live.newItems, m.bundleID, &panelwick::NewItem::bundleID);
    if (!item) return refuse(Refusal::unknownApp);
    // Being in the live list is not enough; the record must also equal an entry of the fixed
    // catalogue. The catalogue is kept in a variable so that both iterators come from one object.
    auto catalogue = panelwick::NewItem::all();
    if (std::find(catalogue.begin(), catalogue.end(), *item) == catalogue.end()) return refuse(Refusal::unknownApp);
    return accept(C::NewItem{*item});
}

Decision Dispatcher::decide(const M::Desktops&, const LiveState&) const {
    if (!hasDesktops) return refuse(Refusal::unknownAction);
    return accept(C::ListDesktops{});
}

Decision Dispatcher::decide(const M::Library&, const LiveState&) const {
    if (!folders) return refuse(Refusal::unknownAction);
    return accept(C::ListLibrary{});
}

Decision Dispatcher::decide(const M::Lock&, const LiveState&) const {
    if (!hasLockButton) return refuse(Refusal::unknownAction);
    return accept(C::LockMac{});
}

// The client sends no link, only the wish to join; the link comes from the live meeting and is
// tested at the moment of the decision. The order of the tests matters, as each one guards the
// dereference in the next.
Decision Dispatcher::decide(const M::Join&, const LiveState& live) const {
    if (!hasNextMeeting || !live.nextMeeting || !live.nextMeeting->join ||
        !MeetingLinks::isAllowed(*live.nextMeeting->join))
        return refuse(Refusal::unknownAction);
    return accept(C::JoinMeeting{*live.nextMeeting->join});
}

Decision Dispatcher::decide(const M::Focus&, const LiveState& live) const {
    // snapshot offers the focus button under the same two conditions, so a change to one belongs
    // in the other.
    if (!focusShortcut || !live.focusReady) return refuse(Refusal::unknownAction);
    return accept(C::Focus{*focusShortcut});
}

// ---- Outbound messages

Snapshot Dispatcher::snapshot(const LiveState& live) const {
    // Optional fields that stay unset here are left out of the JSON. Flags from the configuration
    // decide which parts are filled, and the live state supplies their values.
    Snapshot s{
        .apps = visible(live.apps),
        .pinned = pinned,
        .launcher = launcher,
        .launcherEditable = launcherEditable,
        .edge = live.browser ? live.edgeProfiles : std::vector<EdgeProfile>{},
    };
    // A configured media section is sent even when nothing is known to be playing. The view then
    // shows Spotify's name and icon with playing false and none of the track details.
    if (hasMedia) {
        const auto& np = live.nowPlaying;
        MediaView media{
            .player = np && np->player ? *np->player : "Spotify",
            .icon = "app:" + (np && np->bundleID ? *np->bundleID : std::string(spotifyBundleID)),
            .playing = np && np->playing,
        };
        if (np) {
            // The player's own artwork address never leaves the agent.
            media.title = np->title;
            media.artist = np->artist;
            media.album = np->album;
            media.art = live.art;
            media.duration = np->duration;
            media.position = np->position;
        }
        s.media = std::move(media);
    }
    if (hasVolume) s.volume = live.volume;
    if (hasRecent) {
        std::vector<RecentView> recent;
        recent.reserve(live.recent.size());
        for (const RecentFile& file : live.recent) recent.push_back(file.view());
        s.recent = std::move(recent);
    }
    if (hasMeeting) s.meeting = live.meeting;
    if (hasLights) {
        std::vector<LightView> lights;
        lights.reserve(live.lights.size());
        for (const panelwick::Light& light : live.lights) lights.push_back(light.view());
        s.lights = std::move(lights);
    }
    if (hasWindows) s.windowLists = true;
    if (hasDesktops) s.desktops = true;
    if (hasDesktops && live.overview) s.overview = true;
    if (folders) {
        std::vector<std::string> labels;
        labels.reserve(folders->size());
        for (const auto& folder : *folders) labels.push_back(folder.label);
        s.folders = std::move(labels);
    }
    if (hasLockButton) s.lockButton = true;
    // s.edge was filled above only if there is a browser, so the browser goes out only together
    // with at least one profile.
    if (!s.edge.empty() && live.browser) s.browser = live.browser->view();
    if (hasNextMeeting && live.nextMeeting) s.next = live.nextMeeting->view();
    // The quick buttons are gathered first and attached only if at least one is there, so the
    // client does not get an empty group.
    QuickView quick;
    if (focusShortcut && live.focusReady) quick.focus = true;
    if (hasCapture) quick.capture = true;
    if (hasKeepAwake) quick.awake = live.awake;
    if (!quick.isEmpty()) s.quick = quick;
    if (hasNewItems && !live.newItems.empty()) s.newItems = live.newItems;
    if (hasSystem) s.system = true;
    // Only the switched-off case is sent, and only with meetings configured; otherwise the field
    // is left as it is.
    if (hasMeeting && !turnsToCall) s.turnToCall = false;
    return s;
}

ServerMessage Dispatcher::outbound(bool locked, const LiveState& live) const {
    if (locked) return ServerMessage::locked();
    return {ServerMessage::State{snapshot(live)}};
}

// With window lists off, the reply still names the app but has no windows. Hidden apps are not
// filtered here, unlike in desktopsMessage; for an App message, decide has already tested the
// bundle ID with isShown.
ServerMessage Dispatcher::windowsMessage(bool locked, const std::string& bundleID,
                                         const LiveState& live) const {
    if (locked) return ServerMessage::locked();
    ServerMessage::Windows reply{bundleID, {}};
    if (hasWindows)
        for (const AppWindow& window : live.windows)
            if (window.bundleID == bundleID) reply.windows.push_back(window.view());
    return {std::move(reply)};
}

ServerMessage Dispatcher::desktopsMessage(bool locked, const LiveState& live) const {
    if (locked) return ServerMessage::locked();
    ServerMessage::Desktops reply;
    if (hasDesktops)
        for (const AppWindow& window : live.windows)
            if (isShown(window.bundleID, live.apps)) reply.windows.push_back(window.view());
    return {std::move(reply)};
}

ServerMessage Dispatcher::libraryMessage(bool locked, const LiveState& live) const {
    if (locked) return ServerMessage::locked();
    return {ServerMessage::Library{folders ? live.installed : std::vector<LauncherApp>{}}};
}

// Offers the installed apps that are not in the launcher yet, which are the ones an add can name
// while there is room. If editing is off, the list is empty.
ServerMessage Dispatcher::installedMessage(bool locked, const LiveState& live) const {
    if (locked) return ServerMessage::locked();
    ServerMessage::Installed reply;
    if (launcherEditable)
        for (const LauncherApp& app : live.installed)
            if (!holds(launcherBundleIDs, app.bundleID)) reply.apps.push_back(app);
    return {std::move(reply)};
}

// A locked client gets no message at all here, where the other replies send the locked one. The
// caller has to expect an empty result.
std::optional<ServerMessage> Dispatcher::systemMessage(bool locked, const SystemView& stats) const {
    if (!hasSystem || locked) return std::nullopt;
    return ServerMessage{ServerMessage::System{stats}};
}

}  // namespace panelwick
