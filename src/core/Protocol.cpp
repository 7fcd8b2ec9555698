/*
 * Turns the text of client messages into typed values and the server's records into JSON.
 * ClientMessage::parse() checks size, JSON form, key types and listed words before it branches on
 * "type", and a failure at any step gives no message at all. A launcher edit is checked there by
 * launcherEdit() and carried out separately by LauncherEdit::apply(). On the way out,
 * ServerMessage::json() calls the toJSON() overload that picks a layout for the message, and that
 * one calls the overloads for the records inside it.
 */
#include "core/Protocol.hpp"

#include <algorithm>
#include <array>

#include "core/Config.hpp"

namespace panelwick {

namespace {
// fromRaw() searches this list, so a verb missing here is refused even if rawValue() has a word
// for it.
constexpr std::array<AppVerb, 4> appVerbs{AppVerb::activate, AppVerb::hide, AppVerb::quit,
                                          AppVerb::windows};
}

std::span<const AppVerb> AppVerbs::allCases() { return appVerbs; }

std::string_view AppVerbs::rawValue(AppVerb verb) {
    switch (verb) {
    case AppVerb::activate: return "activate";
    case AppVerb::hide: return "hide";
    case AppVerb::quit: return "quit";
    case AppVerb::windows: return "windows";
    }
    return "";
}

std::optional<AppVerb> AppVerbs::fromRaw(std::string_view text) {
    for (AppVerb verb : appVerbs)
        if (rawValue(verb) == text) return verb;
    return std::nullopt;
}

// ---- Launcher edits

std::vector<std::string> LauncherEdit::apply(std::vector<std::string> launcher) const {
    // Works on its own copy of the list and returns it. An edit that holds none of Add, Remove or
    // Move returns the list unchanged.
    if (const auto* add = std::get_if<Add>(&value)) {
        // An app already in the list, or a list already at maxApps, makes the add do nothing; the
        // caller gets the same list back and no error.
        if (std::find(launcher.begin(), launcher.end(), add->bundleID) == launcher.end() &&
            launcher.size() < maxApps)
            launcher.push_back(add->bundleID);
    } else if (const auto* remove = std::get_if<Remove>(&value)) {
        // Drops each entry equal to the ID, and does nothing if there is none.
        std::erase(launcher, remove->bundleID);
    } else if (const auto* move = std::get_if<Move>(&value)) {
        auto found = std::find(launcher.begin(), launcher.end(), move->bundleID);
        if (found != launcher.end()) {
            // The text must be taken out before the erase, which destroys the element and
            // invalidates the iterator.
            std::string entry = std::move(*found);
            launcher.erase(found);
            auto left = static_cast<std::int64_t>(launcher.size());
            // The target counts positions in the list without the moved entry. Moving a to 2 in
            // [a, b, c] first leaves [b, c], so left is 2 and the result is [b, c, a]; a target of
            // 9 is clamped to 2 and ends the same way.
            auto at = std::clamp<std::int64_t>(move->to, 0, left);
            launcher.insert(launcher.begin() + at, std::move(entry));
        }
    }
    return launcher;
}

// ---- Client messages

namespace {

// The keys of the one shape every client message shares, by JSON type. A key of the wrong
// type makes any message malformed, whether or not its type reads the key.
constexpr std::array<std::string_view, 8> stringKeys{"type", "id",   "verb", "bundleID",
                                                     "folder", "op", "move", "kind"};
// "to" serves two message types with different limits, launcher moves and folders, so only the
// type is checked here and the range in the branch that reads it.
constexpr std::array<std::string_view, 4> integerKeys{"to", "level", "brightness", "temperature"};
constexpr std::array<std::string_view, 1> booleanKeys{"on"};

// An absent key passes, because a message carries just the keys its type needs. Whether a needed
// key is there is checked later, by the branch for that type.
bool typesFit(const json::Value& m) {
    for (auto key : stringKeys)
        if (!json::isAbsent(m, key) && !json::string(m, key)) return false;
    for (auto key : integerKeys)
        if (!json::isAbsent(m, key) && !json::integer(m, key)) return false;
    for (auto key : booleanKeys)
        if (!json::isAbsent(m, key) && !json::boolean(m, key)) return false;
    return true;
}

// Both bounds are included. An empty value is refused too, so callers may dereference it after
// this check alone.
bool inRange(const std::optional<std::int64_t>& v, std::int64_t lower, std::int64_t upper) {
    return v && *v >= lower && *v <= upper;
}

// Gives the same empty result for a missing ID and for one that ConfigLoader refuses, so callers
// need a single test.
std::optional<std::string> validBundleID(const json::Value& m) {
    auto id = json::string(m, "bundleID");
    if (!id || !ConfigLoader::isValidBundleID(*id)) return std::nullopt;
    return id;
}

std::optional<std::string> validShortID(const json::Value& m) {
    auto id = json::string(m, "id");
    if (!id || !RecentFiles::isValidID(*id)) return std::nullopt;
    return id;
}

// Reads the part of a launcher message that depends on "op", and returns nothing when a needed
// field is missing or invalid.
std::optional<LauncherEdit> launcherEdit(const json::Value& m) {
    auto op = json::string(m, "op");
    // Tested first because listing needs no bundleID. If "op" is absent the comparison is simply
    // false, and the check below refuses the message.
    if (op == "list") return LauncherEdit::list();
    auto bundleID = validBundleID(m);
    if (!bundleID || !op) return std::nullopt;
    if (*op == "add") return LauncherEdit::add(*bundleID);
    if (*op == "remove") return LauncherEdit::remove(*bundleID);
    if (*op == "move") {
        auto to = json::integer(m, "to");
        // The limit is the last position of a full launcher, not of the present one, which is
        // unknown here. apply() clamps the rest.
        if (!inRange(to, 0, static_cast<std::int64_t>(LauncherEdit::maxApps) - 1))
            return std::nullopt;
        return LauncherEdit::move(*bundleID, *to);
    }
    return std::nullopt;
}

}  // namespace

// Returns a message only when the text has passed the checks for its type, so the fields of the
// result need no second validation of form.
std::optional<ClientMessage> ClientMessage::parse(std::string_view text) {
    using M = ClientMessage;
    // Counts bytes, and comes before the parser so that an oversized text costs no parsing work.
    if (text.size() > maxBytes) return std::nullopt;
    auto parsed = json::parse(text);
    // The object test must come before typesFit(), which looks up keys.
    if (!parsed || !parsed->is_object() || !typesFit(*parsed)) return std::nullopt;
    const json::Value& m = *parsed;

    auto type = json::string(m, "type");
    if (!type) return std::nullopt;

    // "verb", "move" and "kind" must name a listed text wherever they appear.
    std::optional<AppVerb> verb;
    std::optional<DesktopMove> move;
    std::optional<CaptureKind> kind;
    // The condition converts and tests in one step: an absent word leaves verb empty, a listed
    // word fills it, and an unlisted one ends the parse. "move" and "kind" work the same way.
    if (auto t = json::string(m, "verb"); t && !(verb = AppVerbs::fromRaw(*t))) return std::nullopt;
    if (auto t = json::string(m, "move"); t && !(move = DesktopMoves::fromRaw(*t)))
        return std::nullopt;
    if (auto t = json::string(m, "kind"); t && !(kind = CaptureKinds::fromRaw(*t)))
        return std::nullopt;

    const std::string& t = *type;
    if (t == "action") {
        auto id = json::string(m, "id");
        // Action IDs follow the configuration's rule, while the IDs of recent files, lights and
        // windows go through validShortID().
        if (!id || !ConfigLoader::isValidID(*id)) return std::nullopt;
        return M{Action{*id}};
    }
    if (t == "app") {
        auto bundleID = validBundleID(m);
        // An unlisted verb was refused above, so an empty one here means that the key was absent.
        if (!verb || !bundleID) return std::nullopt;
        return M{App{*verb, *bundleID}};
    }
    if (t == "edge") {
        auto folder = json::string(m, "folder");
        if (!folder || !EdgeProfiles::isValidFolder(*folder)) return std::nullopt;
        return M{Edge{*folder}};
    }
    if (t == "launcher") {
        auto edit = launcherEdit(m);
        if (!edit) return std::nullopt;
        return M{Launcher{*edit}};
    }
    if (t == "volume") {
        auto level = json::integer(m, "level");
        if (!inRange(level, 0, 100)) return std::nullopt;
        return M{Volume{*level}};
    }
    if (t == "recent") {
        auto id = validShortID(m);
        if (!id) return std::nullopt;
        return M{Recent{*id}};
    }
    if (t == "light") {
        auto id = validShortID(m);
        if (!id) return std::nullopt;
        // typesFit() has already refused wrong types, so an empty field means that the client did
        // not send that setting.
        LightChange change{json::boolean(m, "on"), json::integer(m, "brightness"),
                           json::integer(m, "temperature")};
        // A light message must change something: at least one of the three settings has to be
        // present.
        if (!change.on && !change.brightness && !change.temperature) return std::nullopt;
        // One value out of range refuses the whole message, so a valid setting beside it is not
        // applied on its own.
        if (change.brightness && !LightState::brightnessRange.contains(*change.brightness))
            return std::nullopt;
        if (change.temperature && !LightState::temperatureRange.contains(*change.temperature))
            return std::nullopt;
        return M{Light{*id, change}};
    }
    if (t == "window") {
        auto id = validShortID(m);
        if (!id) return std::nullopt;
        return M{Window{*id}};
    }
    if (t == "desktop") {
        if (!move) return std::nullopt;
        return M{Desktop{*move}};
    }
    if (t == "launch") {
        auto bundleID = validBundleID(m);
        if (!bundleID) return std::nullopt;
        return M{Launch{*bundleID}};
    }
    if (t == "folder") {
        auto to = json::integer(m, "to");
        // Twelve positions are accepted, 0 to 11, whatever number of folders there is at present.
        if (!inRange(to, 0, 11)) return std::nullopt;
        return M{Folder{*to}};
    }
    if (t == "capture") {
        if (!kind) return std::nullopt;
        return M{Capture{*kind}};
    }
    if (t == "awake") {
        auto on = json::boolean(m, "on");
        // Tests whether the key is present, not its value, so "on": false passes and yields Awake
        // with false.
        if (!on) return std::nullopt;
        return M{Awake{*on}};
    }
    if (t == "new") {
        auto bundleID = validBundleID(m);
        if (!bundleID) return std::nullopt;
        return M{NewItem{*bundleID}};
    }
    // These five types read no fields of their own. Extra keys do not matter to them, but a shared
    // key of the wrong type or an unlisted word was already refused above.
    if (t == "desktops") return M{Desktops{}};
    if (t == "library") return M{Library{}};
    if (t == "lock") return M{Lock{}};
    if (t == "join") return M{Join{}};
    if (t == "focus") return M{Focus{}};
    // Reached only for a type that no branch names.
    return std::nullopt;
}

// ---- JSON of the records

namespace {

// The toJSON() call depends on T, so the overload for the element type is chosen when the template
// is used. An empty vector gives an empty array.
template <typename T>
json::Value array(const std::vector<T>& items) {
    json::Value out = json::Value::array();
    for (const T& item : items) out.push_back(toJSON(item));
    return out;
}

// Strings need no toJSON() and are added as they are. Being no template, this overload is
// preferred for a vector of strings.
json::Value array(const std::vector<std::string>& items) {
    json::Value out = json::Value::array();
    for (const std::string& item : items) out.push_back(item);
    return out;
}

// Leaves the key out when there is no value, so a reader tells "not known" by the missing key and
// not by null.
template <typename T>
void setIf(json::Value& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace

json::Value toJSON(const AppInfo& app) {
    json::Value o{{"bundleID", app.bundleID},
                  {"name", app.name},
                  {"frontmost", app.frontmost},
                  {"hidden", app.hidden}};
    setIf(o, "badge", app.badge);
    return o;
}

json::Value toJSON(const ButtonView& button) {
    json::Value o{{"id", button.id}, {"label", button.label}};
    setIf(o, "icon", button.icon);
    return o;
}

json::Value toJSON(const MediaView& media) {
    json::Value o{{"player", media.player}, {"icon", media.icon}, {"playing", media.playing}};
    setIf(o, "title", media.title);
    setIf(o, "artist", media.artist);
    setIf(o, "album", media.album);
    setIf(o, "art", media.art);
    setIf(o, "duration", media.duration);
    setIf(o, "position", media.position);
    return o;
}

json::Value toJSON(const EdgeProfile& profile) {
    json::Value o{{"folder", profile.folder}, {"name", profile.name}};
    setIf(o, "colour", profile.colour);
    return o;
}

json::Value toJSON(const RecentView& file) {
    json::Value o{{"id", file.id},
                  {"name", file.name},
                  {"folder", file.folder},
                  {"kind", file.kind},
                  {"used", file.used}};
    setIf(o, "app", file.app);
    return o;
}

json::Value toJSON(const MeetingView& m) {
    return {{"live", m.live},         {"inMeeting", m.inMeeting}, {"muted", m.muted},
            {"camera", m.camera},     {"hand", m.hand},           {"blurred", m.blurred},
            {"recording", m.recording}, {"reactions", m.reactions}, {"known", m.known}};
}

json::Value toJSON(const LightView& light) {
    return {{"id", light.id},
            {"name", light.name},
            {"on", light.on},
            {"brightness", light.brightness},
            {"temperature", light.temperature}};
}

json::Value toJSON(const BrowserView& browser) {
    return {{"bundleID", browser.bundleID}, {"name", browser.name}};
}

json::Value toJSON(const NextMeetingView& next) {
    return {{"title", next.title}, {"start", next.start}, {"end", next.end}, {"canJoin", next.canJoin}};
}

json::Value toJSON(const QuickView& quick) {
    // Starts as an object so that a view with nothing set is still written as an empty object.
    json::Value o = json::Value::object();
    setIf(o, "focus", quick.focus);
    setIf(o, "capture", quick.capture);
    setIf(o, "awake", quick.awake);
    return o;
}

json::Value toJSON(const NewItem& item) {
    return {{"bundleID", item.bundleID}, {"label", item.label}};
}

json::Value toJSON(const LauncherApp& app) {
    return {{"bundleID", app.bundleID}, {"label", app.label}};
}

json::Value toJSON(const WindowView& window) {
    return {{"id", window.id},
            {"title", window.title},
            {"minimised", window.minimised},
            {"fullScreen", window.fullScreen},
            {"bundleID", window.bundleID},
            {"app", window.app}};
}

json::Value toJSON(const SystemView& s) {
    json::Value o{{"cpu", s.cpu},           {"memoryUsed", s.memoryUsed}, {"memoryTotal", s.memoryTotal},
                  {"diskUsed", s.diskUsed}, {"diskTotal", s.diskTotal},   {"down", s.down},
                  {"up", s.up},             {"uptime", s.uptime},         {"os", s.os}};
    // Battery and charging state are left out separately when they have no value; the other
    // figures are written each time.
    setIf(o, "battery", s.battery);
    setIf(o, "charging", s.charging);
    return o;
}

// The first five keys are present in each snapshot, even with empty lists; those after them appear
// only when they have a value.
json::Value toJSON(const Snapshot& s) {
    json::Value o{{"apps", array(s.apps)},
                  {"pinned", array(s.pinned)},
                  {"launcher", array(s.launcher)},
                  {"launcherEditable", s.launcherEditable},
                  {"edge", array(s.edge)}};
    if (s.media) o["media"] = toJSON(*s.media);
    setIf(o, "volume", s.volume);
    // An unset list gives no key, while a list that is set but empty gives an empty array, so the
    // two cases stay distinct for the client.
    if (s.recent) o["recent"] = array(*s.recent);
    if (s.meeting) o["meeting"] = toJSON(*s.meeting);
    if (s.lights) o["lights"] = array(*s.lights);
    setIf(o, "windowLists", s.windowLists);
    setIf(o, "desktops", s.desktops);
    if (s.folders) o["folders"] = array(*s.folders);
    setIf(o, "lockButton", s.lockButton);
    if (s.browser) o["browser"] = toJSON(*s.browser);
    if (s.next) o["next"] = toJSON(*s.next);
    if (s.quick) o["quick"] = toJSON(*s.quick);
    if (s.newItems) o["newItems"] = array(*s.newItems);
    setIf(o, "system", s.system);
    setIf(o, "turnToCall", s.turnToCall);
    return o;
}

json::Value toJSON(const ServerMessage& message) {
    using S = ServerMessage;
    // Each alternative of the message gets its own branch at compile time, and each branch writes
    // the "type" that tells the client how to read the rest.
    return std::visit(
        [](const auto& m) -> json::Value {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, S::State>) {
                json::Value o = toJSON(m.snapshot);
                // The snapshot's keys sit at the top level beside "type", not under a key of their
                // own, so a snapshot field called "type" would be overwritten here.
                o["type"] = "state";
                return o;
            } else if constexpr (std::is_same_v<T, S::Installed>) {
                return {{"type", "installed"}, {"installed", array(m.apps)}};
            } else if constexpr (std::is_same_v<T, S::Windows>) {
                return {{"type", "windows"}, {"bundleID", m.bundleID}, {"windows", array(m.windows)}};
            } else if constexpr (std::is_same_v<T, S::Desktops>) {
                return {{"type", "desktops"}, {"windows", array(m.windows)}};
            } else if constexpr (std::is_same_v<T, S::Library>) {
                return {{"type", "library"}, {"library", array(m.apps)}};
            } else if constexpr (std::is_same_v<T, S::System>) {
                return {{"type", "system"}, {"stats", toJSON(m.stats)}};
            } else if constexpr (std::is_same_v<T, S::Locked>) {
                return {{"type", "locked"}};
            } else {
                // Stops the build if an alternative is added without a branch, which would
                // otherwise be sent as a heartbeat.
                static_assert(std::is_same_v<T, S::Heartbeat>);
                return {{"type", "heartbeat"}};
            }
        },
        message.value);
}

std::string ServerMessage::json() const { return json::write(toJSON(*this)); }

}  // namespace panelwick
