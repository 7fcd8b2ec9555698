// Replays a corpus through the parser a fuzz target feeds and counts the inputs it
// accepts, to show whether fuzzing reaches the logic behind it:
//   panelwick_fuzz_gates [--passing] <target>[:first] <file or folder>...
// With --passing it lists the inputs that pass instead (to keep those when a corpus is
// trimmed).
// "<target>:first", where there is one, counts an earlier gate of the same parser (the
// shape before the field checks).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/pairing/NetworkWatcher.hpp"
#include "agent/pairing/TLSIdentity.hpp"
#include "core/apps/Badge.hpp"
#include "core/apps/DesktopEntry.hpp"
#include "core/apps/windows/GnomeWindows.hpp"
#include "core/apps/IconTheme.hpp"
#include "core/apps/windows/KWinScript.hpp"
#include "core/apps/windows/SwayIpc.hpp"
#include "core/apps/LauncherFile.hpp"
#include "core/apps/ProcessStat.hpp"
#include "core/base/Json.hpp"
#include "core/base/Text.hpp"
#include "core/base/Url.hpp"
#include "core/browser/EdgeProfiles.hpp"
#include "core/calendar/MeetingLinks.hpp"
#include "core/config/Config.hpp"
#include "core/config/MacSettings.hpp"
#include "core/http/HTTP.hpp"
#include "core/http/Router.hpp"
#include "core/http/WebSocket.hpp"
#include "core/lights/Lights.hpp"
#include "core/media/Artwork.hpp"
#include "core/media/NowPlaying.hpp"
#include "core/media/Volume.hpp"
#include "core/meeting/TeamsMeeting.hpp"
#include "core/menu/TerminalText.hpp"
#include "core/pairing/NetworkPolicy.hpp"
#include "../ReadingInput.hpp"
#include "core/pairing/Pairing.hpp"
#include "core/pairing/PairingLink.hpp"
#include "core/pairing/ProcNet.hpp"
#include "core/protocol/Protocol.hpp"
#include "core/system/SystemFiles.hpp"
#include "core/updates/Updates.hpp"
#include "platform/common/ArtworkJpeg.hpp"
#include "platform/common/Png.hpp"
#include "platform/linux/recent/DocumentWalk.hpp"

using namespace panelwick;

