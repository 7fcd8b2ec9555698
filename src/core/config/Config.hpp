// The parsed configuration: one record per YAML section plus flags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/browser/EdgeProfiles.hpp"
#include "core/media/MediaCommand.hpp"
#include "core/meeting/TeamsMeeting.hpp"

namespace panelwick {

// What an action identifier does.
struct Action {
    struct App {
        std::string bundleID;
        bool operator==(const App&) const = default;
    };
    struct Media {
        MediaCommand command;
        bool operator==(const Media&) const = default;
    };
    struct Meeting {
        MeetingCommand command;
        bool operator==(const Meeting&) const = default;
    };
    std::variant<App, Media, Meeting> value;

    static Action app(std::string bundleID) { return {App{std::move(bundleID)}}; }
    static Action media(MediaCommand c) { return {Media{c}}; }
    static Action meeting(MeetingCommand c) { return {Meeting{c}}; }
    bool operator==(const Action&) const = default;
};

struct Config {
    struct Server {
        std::int64_t port = 8443;
        std::int64_t localPort = 8442;
        bool operator==(const Server&) const = default;
    };
    struct Switcher {
        std::vector<std::string> hide;
        std::vector<std::string> badges;
        bool windows = true;
        bool desktops = true;
        bool operator==(const Switcher&) const = default;
    };
    struct Button {
        std::string id;
        std::string label;
        std::optional<std::string> icon;
        panelwick::Action action;
        bool operator==(const Button&) const = default;
    };
    struct Media {
        std::string player;
        bool pauseForCalls = true;
        bool anyPlayer = true;
        bool operator==(const Media&) const = default;
    };
    struct Edge {
        std::vector<EdgeProfile> profiles;
        bool operator==(const Edge&) const = default;
    };
    struct Recent {
        std::string source = "onedrive";
        std::int64_t count = 30;
        std::int64_t days = 30;
        bool operator==(const Recent&) const = default;
    };
    struct Meeting {
        std::string app = "teams";
        bool turnToCall = true;
        bool operator==(const Meeting&) const = default;
    };
    struct Lights {
        std::string make = "elgato";
        bool withMeetings = true;
        bool offWithLock = true;
        bool operator==(const Lights&) const = default;
    };
    struct Focus {
        static constexpr std::string_view standardName = "Toggle Focus";
        std::string shortcut = std::string(standardName);
        bool operator==(const Focus&) const = default;
    };
    struct Apps {
        struct Folder {
            std::string label;
            std::string path;
            bool operator==(const Folder&) const = default;
            // Short names written in place of a folder: lower-case name -> path.
            struct Known {
                std::string_view shortName;
                std::string_view path;
            };
            static std::span<const Known> known();
        };
        std::vector<Folder> folders;
        static const Apps& standard();
        bool operator==(const Apps&) const = default;
    };

    // Field order and defaults are those of a file that is an empty mapping. A present
    // `switcher` block starts from Switcher{} instead, with windows and desktops true.
    Server server;
    Switcher switcher{.hide = {}, .badges = {}, .windows = false, .desktops = false};
    std::vector<Button> pinned;
    std::vector<std::string> launcher;
    bool launcherEditable = false;
    bool lockButton = true;
    bool updates = true;
    bool system = true;
    bool settingsEditable = true;
    std::optional<Media> media;
    Edge edge;
    bool volume = false;
    std::optional<Recent> recent;
    std::optional<Meeting> meeting;
    std::optional<Apps> apps = Apps::standard();
    std::optional<Lights> lights;
    std::string browser = "auto";
    bool nextMeeting = true;
    std::optional<Focus> focus = Focus{};
    bool captureButtons = true;
    bool keepAwake = true;
    bool newItems = true;

    // What stands until the file is read: the two standard ports, browser "auto", every
    // list empty, every flag false and every optional section absent.
    static Config placeholder();

    bool operator==(const Config&) const = default;
};

// The one configuration error; what() is the finished sentence for the user.
class ConfigError : public std::runtime_error {
public:
    explicit ConfigError(const std::string& message) : std::runtime_error(message) {}
    static ConfigError invalid(const std::string& message) { return ConfigError(message); }
    std::string message() const { return what(); }
    bool operator==(const ConfigError& other) const { return message() == other.message(); }
};

namespace ConfigLoader {
// Decodes and validates a whole configuration file; throws ConfigError with the
// sentence for the user. Pure: the same text always gives the same result.
Config parse(std::string_view text);
// ConfigFile::load (reading the file, then parse) is in platform/common/ConfigFile.hpp.
// Throws ConfigError with the message of the first failing rule.
void validate(const Config&);
// 1 to 64 ASCII letters, digits, '.', '-' or '_'.
bool isValidID(std::string_view);
// An app's identity everywhere (configuration, messages, icon paths, saved lists, the
// launcher, documents' and players' apps): a desktop-file id without ".desktop", dotted
// ("org.gnome.Calculator", Flatpak's "com.google.Chrome") or not ("google-chrome"). A
// valid id with no empty segment between dots and no leading '-': never a path, a
// hidden file or an option.
bool isValidBundleID(std::string_view);
bool isValidAppName(std::string_view);
}  // namespace ConfigLoader

}  // namespace panelwick
