/*
 * Covers both directions of the meeting app's control interface: it builds the connection address
 * and the command messages, and sorts incoming text into a meeting state, a new token or neither.
 * It also recognises the app by desktop id or window class, and maps commands to button ids and
 * shortcut letters. Button labels are read as a second source for the muted, hand and camera
 * states. No function keeps state between calls, and parse and address share one token test, so a
 * token that parse hands out is one that address will write.
 */
#include "core/meeting/TeamsMeeting.hpp"

#include <algorithm>

#include <utf8proc.h>

#include "core/base/Json.hpp"
#include "core/base/RawValues.hpp"
#include "core/base/Text.hpp"

namespace panelwick::MeetingCommands {

namespace {
// Declaration order: the dispatcher makes its meeting action ids in this order.
constexpr RawRow<MeetingCommand> rows[]{
    {MeetingCommand::mute, "mute"},
    {MeetingCommand::camera, "camera"},
    {MeetingCommand::hand, "hand"},
    {MeetingCommand::blur, "blur"},
    {MeetingCommand::leave, "leave"},
    {MeetingCommand::reactLike, "react_like"},
    {MeetingCommand::reactLove, "react_love"},
    {MeetingCommand::reactApplause, "react_applause"},
    {MeetingCommand::reactLaugh, "react_laugh"},
    {MeetingCommand::reactWow, "react_wow"},
};
constexpr RawValues table(rows);
}  // namespace

std::span<const MeetingCommand> allCases() { return table.allCases(); }
std::string_view rawValue(MeetingCommand command) { return table.rawValue(command); }
std::optional<MeetingCommand> fromRaw(std::string_view word) { return table.fromRaw(word); }

}  // namespace panelwick::MeetingCommands

namespace panelwick::MeetingCommands {

// These words go into the "type" parameter that request writes. They differ from the button names
// in buttonIdentifier, where love is "heart" and wow is "surprised".
std::optional<std::string_view> reaction(MeetingCommand command) {
    switch (command) {
        case MeetingCommand::reactLike: return "like";
        case MeetingCommand::reactLove: return "love";
        case MeetingCommand::reactApplause: return "applause";
        case MeetingCommand::reactLaugh: return "laugh";
        case MeetingCommand::reactWow: return "wow";
        default: return std::nullopt;
    }
}

}  // namespace panelwick::MeetingCommands