namespace {

using Gate = std::function<bool(std::string_view)>;

// The stream bytes of a target that cuts its input (CutInput.hpp): what follows the cuts.
std::optional<std::string_view> afterCuts(std::string_view t) {
    // Empty input has no control byte to read, so it gives nothing and the gates that call this
    // count it as not passing.
    if (t.empty()) return std::nullopt;
    // The first byte gives 0 to 7 cut bytes, held to the number of bytes that follow it. With 13
    // as the first of 4 bytes, 13 % 8 is 5 but only 3 bytes follow, so the stream starts at offset
    // 4 and is empty. Without the unsigned cast, a byte above 127 could give a negative remainder,
    // which turns into a huge count and would drop the whole stream.
    const std::size_t cuts = std::min<std::size_t>(static_cast<unsigned char>(t[0]) % 8, t.size() - 1);
    return t.substr(1 + cuts);
}

// ConfigLoader reports bad text by throwing, so the throw becomes a false here. Only ConfigError
// is caught: another exception would leave the gate and end the program, since main has no
// handler.
bool configParses(std::string_view text) {
    try {
        (void)ConfigLoader::parse(text);
        return true;
    } catch (const ConfigError&) {
        return false;
    }
}

// Each gate reads its input as the target does (a leading control byte included).
const std::map<std::string, std::pair<std::string, Gate>, std::less<>>& gates() {
    // Built on the first call and kept, so the iterators main gets from separate gates() calls
    // belong to one map. std::less<> lets main look a name up by string_view. A ":first" name is a
    // key of its own, nothing splits it at the colon. The text beside each gate ends main's
    // sentence "N of M inputs are ...", so it must read well there.
    static const std::map<std::string, std::pair<std::string, Gate>, std::less<>> table{
        {"client_message", {"a client message", [](std::string_view t) { return ClientMessage::parse(t).has_value(); }}},
        {"client_message:first", {"an object with a text \"type\"", [](std::string_view t) {
             auto value = json::parse(t);
             return t.size() <= ClientMessage::maxBytes && value && value->is_object() && json::string(*value, "type");
         }}},
        {"http_request:first", {"a request head", [](std::string_view t) {
             // remove_prefix on an empty view is undefined, so this test has to come first.
             if (t.empty()) return false;
             // The http_request target takes this byte as its read size, so it is not part of the
             // head.
             t.remove_prefix(1);
             std::size_t scanned = 0;
             auto end = HTTPRequest::findHeadEnd(t, scanned);
             // When no end of head is found, everything after the control byte is parsed as the
             // head.
             return HTTPRequest::parse(t.substr(0, end.value_or(t.size()))).has_value();
         }}},
        {"http_request", {"a request head with an accepted Host", [](std::string_view t) {
             if (t.empty()) return false;
             t.remove_prefix(1);
             std::size_t scanned = 0;
             auto end = HTTPRequest::findHeadEnd(t, scanned);
             auto request = HTTPRequest::parse(t.substr(0, end.value_or(t.size())));
             if (!request) return false;
             auto host = request->header("host");
             if (!host) return false;
             // Host names do not depend on case, but the lookup in allowedHosts compares exact
             // text.
             const std::string lower = text::toLowerASCII(*host);
             // Passing either router is enough. The names and ports must stay the ones the
             // http_request target builds its routers with, or the share counts hosts that the
             // target sees refused.
             return Router::loopback(8442).allowedHosts().contains(lower) ||
                    Router::devices("mymac.local", 443).allowedHosts().contains(lower);
         }}},
        {"device_file:first", {"a JSON array", [](std::string_view t) {
             auto value = json::parse(t);
             return value && value->is_array();
         }}},
        {"device_file", {"devices.json with a device", [](std::string_view t) {
             auto devices = DeviceFile::decode(t);
             // A file that decodes to no devices does not count: none of the code that handles a
             // device would run on it.
             return devices && !devices->empty();
         }}},
        {"access_files:first", {"a JSON object or array", [](std::string_view t) {
             auto value = json::parse(t);
             return value && (value->is_object() || value->is_array());
         }}},
        {"access_files", {"a certificate record or a trusted network", [](std::string_view t) {
             auto networks = TrustedNetworks::decode(t);
             // One corpus feeds both readers, so acceptance by either counts. The networks are
             // tested for presence before their contents are looked at.
             return TLSIdentity::Record::parse(t).has_value() || (networks && !networks->empty());
         }}},
        {"config_parse", {"a configuration", configParses}},
        {"config_file", {"a configuration", configParses}},
        {"DesktopEntry", {"a [Desktop Entry] group", [](std::string_view t) { return DesktopEntry::parse(t).has_value(); }}},
        {"SavedFiles", {"a launcher list or a switch that is off", [](std::string_view t) {
             // fromJSON gives settings and no sign of failure, so the gate looks for an effect
             // instead: at least one entry in off.
             return LauncherFile::decode(t).has_value() || !MacSettings::fromJSON(t).off.empty();
         }}},
        {"icon_png", {"a PNG", [](std::string_view t) { return png::decode(t, 512).has_value(); }}},
        {"json_roundtrip", {"JSON", [](std::string_view t) { return json::parse(t).has_value(); }}},
        {"websocket_decoder", {"a frame before any error", [](std::string_view t) {
             auto input = afterCuts(t);
             if (!input) return false;
             WebSocket::Decoder decoder;
             try {
                 // The stream goes in as one piece, without the splits that the cut bytes
                 // describe. No frame and no error is also a miss.
                 return !decoder.feed(*input).empty();
             } catch (const WebSocket::ProtocolError&) {
                 return false;
             }
         }}},
        {"websocket_client", {"a server message or control frame before any error", [](std::string_view t) {
             auto input = afterCuts(t);
             if (!input) return false;
             WebSocket::MessageReader reader(8192);
             reader.feed(*input);
             try {
                 // One message is enough to show that the input got through the frame reader, so
                 // next() is asked once.
                 return reader.next().has_value();
             } catch (const WebSocket::ProtocolError&) {
                 return false;
             }
         }}},
        {"sway_frames", {"a whole frame before any error", [](std::string_view t) {
             auto input = afterCuts(t);
             if (!input) return false;
             SwayIpc::Decoder decoder;
             return !decoder.feed(*input).empty();
         }}},
        {"sway_tree", {"a window tree, a workspace list or an event", [](std::string_view t) {
             // The input does not say which kind of answer it is, so each reader tries the same
             // text until one accepts it. The event type is passed apart from the text, which is
             // why the text is tried as both events.
             return SwayIpc::parseTree(t).has_value() || SwayIpc::parseWorkspaces(t).has_value() ||
                    SwayIpc::parseEvent(SwayIpc::windowEvent, t).has_value() ||
                    SwayIpc::parseEvent(SwayIpc::workspaceEvent, t).has_value();
         }}},
        {"artwork_jpeg", {"a picture made into artwork", [](std::string_view t) { return artwork::jpeg(t).has_value(); }}},
        {"light_answers", {"a light's state or name", [](std::string_view t) {
             return ElgatoLights::parse(t).has_value() || ElgatoLights::displayName(t).has_value();
         }}},
        {"local_state", {"a browser profile", [](std::string_view t) { return !EdgeProfiles::parse(t).empty(); }}},
        {"now_playing", {"a player reading, an artwork address or a volume", [](std::string_view t) {
             // Some of these readers take the raw text and two take a reading, which readingOf
             // makes from the same bytes. A new reader in this family has to be added to the
             // chain, or inputs that only it accepts are counted as misses.
             return NowPlaying::parse(t).has_value() || NowPlaying::fromSystem(fuzz::readingOf(t)).has_value() ||
                    NowPlaying::fromSpotify(fuzz::readingOf(t)).has_value() ||
                    artwork::reference(t).has_value() || volume::parse(t).has_value();
         }}},
        {"recently_used", {"a recently used file", [](std::string_view t) { return !parseRecentlyUsed(t).empty(); }}},
        {"system_files", {"a system figure", [](std::string_view t) {
             // Not all of these return an optional. interfaceBytes misses with an empty result,
             // and osName is compared with its own answer for empty text, so only text that
             // changes that answer counts.
             return SystemFiles::cpuTicks(t).has_value() || SystemFiles::memory(t).has_value() ||
                    !SystemFiles::interfaceBytes(t).empty() || SystemFiles::uptime(t).has_value() ||
                    SystemFiles::battery({SystemFiles::powerSupply(t)}).has_value() ||
                    SystemFiles::osName(t) != SystemFiles::osName("");
         }}},
        {"teams_message", {"a state update or a token", [](std::string_view t) {
             // The parser returns a variant, so a miss is the Other alternative and not an empty
             // value.
             return !std::holds_alternative<TeamsAPI::Other>(TeamsAPI::parse(t));
         }}},
        {"terminal_text", {"text with something to clean (a control character)", [](std::string_view t) {
             return terminal::cleaned(t) != t;
         }}},
        {"text_utf8", {"text longer than its limit (so it is cut)", [](std::string_view t) {
             if (t.empty()) return false;
             // The first byte sets a limit of 0 to 15 and is not part of the text. 'A' is 65 and
             // 65 % 16 is 1, so "Abc" passes with two characters left, while "Ab" just meets the
             // limit and does not.
             const std::size_t limit = static_cast<unsigned char>(t[0]) % 16;
             return text::characterCount(t.substr(1)) > limit;
         }}},
        {"meeting_links", {"a URL or a meeting link", [](std::string_view t) {
             const std::string s(t);
             // Url::parse sees all the bytes, but the link search gets only the text before the
             // first NUL. With no NUL, find gives npos and substr keeps the whole string.
             return Url::parse(s).has_value() || MeetingLinks::find({s.substr(0, s.find('\0'))}).has_value();
         }}},
        {"pairing_link", {"a pairing link", [](std::string_view t) { return PairingLink::parse(t).has_value(); }}},
        {"update_feed", {"an update offer", [](std::string_view t) {
             return Updates::parse(std::string(t), "downloads.example.com").has_value();
         }}},
        {"network_tools", {"a gateway or a hardware address", [](std::string_view t) {
             // The first line supplies the arguments: up to 16 bytes of interface name, then the
             // address. A line of 20 bytes gives 16 and 4, one of 10 bytes gives a 10 byte name
             // and an empty address.
             const std::string_view head = t.substr(0, t.find('\n'));
             const std::string_view interface = head.substr(0, 16);
             // substr throws when its start is past the end, so a short line starts at its own
             // size.
             const std::string_view address = head.substr(head.size() > 16 ? 16 : head.size());
             // The readers get the whole text, its first line included.
             return NetworkPolicy::gatewayFromRoute(t) || NetworkPolicy::gatewayFromNetstat(t, interface) ||
                    NetworkPolicy::hardwareAddressFromArp(t) ||
                    NetworkPolicy::hardwareAddressFromArpTable(t, address, interface) ||
                    NetworkPolicy::hardwareAddressFromSignature(t) || ProcNet::gateway(t, interface) ||
                    ProcNet::hardwareAddress(t, address, interface);
         }}},
        {"badge_text", {"a badge", [](std::string_view t) { return Badge::parse(t).has_value(); }}},
        {"app_id", {"an app id", [](std::string_view t) { return ConfigLoader::isValidBundleID(t); }}},
        {"kwin_answers", {"a window report", [](std::string_view t) { return KWinScript::parse(t).has_value(); }}},
        {"proc_stat", {"a process status", [](std::string_view t) { return ProcessStat::parse(t).has_value(); }}},
        {"icon_folder", {"a size folder", [](std::string_view t) { return IconTheme::folderSize(t).has_value(); }}},
        {"gnome_windows", {"a window list", [](std::string_view t) { return GnomeWindows::parse(t).has_value(); }}},
    };
    return table;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so it is judged as empty input and still counts in the total.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    // The option is recognised only as the first argument.
    const bool listPassing = argc > 1 && std::string_view(argv[1]) == "--passing";
    if (listPassing) {
        // After this shift argv[1] is the target in both modes, and the count test below asks for
        // a target and at least one path either way.
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: panelwick_fuzz_gates [--passing] <target>[:first] <file or folder>...\n");
        return 2;
    }
    const std::string_view target = argv[1];
    const auto found = gates().find(target);
    if (found == gates().end()) {
        // A misspelt target gets this answer too. When listing, nothing is printed, so an empty
        // list can mean that there is no gate as well as that no input passed.
        if (!listPassing) std::printf("%s: no gate (any input reaches the code)\n", argv[1]);
        return 0;
    }
    std::vector<std::filesystem::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            // Only the folder's own files are taken, subfolders are not entered, and the order is
            // whatever the file system gives.
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else {
            // Not checked for existence or repeats: a path given twice is counted twice.
            files.push_back(path);
        }
    }
    std::size_t passed = 0;
    for (const auto& file : files) {
        // The string from contents() lives until this condition is done, and the gate gets a view
        // of it, so a gate must not keep that view.
        if (!found->second.second(contents(file))) continue;
        ++passed;
        if (listPassing) std::printf("%s\n", file.c_str());
    }
    // The summary is left out so that the output holds nothing but paths, one to a line.
    if (listPassing) return 0;
    // An empty folder would divide by zero, so it reports 0%. The share is rounded when printed:
    // 299 of 300 shows as 100%, and only the counts tell that one missed.
    const double share = files.empty() ? 0.0 : 100.0 * static_cast<double>(passed) / static_cast<double>(files.size());
    std::printf("%s: %zu of %zu inputs (%.0f%%) are %s\n", argv[1], passed, files.size(), share,
                found->second.first.c_str());
    // The exit code is 0 however few inputs pass, 2 is kept for wrong usage.
    return 0;
}
