// The rules a decoded configuration must pass, in the order users see them reported.
#include <string>
#include <unordered_set>

#include <utf8proc.h>

#include "core/config/Config.hpp"
#include "core/quick/Extras.hpp"
#include "core/base/Text.hpp"

namespace panelwick {

namespace {

// Compares ranges directly, so the answer does not depend on the locale, and a byte of a
// multi-byte character simply fails.
bool isASCIIAlnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool hasNUL(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// Throwing ends the whole validation at the first broken rule, so the checks after a call may rely
// on that rule being kept.
[[noreturn]] void fail(const std::string& message) { throw ConfigError::invalid(message); }

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Ports below 1024 normally need extra privileges on Linux. The 64-bit parameter lets a number
// such as 70000 arrive unwrapped and be refused.
bool isValidPort(std::int64_t port) { return port >= 1024 && port <= 65535; }

// "~", "onedrive", "~/..." or "/...", with no ".." piece between slashes.
bool isValidFolderPath(std::string_view path) {
    // A NUL would cut the path short when it reaches the file system.
    if (hasNUL(path)) return false;
    // Only the bare "~" or "~/" passes, so "~name/files" is refused, as is a relative path such as
    // "Documents".
    if (path != "onedrive" && path != "~" && !path.starts_with("~/") && !path.starts_with("/"))
        return false;
    // Compares whole pieces between slashes: "~/a/../b" is refused at its third piece, while
    // "/a..b" passes because ".." is only part of a name. The last piece ends at the text's end,
    // which puts `start` past the size and stops the loop.
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

bool isHexDigit(utf8proc_int32_t cp) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'f') || (cp >= 'A' && cp <= 'F') ||
           (cp >= 0xFF10 && cp <= 0xFF19) ||  // full-width digits
           (cp >= 0xFF21 && cp <= 0xFF26) ||  // full-width A-F
           (cp >= 0xFF41 && cp <= 0xFF46);    // full-width a-f
}

// "#" and exactly six hexadecimal digits (full-width forms count as digits).
bool isValidColour(std::string_view colour) {
    if (!colour.starts_with('#')) return false;
    std::size_t i = 1;
    int digits = 0;
    while (i < colour.size()) {
        utf8proc_int32_t cp = 0;
        // Returns the bytes read for one code point, or a negative value for invalid UTF-8, which
        // must be caught before the cast below makes it a huge step.
        auto used = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(colour.data()) + i,
                                     static_cast<utf8proc_ssize_t>(colour.size() - i), &cp);
        if (used <= 0 || !isHexDigit(cp)) return false;
        i += static_cast<std::size_t>(used);
        ++digits;
    }
    // Digits are counted rather than bytes, since a full-width digit takes three bytes in UTF-8.
    // "#fff" gives 3 and a lone "#" gives 0, so both are refused.
    return digits == 6;
}

// Each key brings its own leading comma, so the result can follow the word "none" directly in the
// message built by `validate`.
std::string browserKeys() {
    std::string keys;
    for (std::string_view key : Browser::keys()) keys += ", " + std::string(key);
    return keys;
}

void validateFolders(const Config::Apps& apps) {
    if (apps.folders.size() > 12) fail("apps.folders: at most 12 folders.");
    for (const auto& folder : apps.folders) {
        // The trimmed copy serves the length check and the message only; the configuration keeps
        // the label as written. A label of nothing but spaces becomes empty here and is refused.
        std::string label = text::trimSpacesAndTabs(folder.label);
        if (label.empty() || text::characterCount(label) > 30)
            fail("apps.folders: a label must be 1 to 30 characters.");
        if (!isValidFolderPath(folder.path))
            fail("apps.folders " + quoted(label) +
                 ": the path must start with ~/ or / and have no '..' in it.");
    }
}

// The folder is checked first, so the later messages about a profile can name it by a well-formed
// folder.
void validateProfiles(const std::vector<EdgeProfile>& profiles) {
    std::unordered_set<std::string> seen;
    for (const auto& p : profiles) {
        if (!EdgeProfiles::isValidFolder(p.folder))
            fail("edge.profiles: " + quoted(p.folder) +
                 " is not a profile folder name such as Default or Profile 3.");
        // `insert` reports false when the folder is already in the set. Names are compared byte
        // for byte, so "Default" and "default" count as two folders.
        if (!seen.insert(p.folder).second)
            fail("edge.profiles: folder " + quoted(p.folder) + " is listed more than once.");
        if (p.name.empty() || p.name.find('\n') != std::string::npos ||
            text::characterCount(p.name) > 64)
            fail("edge.profiles: " + quoted(p.folder) + " needs a name of up to 64 characters.");
        // The colour may be left out, but one that is present must be complete: an empty string
        // fails for want of its "#".
        if (p.colour && !isValidColour(*p.colour))
            fail("edge.profiles: colour " + quoted(*p.colour) + " must look like \"#2f6fed\".");
    }
}

// Takes the whole configuration, not just the buttons, because a media or meeting button is valid
// only when its section is present.
void validateButtons(const Config& config) {
    std::unordered_set<std::string> seen;
    for (const auto& button : config.pinned) {
        const std::string& id = button.id;
        if (!ConfigLoader::isValidID(id))
            fail("Button id " + quoted(id) + " may only use letters, digits, '.', '-' and '_'.");
        // The dot is part of the reserved prefix: "launch.mail" is refused, while "launcher" stays
        // free for use.
        if (id.starts_with("launch."))
            fail("Button id " + quoted(id) + ": ids starting 'launch.' are kept for the launcher.");
        if (id.starts_with("media."))
            fail("Button id " + quoted(id) +
                 ": ids starting 'media.' are kept for the music controls.");
        if (id.starts_with("meeting."))
            fail("Button id " + quoted(id) +
                 ": ids starting 'meeting.' are kept for the meeting controls.");
        if (!seen.insert(id).second) fail("Button id " + quoted(id) + " is used more than once.");
        // An app button carries its own target, whose form is checked here. The other two kinds
        // rely on a section whose app or player name `validate` has already checked.
        if (const auto* app = std::get_if<Action::App>(&button.action.value)) {
            if (!ConfigLoader::isValidBundleID(app->bundleID))
                fail("Button " + quoted(id) + ": " + quoted(app->bundleID) + " is not a bundle ID.");
        } else if (std::holds_alternative<Action::Media>(button.action.value)) {
            if (!config.media)
                fail("Button " + quoted(id) + " is a media button, but no media player is set.");
        } else if (std::holds_alternative<Action::Meeting>(button.action.value)) {
            if (!config.meeting)
                fail("Button " + quoted(id) + " is a meeting button, but no meeting app is set.");
        }
    }
}

}  // namespace

