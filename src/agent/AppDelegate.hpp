// The application delegate: owns the configuration, the dispatcher, the server and one of
// every controller for the life of the process; starts them up, applies and reloads the
// configuration, pushes the state to the dashboards and carries out their commands.
// Everything here runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/pairing/AccessStore.hpp"
#include "agent/apps/ActionRunner.hpp"
#include "agent/runtime/AgentLog.hpp"
#include "agent/apps/AppWatcher.hpp"
#include "agent/calendar/CalendarWatcher.hpp"
#include "core/lights/CallLights.hpp"
#include "agent/browser/EdgeWatcher.hpp"
#include "agent/apps/IconProvider.hpp"
#include "agent/apps/LauncherResolver.hpp"
#include "agent/apps/LauncherStore.hpp"
#include "agent/lights/LightsControl.hpp"
#include "agent/runtime/LockWatcher.hpp"
#include "agent/media/MusicPlayer.hpp"
#include "agent/pairing/NetworkWatcher.hpp"
#include "agent/pairing/PairingWindow.hpp"
#include "agent/quick/QuickControl.hpp"
#include "agent/recent/RecentWatcher.hpp"
#include "agent/http/Server.hpp"
#include "agent/config/SettingsStore.hpp"
#include "agent/system/SystemWatcher.hpp"
#include "agent/meeting/TeamsControl.hpp"
#include "agent/updates/Updater.hpp"
#include "agent/media/VolumeControl.hpp"
#include "agent/apps/WindowControl.hpp"
#include "core/config/Config.hpp"
#include "core/protocol/Dispatcher.hpp"
#include "core/config/MacSettings.hpp"
#include "core/pairing/Pairing.hpp"
#include "core/menu/StatusMenu.hpp"
#include "platform/Platform.hpp"
#include "platform/runtime/Scheduler.hpp"

namespace panelwick {

// The process arguments, the program path included.
struct Arguments {
    std::vector<std::string> list;
    // The argument after the first one equal to `flag`; none when the flag is absent or last.
    std::optional<std::string> value(std::string_view flag) const;
    bool has(std::string_view flag) const;
};

// Makes the delegate's controllers from the platform; tests make doubles instead.
class ControllerFactory {
public:
    explicit ControllerFactory(Platform& platform) : platform_(platform) {}
    virtual ~ControllerFactory() = default;
    virtual std::unique_ptr<AppWatcher> appWatcher();
    virtual std::unique_ptr<Updater> updater();
    virtual std::unique_ptr<LockWatcher> lockWatcher();
    virtual std::unique_ptr<EdgeWatcher> edgeWatcher();
    virtual std::unique_ptr<MusicPlayer> musicPlayer();
    virtual std::unique_ptr<VolumeControl> volumeControl();
    virtual std::unique_ptr<RecentWatcher> recentWatcher();
    virtual std::unique_ptr<TeamsControl> teamsControl(AccessStore& store);
    virtual std::unique_ptr<LightsControl> lightsControl();
    virtual std::unique_ptr<SystemWatcher> systemWatcher();
    virtual std::unique_ptr<CalendarWatcher> calendarWatcher();
    virtual std::unique_ptr<QuickControl> quickControl();
    virtual std::unique_ptr<NetworkWatcher> networkWatcher(AccessStore& store);
    virtual std::unique_ptr<IconProvider> iconProvider();
    virtual std::unique_ptr<ActionRunner> actionRunner();
    virtual std::unique_ptr<PairingWindow> pairingWindow();
    virtual std::unique_ptr<WindowControl> windowControl();

protected:
    RunningApps runningApps() const { return {platform_.workspace, platform_.windowSystem, platform_.catalogue}; }
    Platform& platform_;
};

class AppDelegate {
public:
    // A failed TLS identity is tried again for the same host name after this long.
    static constexpr std::chrono::minutes identityRetry{5};
    static constexpr std::chrono::seconds firstDeviceSaveDelay{10};
    static constexpr std::chrono::seconds lastDeviceSaveDelay{600};
    // Refused pairings recorded in the action log: at most so many per window.
    static constexpr int refusalsPerWindow = 5;
    static constexpr std::chrono::seconds refusalWindow{60};
    // A call's end while the meeting app's interface link is away waits this long: the link
    // is made again at the meeting control's next 5 s tick.
    static constexpr std::chrono::seconds linkReturnGrace{8};

    struct Options {
        Arguments arguments;
        std::string workingFolder;  // absolute
        int errorFD = 2;            // where agent-log messages are echoed
        std::function<void()> terminate{};  // the menu's Quit: ends the process
    };

