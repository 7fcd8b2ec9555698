// Reading a configuration file: the records' keys in a fixed order over the YAML layer.
#include <system_error>

#include <utf8proc.h>

#include "core/config/Config.hpp"
#include "core/base/Text.hpp"
#include "core/config/Yaml.hpp"

namespace panelwick {

namespace {

using yaml::Mapping;
using yaml::Value;

// Callers pass the field's current value as the fallback, so the defaults stay in the Config
// records alone.
bool readBool(const Mapping& m, std::string_view key, bool fallback) {
    return m.optionalBool(key).value_or(fallback);
}

// The element type follows from what `read` returns, so one loop serves texts, buttons, profiles
// and folders. An absent key gives an empty list, and items keep their order in the file.
template <typename Read>
auto readList(const Mapping& m, std::string_view key, Read read) {
    std::vector<decltype(read(std::declval<Value>()))> out;
    if (auto v = m.optional(key))
        for (Value item : v->sequence()) out.push_back(read(item));
    return out;
}

std::vector<std::string> readTexts(const Mapping& m, std::string_view key) {
    return readList(m, key, [](const Value& v) { return v.text(); });
}

// Numbers are taken as written; parse runs validate on the finished record afterwards.
Config::Server readServer(const Mapping& m) {
    Config::Server s;
    s.port = m.optionalInt("port").value_or(s.port);
    s.localPort = m.optionalInt("local_port").value_or(s.localPort);
    return s;
}

Config::Switcher readSwitcher(const Mapping& m) {
    Config::Switcher s;  // a present block: its switches default to on
    s.hide = readTexts(m, "hide");
    s.badges = readTexts(m, "badges");
    s.windows = readBool(m, "windows", s.windows);
    s.desktops = readBool(m, "desktops", s.desktops);
    return s;
}

// Each path returns or ends in fail, so this function depends on fail never returning.
Action readAction(const Mapping& m) {
    // The node is kept beside its text so that an unknown type can be reported against it at the
    // end.
    Value typeValue = m.required("type");
    std::string type = typeValue.text();
    if (type == "app") return Action::app(m.requiredText("bundle"));
    if (type == "media") {
        Value command = m.required("command");
        std::string word = command.text();
        if (auto c = MediaCommands::fromRaw(word)) return Action::media(*c);
        command.fail("Unknown media command '" + word + "'. Use play_pause, next or previous.");
    }
    if (type == "meeting") {
        Value command = m.required("command");
        std::string word = command.text();
        if (auto c = MeetingCommands::fromRaw(word)) return Action::meeting(*c);
        command.fail("Unknown meeting command '" + word + "'.");
    }
    typeValue.fail("Unknown action type '" + type + "'.");
}

Config::Button readButton(const Value& v) {
    Mapping m = v.mapping();
    Config::Button b;
    // The reading order decides which fault is reported: a button lacking both id and action is
    // reported for its id.
    b.id = m.requiredText("id");
    b.label = m.requiredText("label");
    b.icon = m.optionalText("icon");
    b.action = readAction(m.required("action").mapping());
    return b;
}

Config::Media readMedia(const Mapping& m) {
    Config::Media media;
    // The one key here without a default: a media block has to name its player.
    media.player = m.requiredText("player");
    media.pauseForCalls = readBool(m, "pause_for_calls", media.pauseForCalls);
    media.anyPlayer = readBool(m, "any_player", media.anyPlayer);
    return media;
}

EdgeProfile readProfile(const Value& v) {
    Mapping m = v.mapping();
    EdgeProfile p;
    p.folder = m.requiredText("folder");
    p.name = m.requiredText("name");
    p.colour = m.optionalText("colour");
    if (p.colour && p.colour->empty()) p.colour.reset();  // an empty colour is none, quoted or not
    return p;
}

// Config::edge is not optional, so a block without profiles gives the same result as no block at
// all.
Config::Edge readEdge(const Mapping& m) { return {.profiles = readList(m, "profiles", readProfile)}; }

// The presence of the block is what turns the section on: an empty mapping yields source
// "onedrive", count 30 and days 30, while without the block Config::recent stays absent.
Config::Recent readRecent(const Mapping& m) {
    Config::Recent r;
    r.source = m.optionalText("source").value_or(r.source);
    r.count = m.optionalInt("count").value_or(r.count);
    r.days = m.optionalInt("days").value_or(r.days);
    return r;
}

Config::Meeting readMeeting(const Mapping& m) {
    Config::Meeting meeting;
    meeting.app = m.optionalText("app").value_or(meeting.app);
    meeting.turnToCall = readBool(m, "turn_to_call", meeting.turnToCall);
    return meeting;
}

Config::Lights readLights(const Mapping& m) {
    Config::Lights l;
    l.make = m.optionalText("make").value_or(l.make);
    l.withMeetings = readBool(m, "with_meetings", l.withMeetings);
    l.offWithLock = readBool(m, "off_with_lock", l.offWithLock);
    return l;
}

// Reached only when `focus` is not a truth value. A mapping without a shortcut gives "Toggle
// Focus", the same as `focus: true`.
Config::Focus readFocus(const Mapping& m) {
    Config::Focus f;
    f.shortcut = m.optionalText("shortcut").value_or(f.shortcut);
    return f;
}

// Full lower-casing as far as it can meet the short names: simple case mapping, except
// that capital I with dot keeps its dot (it must not turn into a plain "i").
std::string lowerCased(std::string_view s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t cp = 0;
        auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()) + i,
                                     static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        if (used <= 0) return std::string(s);  // not text: matches no short name anyway
        i += static_cast<std::size_t>(used);
        // The simple mapping of U+0130 is a plain "i", which would let "APPLİCATIONS" match
        // "applications". Writing "i" followed by the combining dot above (CC 87) keeps them
        // apart.
        if (cp == 0x130) {
            out += "i\xCC\x87";
            continue;
        }
        // Four bytes is the longest UTF-8 form of a code point. No terminator is written, so the
        // append uses the returned length.
        utf8proc_uint8_t buffer[4];
        auto n = utf8proc_encode_char(utf8proc_tolower(cp), buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

Config::Apps::Folder readFolder(const Value& v) {
    // An entry is either a single word, looked up among the short names, or a mapping with its own
    // label and path.
    if (!v.isScalar()) {
        Mapping m = v.mapping();
        Config::Apps::Folder f;
        f.label = m.requiredText("label");
        f.path = m.requiredText("path");
        return f;
    }
    std::string written = v.text();
    // The lower-cased copy is for matching only; the error message quotes the word as the user
    // wrote it.
    std::string lower = lowerCased(written);
    for (const auto& known : Config::Apps::Folder::known()) {
        if (known.shortName != lower) continue;
        // "OneDrive" has a capital inside, which raising the first letter alone would not give.
        std::string label = lower == "onedrive" ? "OneDrive" : lower;
        // Clearing bit 0x20 turns "d" (0x64) into "D" (0x44), so "desktop" becomes "Desktop". The
        // word has just matched a table entry, so it has a first letter.
        label[0] = static_cast<char>(label[0] & ~0x20);  // short names are lower-case ASCII
        return {.label = label, .path = std::string(known.path)};
    }
    v.fail("Unknown folder '" + written +
           "'. Use desktop, documents, downloads, home, applications or onedrive, or give a "
           "label and a path.");
}

// A mapping without `folders` gives an empty list, not the standard folders; those come from
// leaving `apps` out or setting it to true.
Config::Apps readApps(const Mapping& m) { return {.folders = readList(m, "folders", readFolder)}; }

// "apps" and "focus": a truth value switches the standard value on or off, anything else
// is the record itself; a value that is neither fails as a record of the wrong kind.
template <typename Record, typename Read>
std::optional<Record> readByPresence(const Mapping& m, std::string_view key, const Record& standard,
                                     Read read) {
    // Four outcomes: absent or true gives the standard value, false gives none, and a mapping is
    // read as the record. The truth value is tried first because mapping() is meant for the record
    // form alone.
    auto v = m.present(key);
    if (!v) return standard;
    if (auto on = v->booleanIfAny()) return *on ? std::optional(standard) : std::nullopt;
    return read(v->mapping());
}

// Keys in this order, so that of several faults the first one met here is reported.
Config readConfig(const Value& root) {
    Mapping m = root.mapping();
    // Starts from the defaults of an empty file, and a section's reader runs only if its key is
    // found. So media, recent, meeting and lights stay absent unless written.
    Config c;
    if (auto v = m.optional("server")) c.server = readServer(v->mapping());
    if (auto v = m.optional("switcher")) c.switcher = readSwitcher(v->mapping());
    c.pinned = readList(m, "pinned", readButton);
    c.launcher = readTexts(m, "launcher");

    c.launcherEditable = readBool(m, "launcher_editable", c.launcherEditable);
    c.lockButton = readBool(m, "lock_button", c.lockButton);
    c.updates = readBool(m, "updates", c.updates);
    c.system = readBool(m, "system", c.system);
    c.settingsEditable = readBool(m, "settings_editable", c.settingsEditable);

    if (auto v = m.optional("media")) c.media = readMedia(v->mapping());
    if (auto v = m.optional("edge")) c.edge = readEdge(v->mapping());
    c.volume = readBool(m, "volume", c.volume);
    if (auto v = m.optional("recent")) c.recent = readRecent(v->mapping());
    if (auto v = m.optional("meeting")) c.meeting = readMeeting(v->mapping());

    // Unlike the optional sections around it, this one is on when the key is missing, so it has to
    // be set to false to be removed.
    c.apps = readByPresence(m, "apps", Config::Apps::standard(), readApps);

    if (auto v = m.optional("lights")) c.lights = readLights(v->mapping());
    c.browser = m.optionalText("browser").value_or(c.browser);

    c.nextMeeting = readBool(m, "next_meeting", c.nextMeeting);
    c.captureButtons = readBool(m, "capture_buttons", c.captureButtons);
    c.keepAwake = readBool(m, "keep_awake", c.keepAwake);
    c.newItems = readBool(m, "new_items", c.newItems);

    // Read last, so a faulty `new_items` is reported ahead of a faulty `focus`.
    c.focus = readByPresence(m, "focus", Config::Focus{}, readFocus);
    return c;
}

}  // namespace

namespace ConfigLoader {

// Turns text into a checked Config in two stages, decoding and then validation, and reports a
// failure of either as ConfigError.
Config parse(std::string_view text) {
    Config config;
    try {
        yaml::Document document = yaml::parse(text);
        config = readConfig(Value::root(document));
    } catch (const yaml::DecodingError& e) {
        // This handler stands before the general one so that decoding faults keep the sentence
        // built by describe, without the prefix used below.
        throw ConfigError::invalid(yaml::describe(e));
    } catch (const std::exception& e) {
        throw ConfigError::invalid(std::string("The YAML could not be read: ") + e.what());
    }
    // Kept outside the try block: ConfigError is itself a std::exception, so a failed rule raised
    // inside would be caught above and reworded as unreadable YAML.
    validate(config);
    return config;
}

}  // namespace ConfigLoader

}  // namespace panelwick