namespace ConfigLoader {

bool isValidID(std::string_view id) {
    // Every allowed character is one ASCII byte, so bytes count characters here.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!isASCIIAlnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

bool isValidBundleID(std::string_view id) {
    // A desktop-file id (the file name without ".desktop"), with or without a dot: only
    // letters, digits, '-', '_' and '.', no empty segment (so no ".", ".." or path part),
    // and no leading '-', which a launcher's argument vector would read as an option.
    return isValidID(id) && !id.starts_with('.') && !id.ends_with('.') && !id.starts_with('-') &&
           id.find("..") == std::string_view::npos;
}

bool isValidAppName(std::string_view name) {
    if (name.empty() || name.starts_with('.')) return false;
    // The explicit length of 4 keeps the NUL in the set; built from the bare literal, the view
    // would end before it and names holding a NUL would pass.
    if (name.find_first_of(std::string_view("/:\n\0", 4)) != std::string_view::npos) return false;
    // Names reach file lookups and argument vectors; bytes that are no text would be
    // shown repaired but passed on raw.
    if (!text::isValidUTF8(name)) return false;
    // Counts grapheme clusters, so an accented name may take more than 64 bytes. The validity
    // check has to come first, because counting repairs bad bytes instead of reporting them.
    return text::characterCount(name) <= 64;
}

// Returns normally only when every rule here holds, and changes nothing. The order of the checks
// decides which message appears when a file has several mistakes, so moving one changes what users
// see.
void validate(const Config& config) {
    if (!isValidPort(config.server.port) || !isValidPort(config.server.localPort))
        fail("server.port and server.local_port must be between 1024 and 65535.");
    if (config.server.port == config.server.localPort)
        fail("server.port and server.local_port must be different.");
    // An absent optional section is skipped, here and below. The comparison is exact: "Spotify"
    // with a capital is refused.
    if (config.media && config.media->player != "spotify")
        fail("media.player: " + quoted(config.media->player) + " is not known. Use spotify.");
    if (config.meeting && config.meeting->app != "teams")
        fail("meeting.app: " + quoted(config.meeting->app) + " is not known. Use teams.");
    if (config.apps) validateFolders(*config.apps);
    if (!Browser::isValidSetting(config.browser))
        fail("browser: " + quoted(config.browser) + " is not known. Use auto, none" +
             browserKeys() + ".");
    if (config.focus && !ShortcutNames::isValid(config.focus->shortcut))
        fail("focus.shortcut must be a Shortcut's name: 1 to 60 characters, not starting with '-'.");
    if (config.lights && config.lights->make != "elgato")
        fail("lights.make: " + quoted(config.lights->make) + " is not known. Use elgato.");
    if (config.recent) {
        if (config.recent->source != "onedrive")
            fail("recent.source: " + quoted(config.recent->source) +
                 " is not known. Use onedrive.");
        // Both ends are allowed: 1 and 100 pass, 0 and 101 do not.
        if (config.recent->count < 1 || config.recent->count > 100)
            fail("recent.count must be between 1 and 100.");
        if (config.recent->days < 1 || config.recent->days > 365)
            fail("recent.days must be between 1 and 365.");
    }
    validateProfiles(config.edge.profiles);
    // One check serves both kinds of entry, since any text that `isValidBundleID` accepts also
    // meets the rules for an app name.
    for (const auto& entry : config.launcher)
        if (!isValidAppName(entry))
            fail("launcher: " + quoted(entry) + " is not an app name or bundle ID.");
    validateButtons(config);
}

}  // namespace ConfigLoader

}  // namespace panelwick