    // Builds every controller idle, in a fixed order, and reads the settings file; starts
    // nothing. `factory` (none: the platform's own) makes the controllers.
    AppDelegate(Platform& platform, Options options, ControllerFactory* factory = nullptr);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Start-up: finds the configuration and the dashboard, applies the configuration,
    // starts the server, wires the callbacks, starts the watchers and the one-second timer.
    // A configuration or server error stops it for good with "Config: …" or "Server: …".
    void applicationDidFinishLaunching();

    // Turns a parsed configuration into the dispatcher and every controller's settings;
    // gives the launcher names not found. Never broadcasts.
    std::vector<std::string> apply(const Config& config);
    void updateLights();
    void reloadConfigIfChanged();
    void heartbeatTick();
    // Broadcast at the end of this turn of the loop with whatever else is sent so: the heartbeat
    // and a sample that fall on the same tick reach each session in one write.
    void broadcastSoon(ServerMessage message);
    void flushSoon();

    // The live state; `fresh` false takes the running apps the last state showed.
    LiveState live(bool fresh = true);
    ServerMessage currentMessage();
    void broadcastState();
    // The PNG of an app a dashboard can show now; none for any other app.
    std::optional<std::string> icon(const std::string& bundleID);

    // Carries out one dashboard message and writes its action-log line.
    void handle(const std::string& text, const std::string& device, const Server::Reply& reply);

    void log(std::string_view message);
    void record(std::string_view device, std::string_view what, std::string_view outcome);
    std::string versionText() const;

    // Devices and networks.
    void updateDeviceListeners();
    void startPairing();
    void expirePairing();
    std::optional<std::string> redeem(const std::string& code, const std::string& name);
    void revoke(const std::string& deviceID);
    void trustNetwork();
    void forgetNetworks();
    // Run on every meeting change, before the state goes out.
    void followCall();

    // The status menu: its rows as they are at this moment, and what the chosen row does.
    std::vector<MenuItem> menuNeedsUpdate();
    MenuState menuState();
    void perform(const MenuItem& item);
    void toggleSetting(const MenuItem& item);
    void openDashboard();
    void resetLauncher();
    void openConfig();
    void toggleLoginItem();
    void listTeamsButtons();
    void showLog();
    void checkForUpdates();
    void installUpdate();
    void showAbout();
    // The About panel's status report, one line per entry.
    std::string aboutReport();
    AboutPanel aboutPanel();
    // What the pairing window or the About panel shows now, for this computer's browser;
    // none for the pairing window once no pairing is pending.
    std::optional<std::string> windowPage(const std::string& name);
    // Shows the window of that name on this screen: the loopback page, in the user's browser.
    void showWindowPage(const std::string& name);

    // The ports the listeners hold: those of the server that started, which a reload
    // does not move; the configuration's before that.
    std::uint16_t localPort() const;
    std::uint16_t devicePort() const;

    const std::string& statusText() const { return statusText_; }
    const std::optional<std::string>& configURL() const { return configURL_; }
    const std::string& dashboardFolder() const { return dashboard_; }
    const Config& config() const { return config_; }
    const Dispatcher& dispatcher() const { return dispatcher_; }
    const MacSettings& settings() const { return settings_; }
    MacSettings& settings() { return settings_; }
    const Pairing& pairing() const { return pairing_; }
    Server* server() { return server_.get(); }
    const std::shared_ptr<const TlsCredentials>& identity() const { return identity_; }
    const std::optional<std::string>& identityPin() const { return identityPin_; }
    const std::vector<NewItem>& newItems() const { return newItems_; }
    const std::vector<LauncherApp>& installed() const { return installed_; }
    const AgentLog& logs() const { return logs_; }

    AppWatcher& apps() { return *apps_; }
    Updater& updater() { return *updater_; }
    LockWatcher& lock() { return *lock_; }
    EdgeWatcher& edge() { return *edge_; }
    MusicPlayer& music() { return *music_; }
    VolumeControl& volume() { return *volume_; }
    RecentWatcher& recent() { return *recent_; }
    TeamsControl& teams() { return *teams_; }
    LightsControl& lights() { return *lights_; }
    SystemWatcher& system() { return *system_; }
    CalendarWatcher& calendar() { return *calendar_; }
    QuickControl& quick() { return *quick_; }
    NetworkWatcher& network() { return *network_; }
    PairingWindow& pairingWindow() { return *pairingWindow_; }
    WindowControl& windowControl() { return *windowControl_; }

private:
    // The action log's device for what the agent does on its own or from its menu.
    static constexpr std::string_view thisComputer = "this computer";

