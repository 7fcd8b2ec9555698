#include "core/protocol/Protocol.hpp"

#include <algorithm>
#include <array>

#include "core/config/Config.hpp"
#include "core/base/RawValues.hpp"

namespace panelwick {

namespace {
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

// ---- Launcher edits

std::vector<std::string> LauncherEdit::apply(std::vector<std::string> launcher) const {
    if (const auto* add = std::get_if<Add>(&value)) {
        if (std::find(launcher.begin(), launcher.end(), add->bundleID) == launcher.end() &&
            launcher.size() < maxApps)
            launcher.push_back(add->bundleID);
    } else if (const auto* remove = std::get_if<Remove>(&value)) {
        std::erase(launcher, remove->bundleID);
    } else if (const auto* move = std::get_if<Move>(&value)) {
        auto found = std::find(launcher.begin(), launcher.end(), move->bundleID);
        if (found != launcher.end()) {
            std::string entry = std::move(*found);
            launcher.erase(found);
            auto left = static_cast<std::int64_t>(launcher.size());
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
constexpr std::array<std::string_view, 4> integerKeys{"to", "level", "brightness", "temperature"};
constexpr std::array<std::string_view, 1> booleanKeys{"on"};

bool typesFit(const json::Value& m) {
    for (auto key : stringKeys)
        if (!json::isAbsent(m, key) && !json::string(m, key)) return false;
    for (auto key : integerKeys)
        if (!json::isAbsent(m, key) && !json::integer(m, key)) return false;
    for (auto key : booleanKeys)
        if (!json::isAbsent(m, key) && !json::boolean(m, key)) return false;
    return true;
}

bool inRange(const std::optional<std::int64_t>& v, std::int64_t lower, std::int64_t upper) {
    return v && *v >= lower && *v <= upper;
}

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

std::optional<LauncherEdit> launcherEdit(const json::Value& m) {
    auto op = json::string(m, "op");
    if (op == "list") return LauncherEdit::list();
    auto bundleID = validBundleID(m);
    if (!bundleID || !op) return std::nullopt;
    if (*op == "add") return LauncherEdit::add(*bundleID);
    if (*op == "remove") return LauncherEdit::remove(*bundleID);
    if (*op == "move") {
        auto to = json::integer(m, "to");
        if (!inRange(to, 0, static_cast<std::int64_t>(LauncherEdit::maxApps) - 1))
            return std::nullopt;
        return LauncherEdit::move(*bundleID, *to);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ClientMessage> ClientMessage::parse(std::string_view text) {
    using M = ClientMessage;
    if (text.size() > maxBytes) return std::nullopt;
    auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object() || !typesFit(*parsed)) return std::nullopt;
    const json::Value& m = *parsed;

    auto type = json::string(m, "type");
    if (!type) return std::nullopt;

    // "verb", "move" and "kind" must name a listed text wherever they appear.
    std::optional<AppVerb> verb;
    std::optional<DesktopMove> move;
    std::optional<CaptureKind> kind;
    if (auto t = json::string(m, "verb"); t && !(verb = AppVerbs::fromRaw(*t))) return std::nullopt;
    if (auto t = json::string(m, "move"); t && !(move = DesktopMoves::fromRaw(*t)))
        return std::nullopt;
    if (auto t = json::string(m, "kind"); t && !(kind = CaptureKinds::fromRaw(*t)))
        return std::nullopt;

    const std::string& t = *type;
    if (t == "action") {
        auto id = json::string(m, "id");
        if (!id || !ConfigLoader::isValidID(*id)) return std::nullopt;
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
        if (!change.on && !change.brightness && !change.temperature) return std::nullopt;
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
        if (!inRange(to, 0, 11)) return std::nullopt;
        return M{Folder{*to}};
    }
    if (t == "capture") {
        if (!kind) return std::nullopt;
        return M{Capture{*kind}};
    }
    if (t == "awake") {
        auto on = json::boolean(m, "on");
        if (!on) return std::nullopt;
        return M{Awake{*on}};
    }
    if (t == "new") {
        auto bundleID = validBundleID(m);
        if (!bundleID) return std::nullopt;
        return M{NewItem{*bundleID}};
    }
    if (t == "desktops") return M{Desktops{}};
    if (t == "library") return M{Library{}};
    if (t == "lock") return M{Lock{}};
    if (t == "join") return M{Join{}};
    if (t == "focus") return M{Focus{}};
    return std::nullopt;
}

// ---- JSON of the records

namespace {

// Builds one object member by member: cheaper than nlohmann's initializer lists, which
// build every pair as an array first and copy it.
class Object {
public:
    Object() : value_(json::Value::object()), members_(value_.get_ref<json::Value::object_t&>()) {}
    Object& add(std::string_view key, json::Value value) {
        members_.emplace(std::string(key), std::move(value));
        return *this;
    }
    template <typename T>
    Object& add(std::string_view key, const std::optional<T>& value) {
        if (value) add(key, json::Value(*value));
        return *this;
    }
    Object& addIf(std::string_view key, std::optional<json::Value>&& value) {
        if (value) add(key, std::move(*value));
        return *this;
    }
    json::Value take() { return std::move(value_); }

private:
    json::Value value_;
    json::Value::object_t& members_;
};

template <typename T>
json::Value array(const std::vector<T>& items) {
    json::Value out = json::Value::array();
    auto& elements = out.get_ref<json::Value::array_t&>();
    elements.reserve(items.size());
    for (const T& item : items) {
        if constexpr (std::is_same_v<T, std::string>)
            elements.emplace_back(item);
        else
            elements.push_back(toJSON(item));
    }
    return out;
}

template <typename T>
std::optional<json::Value> arrayIf(const std::optional<std::vector<T>>& items) {
    if (!items) return std::nullopt;
    return array(*items);
}

template <typename T>
std::optional<json::Value> objectIf(const std::optional<T>& record) {
    if (!record) return std::nullopt;
    return toJSON(*record);
}

}  // namespace

json::Value toJSON(const AppInfo& app) {
    return Object()
        .add("bundleID", app.bundleID)
        .add("name", app.name)
        .add("frontmost", app.frontmost)
        .add("hidden", app.hidden)
        .add("badge", app.badge)
        .take();
}

json::Value toJSON(const ButtonView& button) {
    return Object().add("id", button.id).add("label", button.label).add("icon", button.icon).take();
}

json::Value toJSON(const MediaView& media) {
    return Object()
        .add("player", media.player)
        .add("icon", media.icon)
        .add("playing", media.playing)
        .add("title", media.title)
        .add("artist", media.artist)
        .add("album", media.album)
        .add("art", media.art)
        .add("duration", media.duration)
        .add("position", media.position)
        .take();
}

json::Value toJSON(const EdgeProfile& profile) {
    return Object().add("folder", profile.folder).add("name", profile.name).add("colour", profile.colour).take();
}

json::Value toJSON(const RecentView& file) {
    return Object()
        .add("id", file.id)
        .add("name", file.name)
        .add("folder", file.folder)
        .add("kind", file.kind)
        .add("used", file.used)
        .add("app", file.app)
        .take();
}

json::Value toJSON(const MeetingView& m) {
    return Object()
        .add("live", m.live)
        .add("inMeeting", m.inMeeting)
        .add("muted", m.muted)
        .add("camera", m.camera)
        .add("hand", m.hand)
        .add("blurred", m.blurred)
        .add("recording", m.recording)
        .add("reactions", m.reactions)
        .add("known", m.known)
        .take();
}

json::Value toJSON(const LightView& light) {
    return Object()
        .add("id", light.id)
        .add("name", light.name)
        .add("on", light.on)
        .add("brightness", light.brightness)
        .add("temperature", light.temperature)
        .take();
}

json::Value toJSON(const BrowserView& browser) {
    return Object().add("bundleID", browser.bundleID).add("name", browser.name).take();
}

json::Value toJSON(const NextMeetingView& next) {
    return Object()
        .add("title", next.title)
        .add("start", next.start)
        .add("end", next.end)
        .add("canJoin", next.canJoin)
        .take();
}

json::Value toJSON(const QuickView& quick) {
    return Object().add("focus", quick.focus).add("capture", quick.capture).add("awake", quick.awake).take();
}

json::Value toJSON(const NewItem& item) {
    return Object().add("bundleID", item.bundleID).add("label", item.label).take();
}

json::Value toJSON(const LauncherApp& app) {
    return Object().add("bundleID", app.bundleID).add("label", app.label).take();
}

json::Value toJSON(const WindowView& window) {
    return Object()
        .add("id", window.id)
        .add("title", window.title)
        .add("minimised", window.minimised)
        .add("fullScreen", window.fullScreen)
        .add("bundleID", window.bundleID)
        .add("app", window.app)
        .take();
}

json::Value toJSON(const SystemView& s) {
    return Object()
        .add("cpu", s.cpu)
        .add("memoryUsed", s.memoryUsed)
        .add("memoryTotal", s.memoryTotal)
        .add("diskUsed", s.diskUsed)
        .add("diskTotal", s.diskTotal)
        .add("down", s.down)
        .add("up", s.up)
        .add("battery", s.battery)
        .add("charging", s.charging)
        .add("uptime", s.uptime)
        .add("os", s.os)
        .take();
}

namespace {

Object snapshotObject(const Snapshot& s) {
    Object o;
    o.add("apps", array(s.apps))
        .add("pinned", array(s.pinned))
        .add("launcher", array(s.launcher))
        .add("launcherEditable", s.launcherEditable)
        .add("edge", array(s.edge))
        .addIf("media", objectIf(s.media))
        .add("volume", s.volume)
        .addIf("recent", arrayIf(s.recent))
        .addIf("meeting", objectIf(s.meeting))
        .addIf("lights", arrayIf(s.lights))
        .add("windowLists", s.windowLists)
        .add("desktops", s.desktops)
        .addIf("folders", arrayIf(s.folders))
        .add("lockButton", s.lockButton)
        .addIf("browser", objectIf(s.browser))
        .addIf("next", objectIf(s.next))
        .addIf("quick", objectIf(s.quick))
        .addIf("newItems", arrayIf(s.newItems))
        .add("system", s.system)
        .add("turnToCall", s.turnToCall);
    return o;
}

}  // namespace

json::Value toJSON(const Snapshot& s) { return snapshotObject(s).take(); }

json::Value toJSON(const ServerMessage& message) {
    using S = ServerMessage;
    return std::visit(
        [](const auto& m) -> json::Value {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, S::State>) {
                return snapshotObject(m.snapshot).add("type", "state").take();
            } else if constexpr (std::is_same_v<T, S::Installed>) {
                return Object().add("type", "installed").add("installed", array(m.apps)).take();
            } else if constexpr (std::is_same_v<T, S::Windows>) {
                return Object()
                    .add("type", "windows")
                    .add("bundleID", m.bundleID)
                    .add("windows", array(m.windows))
                    .take();
            } else if constexpr (std::is_same_v<T, S::Desktops>) {
                return Object().add("type", "desktops").add("windows", array(m.windows)).take();
            } else if constexpr (std::is_same_v<T, S::Library>) {
                return Object().add("type", "library").add("library", array(m.apps)).take();
            } else if constexpr (std::is_same_v<T, S::System>) {
                return Object().add("type", "system").add("stats", toJSON(m.stats)).take();
            } else if constexpr (std::is_same_v<T, S::Locked>) {
                return Object().add("type", "locked").take();
            } else {
                static_assert(std::is_same_v<T, S::Heartbeat>);
                return Object().add("type", "heartbeat").take();
            }
        },
        message.value);
}

std::string ServerMessage::json() const { return json::write(toJSON(*this)); }

}  // namespace panelwick
