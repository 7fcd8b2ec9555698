/*
 * Turns a client's JSON text into one typed message and a server message back into JSON. Reading
 * goes from the size limit through the parse and the type check of the known keys to a branch for
 * each "type"; a failure at any step gives an empty result, with no hint of the cause. Checks that
 * need the configuration or the live state are left to the Dispatcher. Writing goes from
 * ServerMessage::writeTo through the message's variant to one put overload for each record, with
 * member joining key and value.
 */
#include "core/protocol/Protocol.hpp"

#include <algorithm>
#include <array>

#include "core/config/Config.hpp"
#include "core/base/RawValues.hpp"

namespace panelwick {

namespace {
// These texts are what the "verb" key may hold and what Command::summary writes, so changing one
// alters both the protocol and the action log.
constexpr RawRow<AppVerb> appVerbRows[]{
    {AppVerb::activate, "activate"},
    {AppVerb::hide, "hide"},
    {AppVerb::quit, "quit"},
    {AppVerb::windows, "windows"},
};
constexpr RawValues appVerbs(appVerbRows);
}  // namespace

std::span<const AppVerb> AppVerbs::allCases() { return appVerbs.allCases(); }
std::string_view AppVerbs::rawValue(AppVerb verb) { return appVerbs.rawValue(verb); }
std::optional<AppVerb> AppVerbs::fromRaw(std::string_view text) { return appVerbs.fromRaw(text); }

// ---- Client messages

namespace {

// The keys of the one shape every client message shares, by JSON type. A key of the wrong
// type makes any message malformed, whether or not its type reads the key.
constexpr std::array<std::string_view, 8> stringKeys{"type", "id",   "verb", "bundleID",
                                                     "folder", "op", "move", "kind"};
constexpr std::array<std::string_view, 4> integerKeys{"to", "level", "brightness", "temperature"};
constexpr std::array<std::string_view, 1> booleanKeys{"on"};

// Absent keys pass, and keys outside the three lists are not looked at.
// {"type":"lock","level":"5"} is refused here, although a lock message never reads "level".
bool typesFit(const json::Value& m) {
    for (auto key : stringKeys)
        if (!json::isAbsent(m, key) && !json::string(m, key)) return false;
    for (auto key : integerKeys)
        if (!json::isAbsent(m, key) && !json::integer(m, key)) return false;
    for (auto key : booleanKeys)
        if (!json::isAbsent(m, key) && !json::boolean(m, key)) return false;
    return true;
}

// Both ends are included and an empty value is out of range, so a caller may dereference the
// number once this returns true.
bool inRange(const std::optional<std::int64_t>& v, std::int64_t lower, std::int64_t upper) {
    return v && *v >= lower && *v <= upper;
}

// An empty result stands for a missing key as well as an invalid ID; the callers refuse the
// message in both cases.
std::optional<std::string> validBundleID(const json::Value& m) {
    auto id = json::string(m, "bundleID");
    if (!id || !ConfigLoader::isValidBundleID(*id)) return std::nullopt;
    return id;
}

// A launcher button's id is "launch." and the app's id, which may be longer than an id
// by itself may be.
bool isLauncherActionID(std::string_view id) {
    // The prefix is tested before it is cut off, so substr always starts inside the text or at its
    // end. For "launch.com.example.notes" the part tested is "com.example.notes". The prefix must
    // stay the same as the one in the Dispatcher's constructor, or launcher buttons would stop
    // working.
    constexpr std::string_view prefix = "launch.";
    return id.starts_with(prefix) && ConfigLoader::isValidBundleID(id.substr(prefix.size()));
}

// Recent files, lights and windows share this one id rule, so a change to RecentFiles::isValidID
// affects all three messages.
std::optional<std::string> validShortID(const json::Value& m) {
    auto id = json::string(m, "id");
    if (!id || !RecentFiles::isValidID(*id)) return std::nullopt;
    return id;
}

std::optional<LauncherEdit> launcherEdit(const json::Value& m) {
    auto op = json::string(m, "op");
    // "list" is settled first because it carries no bundle ID, which the other operations all
    // need. An absent "op" compares unequal to the text and is refused two lines further on.
    if (op == "list") return LauncherEdit::list();
    auto bundleID = validBundleID(m);
    if (!bundleID || !op) return std::nullopt;
    if (*op == "add") return LauncherEdit::add(*bundleID);
    if (*op == "remove") return LauncherEdit::remove(*bundleID);
    if (*op == "move") {
        auto to = json::integer(m, "to");
        // This is only the outer limit, as the number of apps in the launcher is not known here;
        // the Dispatcher checks the target against it.
        if (!inRange(to, 0, static_cast<std::int64_t>(LauncherEdit::maxApps) - 1))
            return std::nullopt;
        return LauncherEdit::move(*bundleID, *to);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ClientMessage> ClientMessage::parse(std::string_view text) {
    using M = ClientMessage;
    // The size is tested before the parser runs, which bounds the work a single message can cause.
    // A text of exactly maxBytes is still read.
    if (text.size() > maxBytes) return std::nullopt;
    auto parsed = json::parse(text);
    // The order matters: the value has to exist and be an object before typesFit looks up keys in
    // it.
    if (!parsed || !parsed->is_object() || !typesFit(*parsed)) return std::nullopt;
    const json::Value& m = *parsed;

    auto type = json::string(m, "type");
    if (!type) return std::nullopt;

    // "verb", "move" and "kind" must name a listed text wherever they appear.
    std::optional<AppVerb> verb;
    std::optional<DesktopMove> move;
    std::optional<CaptureKind> kind;
    // The assignment inside the condition keeps the case that was found. An absent key leaves the
    // variable empty, which matters only to the branch that needs it, while an unlisted text
    // refuses the message whatever its type.
    if (auto t = json::string(m, "verb"); t && !(verb = AppVerbs::fromRaw(*t))) return std::nullopt;
    if (auto t = json::string(m, "move"); t && !(move = DesktopMoves::fromRaw(*t)))
        return std::nullopt;
    if (auto t = json::string(m, "kind"); t && !(kind = CaptureKinds::fromRaw(*t)))
        return std::nullopt;

    const std::string& t = *type;
    if (t == "action") {
        auto id = json::string(m, "id");
        // Either form will do: an ordinary id, or a launcher button's id. Whether such an action
        // exists is for the Dispatcher to find out.
        if (!id || !(ConfigLoader::isValidID(*id) || isLauncherActionID(*id))) return std::nullopt;
        return M{Action{*id}};
    }
    if (t == "app") {
        auto bundleID = validBundleID(m);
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
        // A level outside the range is refused, not clamped: 0 and 100 pass, 101 makes the message
        // malformed.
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
        LightChange change{json::boolean(m, "on"), json::integer(m, "brightness"),
                           json::integer(m, "temperature")};
        // What counts is whether a setting is present, not its value, so {"on":false} alone is a
        // valid change. A light message with none of the three is refused.
        if (!change.on && !change.brightness && !change.temperature) return std::nullopt;
        // One setting out of range refuses the whole change, so a valid "on" beside a bad
        // brightness is not applied by itself.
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
        // The folder's index travels under "to", the key that launcher moves use too. The limit is
        // fixed at 0 to 11, and the Dispatcher compares the index with the real number of folders.
        if (!inRange(to, 0, 11)) return std::nullopt;
        return M{Folder{*to}};
    }
    if (t == "capture") {
        if (!kind) return std::nullopt;
        return M{Capture{*kind}};
    }
    if (t == "awake") {
        auto on = json::boolean(m, "on");
        // This tests that the key is present; "on" with the value false passes and asks for keep
        // awake to be turned off.
        if (!on) return std::nullopt;
        return M{Awake{*on}};
    }
    if (t == "new") {
        auto bundleID = validBundleID(m);
        if (!bundleID) return std::nullopt;
        return M{NewItem{*bundleID}};
    }
    // These five carry nothing but their type. Other known keys may still be present, provided
    // they passed the checks above.
    if (t == "desktops") return M{Desktops{}};
    if (t == "library") return M{Library{}};
    if (t == "lock") return M{Lock{}};
    if (t == "join") return M{Join{}};
    if (t == "focus") return M{Focus{}};
    // An unknown type ends here and reaches the client's side of the Dispatcher as malformed, like
    // any other unreadable message.
    return std::nullopt;
}

// ---- JSON of the records
//
// Written straight to bytes. Members go in ascending byte order of their keys (capitals
// before small letters), as the protocol's JSON has them; absent optionals are left out.

namespace {

// Lets the generic put tell a vector from a record that has no writer.
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// These declarations have to come before the templates. Functions in an unnamed namespace are not
// found by argument-dependent lookup when a template is instantiated, so a record declared later
// would fall to the generic put and fail its static_assert.
void put(json::Writer& w, const AppInfo& app);
void put(json::Writer& w, const ButtonView& button);
void put(json::Writer& w, const MediaView& media);
void put(json::Writer& w, const EdgeProfile& profile);
void put(json::Writer& w, const RecentView& file);
void put(json::Writer& w, const MeetingView& m);
void put(json::Writer& w, const LightView& light);
void put(json::Writer& w, const BrowserView& browser);
void put(json::Writer& w, const NextMeetingView& next);
void put(json::Writer& w, const QuickView& quick);
void put(json::Writer& w, const NewItem& item);
void put(json::Writer& w, const LauncherApp& app);
void put(json::Writer& w, const WindowView& window);
void put(json::Writer& w, const SystemView& s);

template <typename T>
void put(json::Writer& w, const T& value) {
    // bool is tested before the integers because it counts as an integral type too; in the other
    // order, true would be written as a number.
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_integral_v<T>) {
        w.integer(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        w.string(value);
    } else {
        // What is left must be a vector. A floating-point field or a record without its own put
        // stops the build here instead of producing wrong JSON.
        static_assert(IsVector<T>::value, "a record with no writer");
        w.beginArray();
        // The call picks the writer for the element's type, so vectors of strings and vectors of
        // records both work.
        for (const auto& item : value) put(w, item);
        w.endArray();
    }
}

template <typename T>
void member(json::Writer& w, std::string_view key, const T& value) {
    w.key(key);
    put(w, value);
}

template <typename T>
void member(json::Writer& w, std::string_view key, const std::optional<T>& value) {
    // Partial ordering prefers this overload for optionals. The test covers key and value
    // together, so no key is left without a value. An optional that holds an empty vector is still
    // written, as an empty array.
    if (value) member(w, key, *value);
}

// The order of the calls is the order in the output, here and in the writers below. A new field
// therefore goes to the place its key has in byte order: "badge" comes before "bundleID" because
// "a" is less than "u".
void put(json::Writer& w, const AppInfo& app) {
    w.beginObject();
    member(w, "badge", app.badge);
    member(w, "bundleID", app.bundleID);
    member(w, "frontmost", app.frontmost);
    member(w, "hidden", app.hidden);
    member(w, "name", app.name);
    w.endObject();
}

void put(json::Writer& w, const ButtonView& button) {
    w.beginObject();
    member(w, "icon", button.icon);
    member(w, "id", button.id);
    member(w, "label", button.label);
    w.endObject();
}

void put(json::Writer& w, const MediaView& media) {
    w.beginObject();
    member(w, "album", media.album);
    // A key that is the beginning of another goes first, so "art" stands before "artist".
    member(w, "art", media.art);
    member(w, "artist", media.artist);
    member(w, "duration", media.duration);
    member(w, "icon", media.icon);
    member(w, "player", media.player);
    member(w, "playing", media.playing);
    member(w, "position", media.position);
    member(w, "title", media.title);
    w.endObject();
}

void put(json::Writer& w, const EdgeProfile& profile) {
    w.beginObject();
    member(w, "colour", profile.colour);
    member(w, "folder", profile.folder);
    member(w, "name", profile.name);
    w.endObject();
}

void put(json::Writer& w, const RecentView& file) {
    w.beginObject();
    member(w, "app", file.app);
    member(w, "folder", file.folder);
    member(w, "id", file.id);
    member(w, "kind", file.kind);
    member(w, "name", file.name);
    member(w, "used", file.used);
    w.endObject();
}

void put(json::Writer& w, const MeetingView& m) {
    w.beginObject();
    member(w, "blurred", m.blurred);
    member(w, "camera", m.camera);
    member(w, "hand", m.hand);
    member(w, "inMeeting", m.inMeeting);
    member(w, "known", m.known);
    member(w, "live", m.live);
    member(w, "muted", m.muted);
    member(w, "reactions", m.reactions);
    member(w, "recording", m.recording);
    w.endObject();
}

void put(json::Writer& w, const LightView& light) {
    w.beginObject();
    member(w, "brightness", light.brightness);
    member(w, "id", light.id);
    member(w, "name", light.name);
    member(w, "on", light.on);
    member(w, "temperature", light.temperature);
    w.endObject();
}

void put(json::Writer& w, const BrowserView& browser) {
    w.beginObject();
    member(w, "bundleID", browser.bundleID);
    member(w, "name", browser.name);
    w.endObject();
}

void put(json::Writer& w, const NextMeetingView& next) {
    w.beginObject();
    member(w, "canJoin", next.canJoin);
    member(w, "end", next.end);
    member(w, "start", next.start);
    member(w, "title", next.title);
    w.endObject();
}

void put(json::Writer& w, const QuickView& quick) {
    w.beginObject();
    member(w, "awake", quick.awake);
    member(w, "capture", quick.capture);
    member(w, "focus", quick.focus);
    w.endObject();
}

void put(json::Writer& w, const NewItem& item) {
    w.beginObject();
    member(w, "bundleID", item.bundleID);
    member(w, "label", item.label);
    w.endObject();
}

void put(json::Writer& w, const LauncherApp& app) {
    w.beginObject();
    member(w, "bundleID", app.bundleID);
    member(w, "label", app.label);
    w.endObject();
}

void put(json::Writer& w, const WindowView& window) {
    w.beginObject();
    member(w, "app", window.app);
    member(w, "bundleID", window.bundleID);
    member(w, "fullScreen", window.fullScreen);
    member(w, "id", window.id);
    member(w, "minimised", window.minimised);
    member(w, "title", window.title);
    w.endObject();
}

void put(json::Writer& w, const SystemView& s) {
    w.beginObject();
    member(w, "battery", s.battery);
    member(w, "charging", s.charging);
    member(w, "cpu", s.cpu);
    member(w, "diskTotal", s.diskTotal);
    member(w, "diskUsed", s.diskUsed);
    member(w, "down", s.down);
    member(w, "memoryTotal", s.memoryTotal);
    member(w, "memoryUsed", s.memoryUsed);
    member(w, "os", s.os);
    member(w, "up", s.up);
    member(w, "uptime", s.uptime);
    w.endObject();
}

// The snapshot's members, with "type" in its place among them when one is given.
void putSnapshot(json::Writer& w, const Snapshot& s, std::optional<std::string_view> type) {
    // The type is optional, and without one the same members are written with no "type" key. A
    // field added to Snapshot reaches the client only if it gets a line here.
    w.beginObject();
    member(w, "apps", s.apps);
    member(w, "browser", s.browser);
    member(w, "desktops", s.desktops);
    member(w, "edge", s.edge);
    member(w, "folders", s.folders);
    member(w, "launcher", s.launcher);
    member(w, "launcherEditable", s.launcherEditable);
    member(w, "lights", s.lights);
    member(w, "lockButton", s.lockButton);
    member(w, "media", s.media);
    member(w, "meeting", s.meeting);
    member(w, "newItems", s.newItems);
    member(w, "next", s.next);
    member(w, "overview", s.overview);
    member(w, "pinned", s.pinned);
    member(w, "quick", s.quick);
    member(w, "recent", s.recent);
    member(w, "system", s.system);
    member(w, "turnToCall", s.turnToCall);
    // "type" falls between "turnToCall" and "volume", as "u" is less than "y" and "t" is less than
    // "v".
    member(w, "type", type);
    member(w, "volume", s.volume);
    member(w, "windowLists", s.windowLists);
    w.endObject();
}

template <typename T>
void putOther(json::Writer& w, const T& m) {
    using S = ServerMessage;
    w.beginObject();
    // Each branch writes "type" itself because its place depends on the other keys: after
    // "installed", but before "windows".
    if constexpr (std::is_same_v<T, S::Installed>) {
        member(w, "installed", m.apps);
        member(w, "type", "installed");
    } else if constexpr (std::is_same_v<T, S::Windows>) {
        member(w, "bundleID", m.bundleID);
        member(w, "type", "windows");
        member(w, "windows", m.windows);
    } else if constexpr (std::is_same_v<T, S::Desktops>) {
        member(w, "type", "desktops");
        member(w, "windows", m.windows);
    } else if constexpr (std::is_same_v<T, S::Library>) {
        member(w, "library", m.apps);
        member(w, "type", "library");
    } else if constexpr (std::is_same_v<T, S::System>) {
        member(w, "stats", m.stats);
        member(w, "type", "system");
    } else if constexpr (std::is_same_v<T, S::Locked>) {
        member(w, "type", "locked");
    } else if constexpr (std::is_same_v<T, S::Outcome>) {
        member(w, "outcome", m.text);
        member(w, "type", "outcome");
    } else {
        // Only the heartbeat may get this far. A new kind of message without a branch of its own
        // fails to compile instead of going out as a heartbeat.
        static_assert(std::is_same_v<T, S::Heartbeat>);
        member(w, "type", "heartbeat");
    }
    w.endObject();
}

void putMessage(json::Writer& w, const ServerMessage& message) {
    std::visit(
        [&w](const auto& m) {
            using T = std::decay_t<decltype(m)>;
            // The state message is handled apart because its snapshot is not nested under a key:
            // the members stand beside "type" in the outermost object.
            if constexpr (std::is_same_v<T, ServerMessage::State>) {
                putSnapshot(w, m.snapshot, "state");
            } else {
                putOther(w, m);
            }
        },
        message.value);
}

}  // namespace

// json() also goes through here, so there is only one path that writes a message.
void ServerMessage::writeTo(std::string& out) const {
    json::Writer writer(out);
    putMessage(writer, *this);
}

std::string ServerMessage::json() const {
    std::string out;
    writeTo(out);
    return out;
}

}  // namespace panelwick