namespace panelwick::TeamsAPI {

namespace {

// Microsoft's own Linux builds (the package and the Flatpak).
constexpr std::string_view appIDs[] = {"teams", "teams-insiders", "com.microsoft.Teams"};
// The web app installed from a Chromium-family browser: "<browser>-<app id>-<profile>".
constexpr std::string_view webAppID = "cifhbcnohmdccbgoicgdjpfamggdegmo";
constexpr std::string_view webAppBrowsers[] = {"chrome", "msedge", "chromium", "brave", "vivaldi"};

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// Compares case exactly, unlike isMeetingWindow. An installed web app matches as browser, "-", app
// id, and then either the end or another "-" with a profile after it.
bool isMeetingApp(std::string_view id) {
    if (std::find(std::begin(appIDs), std::end(appIDs), id) != std::end(appIDs)) return true;
    for (std::string_view browser : webAppBrowsers) {
        // The size is compared before the character after the browser name is read, so an id that
        // is just "chrome" is skipped without reading past its end.
        if (!id.starts_with(browser) || id.size() <= browser.size() || id[browser.size()] != '-') continue;
        std::string_view rest = id.substr(browser.size() + 1);
        // The end or "-" must follow the app id, otherwise a longer id that merely begins with the
        // same letters would match.
        if (rest.starts_with(webAppID) && (rest.size() == webAppID.size() || rest[webAppID.size()] == '-'))
            return true;
    }
    return false;
}

bool isMeetingWindow(std::string_view windowClass, std::string_view windowInstance) {
    for (std::string_view name : {windowClass, windowInstance}) {
        const std::string lower = text::toLowerASCII(name);
        // The listed ids are lower-cased too, because one of them contains a capital and could
        // never equal the lowered name otherwise.
        for (std::string_view id : appIDs)
            if (lower == text::toLowerASCII(id)) return true;
        // The exact length together with the two end tests means that the name is "crx_" plus the
        // app id and nothing more.
        if (lower.size() == 4 + webAppID.size() && lower.starts_with("crx_") && lower.ends_with(webAppID)) return true;
    }
    return false;
}

// The allowed characters need no escaping in a query string, which lets address append a token as
// it is.
bool isValidToken(std::string_view token) {
    if (token.empty() || token.size() > maxToken) return false;
    return std::all_of(token.begin(), token.end(),
                       [](char c) { return isASCIILetter(c) || (c >= '0' && c <= '9') || c == '-'; });
}

std::string address(const std::optional<std::string>& token, std::uint16_t port) {
    std::string out = "ws://127.0.0.1:" + std::to_string(port) + "?token=";
    // A missing or invalid token leaves "token=" empty, so the address is still well formed and
    // can be used to connect without one.
    if (token && isValidToken(*token)) out += *token;
    out += "&protocol-version=2.0.0&manufacturer=QVX&device=Panelwick&app=QVX-Panelwick&app-version=1.0";
    return out;
}

// The message is joined by hand without JSON escaping, which holds only because each inserted word
// is a fixed literal and the id is a number. A new command needs its own case here, or it is sent
// as a reaction.
std::string request(MeetingCommand command, std::int64_t id) {
    std::string_view action;
    switch (command) {
        case MeetingCommand::mute: action = "toggle-mute"; break;
        case MeetingCommand::camera: action = "toggle-video"; break;
        case MeetingCommand::hand: action = "toggle-hand"; break;
        case MeetingCommand::blur: action = "toggle-background-blur"; break;
        case MeetingCommand::leave: action = "leave-call"; break;
        default: action = "send-reaction"; break;
    }
    std::string parameters = "{}";
    // Only reactions carry a parameter: reactLike gives a "type" of "like", while mute keeps the
    // empty object.
    if (auto word = MeetingCommands::reaction(command)) parameters = "{\"type\":\"" + std::string(*word) + "\"}";
    return "{\"action\":\"" + std::string(action) + "\",\"parameters\":" + parameters +
           ",\"requestId\":" + std::to_string(id) + "}";
}

namespace {

// A member that is absent or null reads as none; one of another type fails the message.
struct Malformed {};

// The pointer refers into the parsed document, so it is valid only while that document lives.
const json::Value* member(const json::Value& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Throws on a wrong type instead of returning none, so that parse can tell a malformed message
// from one that leaves the member out.
const json::Value* objectMember(const json::Value& object, const char* key) {
    const json::Value* value = member(object, key);
    if (value && !value->is_object()) throw Malformed{};
    return value;
}

// Accepts a null object, so callers can pass on a missing parent and get false for each of its
// flags.
bool flag(const json::Value* object, const char* key) {
    if (!object) return false;
    const json::Value* value = member(*object, key);
    if (!value) return false;
    if (!value->is_boolean()) throw Malformed{};
    return value->get<bool>();
}

}  // namespace

// Every outcome is a value: too long, not JSON, not an object and wrongly typed all end as Other,
// and Malformed does not leave this function.
Incoming parse(std::string_view text) {
    // The length is checked before parsing, so an oversized message costs no parsing work.
    if (text.size() > maxMessage) return Other{};
    const auto document = json::parse(text);
    if (!document || !document->is_object()) return Other{};
    try {
        const json::Value* update = objectMember(*document, "meetingUpdate");
        const json::Value* state = update ? objectMember(*update, "meetingState") : nullptr;
        const json::Value* permissions = update ? objectMember(*update, "meetingPermissions") : nullptr;
        // Every field is typed before any is used: one of the wrong type fails the whole message.
        MeetingView view{
            .live = true,
            .inMeeting = flag(state, "isInMeeting"),
            .muted = flag(state, "isMuted"),
            .camera = flag(state, "isVideoOn"),
            .hand = flag(state, "isHandRaised"),
            .blurred = flag(state, "isBackgroundBlurred"),
            .recording = flag(state, "isRecordingOn"),
            .reactions = flag(permissions, "canReact"),
            .known = false,
        };
        // A token takes precedence over a state in the same message, and the view is then dropped.
        // Since the view was built first, a wrongly typed flag also rejects the token.
        if (const json::Value* token = member(*document, "tokenRefresh")) {
            if (!token->is_string()) return Other{};
            const std::string value = token->get<std::string>();
            return isValidToken(value) ? Incoming(TokenRefresh{value}) : Incoming(Other{});
        }
        // An update with permissions but no meeting state stops here; otherwise it would be
        // published as a view with every state flag false.
        if (!state) return Other{};
        return StateUpdate{view};
    } catch (const Malformed&) {
        return Other{};
    }
}

std::optional<std::string_view> buttonIdentifier(MeetingCommand command) {
    switch (command) {
        case MeetingCommand::reactLike: return "like-button";
        case MeetingCommand::reactLove: return "heart-button";
        case MeetingCommand::reactApplause: return "applause-button";
        case MeetingCommand::reactLaugh: return "laugh-button";
        case MeetingCommand::reactWow: return "surprised-button";
        default: return std::nullopt;
    }
}

std::optional<std::string_view> shortcutKey(MeetingCommand command) {
    switch (command) {
        case MeetingCommand::mute: return "m";
        case MeetingCommand::camera: return "o";
        case MeetingCommand::hand: return "k";
        case MeetingCommand::blur: return "p";
        case MeetingCommand::leave: return "h";
        default: return std::nullopt;
    }
}

namespace {

// One character of a label: its lower-case form, and whether the character as written was a
// letter, which cameraOn uses to find word ends.
struct Scalar {
    std::int32_t lower;
    bool letter;
};

// The label's characters lower-cased (Unicode rules), invalid bytes repaired first.
std::vector<Scalar> scalars(std::string_view label) {
    // utf8proc_iterate reports an error on invalid bytes, and the loop below would then stop and
    // lose the rest of the label.
    const std::string valid = text::repairUTF8(label);
    std::vector<Scalar> out;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(valid.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(valid.size());
    while (left > 0) {
        utf8proc_int32_t scalar = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(p, left, &scalar);
        if (used <= 0) break;
        const auto category = utf8proc_category(scalar);
        out.push_back({utf8proc_tolower(scalar), category == UTF8PROC_CATEGORY_LU || category == UTF8PROC_CATEGORY_LL ||
                                                     category == UTF8PROC_CATEGORY_LT || category == UTF8PROC_CATEGORY_LM ||
                                                     category == UTF8PROC_CATEGORY_LO});
        p += used;
        left -= used;
    }
    return out;
}

std::string lowered(std::string_view label) {
    std::string out;
    for (const Scalar& s : scalars(label)) {
        // Four bytes are enough for any one character in UTF-8.
        utf8proc_uint8_t bytes[4];
        const auto n = utf8proc_encode_char(s.lower, bytes);
        out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

// The label names what a press would do, so the state is its opposite: "Unmute" means muted now.
std::optional<bool> muted(std::string_view label) {
    const std::string lower = lowered(label);
    // Must be tested first, because "unmute" contains "mute" and would otherwise read as not
    // muted.
    if (lower.find("unmute") != std::string::npos) return true;
    if (lower.find("mute") != std::string::npos) return false;
    return std::nullopt;
}

// As with muted, the offered action is turned round: "Lower your hand" means that the hand is up.
std::optional<bool> handUp(std::string_view label) {
    const std::string lower = lowered(label);
    if (lower.find("lower") != std::string::npos) return true;
    if (lower.find("raise") != std::string::npos) return false;
    return std::nullopt;
}

// Compares whole words, not substrings, because "on" also occurs inside words such as "button".
// The result is again the opposite of the action: "Turn camera off" has the word "off", so the
// camera is on.
std::optional<bool> cameraOn(std::string_view label) {
    bool off = false, on = false;
    std::u32string word;
    // Also runs on an empty word, as between two spaces, which matches nothing.
    const auto endWord = [&] {
        off = off || word == U"off" || word == U"stop";
        on = on || word == U"on" || word == U"start";
        word.clear();
    };
    for (const Scalar& s : scalars(label)) {
        if (s.letter) word.push_back(static_cast<char32_t>(s.lower));
        else endWord();
    }
    // The last word has no separator after it, so without this call the "off" in "Turn camera off"
    // would be missed.
    endWord();
    // Off and stop win when a label contains words of both kinds.
    if (off) return true;
    if (on) return false;
    return std::nullopt;
}

}  // namespace panelwick::TeamsAPI