    // Guards every callback handed out: once the delegate is gone they do nothing.
    struct Life {};
    template <class F>
    auto whileAlive(F f);

    void installMenu();
    void setStatus(std::string text);
    void stop(std::string text);
    void installServerCallbacks(Server& server);
    void wireControllers();
    void startWatchers();
    // Writes devices.json; a failure is retried from the one-second tick until it succeeds.
    void saveDevices();
    void retryDeviceSave();
    // The action-log line of a refused pairing, at a bounded rate.
    void recordRefusal();
    void lockChanged();
    void meetingChanged();
    void systemSample(const SystemView& sample);
    std::string route(const Command& command, const Server::Reply& reply);
    std::string editLauncher(const LauncherEdit& edit, const Server::Reply& reply);
    // The dispatcher for this launcher and the configuration as applied last.
    void applyLauncher(const std::vector<std::string>& names);
    std::string desktop(DesktopMove move);
    std::string capture(CaptureKind kind);
    std::string keystroke(std::uint16_t keyCode, std::uint64_t flags);
    std::string moveDesktop(int step);
    std::string lockMac(const std::string& device);
    std::vector<EdgeProfile> shownProfiles();

    Platform& platform_;
    Options options_;
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    AgentLog logs_;
    AccessStore access_;
    SettingsStore settingsStore_;
    LauncherStore launcherStore_;
    LauncherResolver resolver_;

    // In the order the constructor makes them.
    bool statusItemMade_ = false;
    std::string statusText_;
    std::optional<std::string> configURL_;
    std::optional<std::chrono::nanoseconds> configModified_;
    Config config_;
    Dispatcher dispatcher_;
    std::unique_ptr<AppWatcher> apps_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<LockWatcher> lock_;
    std::unique_ptr<EdgeWatcher> edge_;
    std::unique_ptr<MusicPlayer> music_;
    std::unique_ptr<VolumeControl> volume_;
    std::unique_ptr<RecentWatcher> recent_;
    std::unique_ptr<TeamsControl> teams_;
    std::unique_ptr<LightsControl> lights_;
    std::unique_ptr<SystemWatcher> system_;
    std::unique_ptr<CalendarWatcher> calendar_;
    std::unique_ptr<QuickControl> quick_;
    std::vector<NewItem> newItems_;
    std::unique_ptr<NetworkWatcher> network_;
    std::string lastNetworkSummary_;
    std::unique_ptr<IconProvider> icons_;
    std::unique_ptr<ActionRunner> runner_;
    std::unique_ptr<PairingWindow> pairingWindow_;
    Scheduler::MonotonicTime pairingBegan_{};
    std::unique_ptr<Server> server_;
    std::vector<TimerHandle> timers_;
    std::vector<ServerMessage> soon_;
    std::vector<LauncherApp> installed_;
    std::unique_ptr<WindowControl> windowControl_;
    Pairing pairing_;
    std::shared_ptr<const TlsCredentials> identity_;
    std::optional<std::string> identityTriedFor_;
    std::optional<std::string> identityPin_;
    std::optional<Scheduler::MonotonicTime> identityTriedAt_;
    // The mask each device listener was last asked for, by its key.
    std::map<std::string, std::string> listenerMasks_;
    bool devicesUnsaved_ = false;
    Scheduler::MonotonicTime nextDeviceSave_{};
    std::chrono::seconds deviceSaveDelay_{};
    std::optional<Scheduler::MonotonicTime> refusalWindowStart_;
    int refusalsInWindow_ = 0;
    int refusalsUnrecorded_ = 0;
    bool lightsFollowCalls_ = false;
    bool lightsOffWithLock_ = false;
    MacSettings settings_;
    bool musicPausesForCalls_ = false;
    bool wasInCall_ = false;
    bool pausedForCall_ = false;
    CallLights callLights_;
    // The call was last seen over the meeting app's control interface; while its link is
    // away, the call's end waits `linkReturnGrace` for the link to come back.
    bool callOnLink_ = false;
    TimerHandle callHold_;

    std::string dashboard_;
    // The listeners' ports, fixed when the server started.
    std::optional<std::uint16_t> listeningLocalPort_;
    std::optional<std::uint16_t> listeningDevicePort_;
};

template <class F>
auto AppDelegate::whileAlive(F f) {
    return [life = std::weak_ptr<Life>(life_), f = std::move(f)](auto&&... args) {
        if (life.expired()) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace panelwick
