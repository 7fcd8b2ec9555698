// The status menu as a value: built afresh from the agent's state each time it opens, so
// every title, check mark and enabled state is that of the moment of opening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/config/Config.hpp"
#include "core/config/MacSettings.hpp"

namespace panelwick {

// What a row does when chosen.
enum class MenuAction {
    none,
    openDashboard,
    startPairing,
    trustNetwork,
    forgetNetworks,
    revoke,  // the device id is the represented object
    showLog,
    openConfig,
    toggleLoginItem,
    resetLauncher,
    listTeamsButtons,
    installUpdate,
    checkForUpdates,
    showAbout,
    terminate,
    toggleSetting,  // the switch's raw value is the represented object
};

struct MenuItem {
    bool separator = false;
    std::string title{};
    MenuAction action = MenuAction::none;
    std::string key{};  // a single lower-case letter (with Command), or empty
    bool enabled = false;
    bool checked = false;
    std::optional<std::string> represented{};
    std::vector<MenuItem> submenu{};

    static MenuItem line() { return {.separator = true}; }
    bool operator==(const MenuItem&) const = default;
};

// A question for the user with its buttons.
struct Alert {
    std::string message{};
    std::string informative{};           // may span several lines
    std::vector<std::string> buttons{};  // the first is the default; none: one "OK"
    bool operator==(const Alert&) const = default;
};

struct AboutPanel {
    std::string name{};
    std::string version{};
    std::string build{};    // may be empty
    std::string credits{};  // lines joined by line feeds
    bool operator==(const AboutPanel&) const = default;
};

// The agent's state as the menu reads it.
struct MenuState {
    struct Device {
        std::string id;
        std::string name;
        std::string paired;  // the pairing date as the user reads it
    };

    std::string statusText{};
    bool installed = false;          // runs as an installed bundle
    bool loginItemEnabled = false;   // the login item is registered and on
    bool identity = false;           // the device listeners have a TLS identity
    bool listening = false;          // at least one device listener
    std::string hostName{};
    std::int64_t devicePort = 0;
    std::size_t untrustedRouters = 0;
    bool onNetwork = false;          // some Wi-Fi or Ethernet link was found
    std::size_t trustedNetworks = 0;
    std::vector<Device> devices{};
    std::optional<std::string> offeredVersion{};
    bool updaterBusy = false;
    bool hasMeeting = false;         // after this machine's switches are applied
};

namespace StatusMenu {
// The rows top to bottom; `config` is the configuration as parsed, before the switches.
std::vector<MenuItem> build(const MenuState& state, const Config& config, const MacSettings& settings);
// The first line that applies: no identity, listening, untrusted router, no link, unknown router.
std::string devicesLine(const MenuState& state);
// The Settings submenu.
std::vector<MenuItem> settingsMenu(const Config& config, const MacSettings& settings);
}  // namespace StatusMenu

}  // namespace panelwick
