#include "agent/AppDelegate.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <sys/stat.h>

#include "agent/shell/Install.hpp"
#include "agent/pairing/TLSIdentity.hpp"
#include "agent/shell/Version.hpp"
#include "core/pairing/PairingLink.hpp"
#include "core/apps/SavedLauncher.hpp"
#include "core/base/Text.hpp"
#include "platform/Accessibility.hpp"
#include "platform/Bundle.hpp"
#include "platform/common/ConfigFile.hpp"
#include "platform/common/TlsCredentials.hpp"
#include "platform/LockSource.hpp"
#include "platform/Paths.hpp"
#include "platform/StatusItem.hpp"
#include "platform/WorkQueue.hpp"

namespace panelwick {

namespace {

constexpr std::string_view thisMac = "this Mac";

// Until the file is read: the two standard ports and nothing else.
Config placeholderConfig() {
    Config c;
    c.server = {.port = 8443, .localPort = 8442};
    c.switcher = {.hide = {}, .badges = {}, .windows = false, .desktops = false};
    c.launcherEditable = false;
    c.lockButton = false;
    c.updates = false;
    c.system = false;
    c.settingsEditable = false;
    c.media.reset();
    c.edge = {};
    c.volume = false;
    c.recent.reset();
    c.meeting.reset();
    c.apps.reset();
    c.lights.reset();
    c.browser = std::string(Browser::autoSetting);
    c.nextMeeting = false;
    c.focus.reset();
    c.captureButtons = false;
    c.keepAwake = false;
    c.newItems = false;
    return c;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The time of day in the user's own form (the locale's time format).
std::string clockText(std::chrono::system_clock::time_point now) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buffer[64];
    if (std::strftime(buffer, sizeof buffer, "%X", &tm) == 0) return {};
    return buffer;
}

std::string absolute(const std::string& path, const std::string& base) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(base) / p;
    return p.lexically_normal().string();
}

}  // namespace

// ---- Arguments

std::optional<std::string> Arguments::value(std::string_view flag) const {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == flag) return i + 1 < list.size() ? std::optional(list[i + 1]) : std::nullopt;
    return std::nullopt;
}

bool Arguments::has(std::string_view flag) const { return std::find(list.begin(), list.end(), flag) != list.end(); }

// ---- Controllers

std::unique_ptr<AppWatcher> ControllerFactory::appWatcher() { return std::make_unique<AppWatcher>(); }
std::unique_ptr<Updater> ControllerFactory::updater() {
    // No packageTool: Linux has no tool that vouches for an installer package's signer.
    Updater::Setup setup;
    std::error_code ec;
    const auto temporary = std::filesystem::temp_directory_path(ec);
    if (!ec) setup.temporaryFolder = temporary.string();
    return std::make_unique<Updater>(platform_.scheduler, platform_.workers.sharedQueue(), platform_.bundle,
                                     platform_.http, platform_.processes, platform_.workspace, platform_.random,
                                     std::move(setup));
}
std::unique_ptr<LockWatcher> ControllerFactory::lockWatcher() {
    return std::make_unique<LockWatcher>(platform_.lockSource);
}
std::unique_ptr<EdgeWatcher> ControllerFactory::edgeWatcher() { return std::make_unique<EdgeWatcher>(); }
std::unique_ptr<MusicPlayer> ControllerFactory::musicPlayer() { return std::make_unique<MusicPlayer>(); }
std::unique_ptr<VolumeControl> ControllerFactory::volumeControl() { return std::make_unique<VolumeControl>(); }
std::unique_ptr<RecentWatcher> ControllerFactory::recentWatcher() { return std::make_unique<RecentWatcher>(); }
std::unique_ptr<TeamsControl> ControllerFactory::teamsControl() { return std::make_unique<TeamsControl>(); }
std::unique_ptr<LightsControl> ControllerFactory::lightsControl() { return std::make_unique<LightsControl>(); }
std::unique_ptr<SystemWatcher> ControllerFactory::systemWatcher() { return std::make_unique<SystemWatcher>(); }
std::unique_ptr<CalendarWatcher> ControllerFactory::calendarWatcher() {
    return std::make_unique<CalendarWatcher>(platform_.workspace);
}
std::unique_ptr<QuickControl> ControllerFactory::quickControl() {
    return std::make_unique<QuickControl>(platform_.catalogue);
}
std::unique_ptr<NetworkWatcher> ControllerFactory::networkWatcher(AccessStore& store) {
    return std::make_unique<NetworkWatcher>(platform_.scheduler, platform_.workers.sharedQueue(), platform_.network, store);
}
std::unique_ptr<IconProvider> ControllerFactory::iconProvider() {
    return std::make_unique<IconProvider>(platform_.workspace);
}
std::unique_ptr<ActionRunner> ControllerFactory::actionRunner() {
    return std::make_unique<ActionRunner>(platform_.workspace, platform_.paths);
}
std::unique_ptr<PairingWindow> ControllerFactory::pairingWindow() { return std::make_unique<PairingWindow>(); }
std::unique_ptr<WindowControl> ControllerFactory::windowControl() {
    return std::make_unique<WindowControl>(platform_.accessibility, platform_.workspace);
}

// ---- Construction

template <class F>
auto AppDelegate::whileAlive(F f) {
    return [life = std::weak_ptr<Life>(life_), f = std::move(f)](auto&&... args) {
        if (life.expired()) return;
        f(std::forward<decltype(args)>(args)...);
    };
}

AppDelegate::AppDelegate(Platform& platform, Options options, ControllerFactory* factory)
    : platform_(platform),
      options_(std::move(options)),
      logs_(platform.paths.logsFolder(), [&scheduler = platform.scheduler] { return scheduler.now(); },
            options_.errorFD),
      access_(platform.paths, platform.keys),
      settingsStore_(platform.paths),
      launcherStore_(platform.paths, [&scheduler = platform.scheduler] { return scheduler.now(); }),
      resolver_(platform.catalogue),
      statusText_("Starting\u2026"),
      config_(placeholderConfig()),
      dispatcher_(placeholderConfig(), {}) {
    ControllerFactory standard(platform);
    ControllerFactory& make = factory ? *factory : standard;
    apps_ = make.appWatcher();
    updater_ = make.updater();
    lock_ = make.lockWatcher();
    edge_ = make.edgeWatcher();
    music_ = make.musicPlayer();
    volume_ = make.volumeControl();
    recent_ = make.recentWatcher();
    teams_ = make.teamsControl();
    lights_ = make.lightsControl();
    system_ = make.systemWatcher();
    calendar_ = make.calendarWatcher();
    quick_ = make.quickControl();
    network_ = make.networkWatcher(access_);
    icons_ = make.iconProvider();
    runner_ = make.actionRunner();
    pairingWindow_ = make.pairingWindow();
    windowControl_ = make.windowControl();
    settings_ = settingsStore_.load();
}

AppDelegate::~AppDelegate() {
    // Callbacks still held by the server or a controller become no-ops from here on.
    life_.reset();
    timers_.clear();
    server_.reset();
}

// ---- Start-up

void AppDelegate::applicationDidFinishLaunching() {
    const auto& args = options_.arguments;
    const auto& cwd = options_.workingFolder;
    const bool installed = platform_.bundle.isInstalled();

    if (auto path = args.value("--config")) configURL_ = absolute(*path, cwd);
    else if (installed) configURL_ = Install::userConfig(platform_.paths, platform_.bundle);
    else configURL_ = absolute("config/panelwick.yaml", cwd);

    if (auto path = args.value("--dashboard")) dashboard_ = absolute(*path, cwd);
    else if (installed) dashboard_ = Install::resources(platform_.bundle) + "/Dashboard";
    else dashboard_ = absolute("Dashboard", cwd);

    access_.onProblem = whileAlive([this](const std::string& text) { log(text); });
    pairing_ = Pairing(access_.loadDevices());

    statusItemMade_ = true;
    platform_.statusItem.showStatus(statusText_);
    installMenu();

    try {
        // The date is taken before reading: a change made while reading shows next tick.
        const auto date = modified(*configURL_);
        config_ = ConfigLoader::load(*configURL_);
        configModified_ = date;
    } catch (const std::exception& e) {
        stop(std::string("Config: ") + e.what());
        return;
    }
    apply(config_);

    auto server = std::make_unique<Server>(platform_.transport, platform_.scheduler,
                                           static_cast<std::uint16_t>(config_.server.localPort),
                                           static_cast<std::uint16_t>(config_.server.port), dashboard_);
    installServerCallbacks(*server);
    try {
        server->start();
    } catch (const std::exception& e) {
        stop(std::string("Server: ") + e.what());
        return;
    }
    server_ = std::move(server);
    listeningLocalPort_ = server_->localListenerPort().value_or(static_cast<std::uint16_t>(config_.server.localPort));
    listeningDevicePort_ = static_cast<std::uint16_t>(config_.server.port);

    wireControllers();
    startWatchers();
    timers_.push_back(platform_.scheduler.every(std::chrono::seconds(1), whileAlive([this] { heartbeatTick(); })));
    setStatus("Running");

    log(std::string(productName) + " " + versionText());
    log("Dashboard for this Mac: http://127.0.0.1:" + std::to_string(localPort()) + "/ (config " + *configURL_ +
        ")");
    log("Dashboard for paired devices: https://" + NetworkWatcher::hostName() + ":" + std::to_string(devicePort()) +
        "/");
    std::vector<std::string> names;
    for (const auto& device : pairing_.devices()) names.push_back(device.name);
    log("Paired devices remembered: " + (names.empty() ? std::string("none") : joined(names, ", ")));
}

void AppDelegate::setStatus(std::string text) {
    statusText_ = std::move(text);
    if (statusItemMade_) platform_.statusItem.showStatus(statusText_);
}

void AppDelegate::stop(std::string text) {
    setStatus(text);
    log(text);
}

void AppDelegate::installServerCallbacks(Server& server) {
    auto life = std::weak_ptr<Life>(life_);
    server.isLocked = [life, this] { return life.expired() ? true : lock_->isLocked(); };
    server.currentMessage = [life, this] { return life.expired() ? ServerMessage::locked() : currentMessage(); };
    server.icon = [life, this](const std::string& id) {
        return life.expired() ? std::optional<std::string>() : icon(id);
    };
    server.art = [life, this]() -> std::optional<Server::Artwork> {
        if (life.expired()) return std::nullopt;
        auto art = music_->art();
        if (!art) return std::nullopt;
        return Server::Artwork{art->first, art->second};
    };
    server.onMessage = whileAlive([this](const std::string& text, const std::string& device, Server::Reply reply) {
        handle(text, device, reply);
    });
    server.authenticate = [life, this](const std::string& token) {
        return life.expired() ? std::optional<Device>() : pairing_.device(token);
    };
    server.pair = [life, this](const std::string& code, const std::string& name) {
        return life.expired() ? std::optional<std::string>() : redeem(code, name);
    };
    server.onFailure = whileAlive([this](const std::string& text) { stop("Server: " + text); });
    server.note = whileAlive([this](const std::string& text) { log(text); });
}

void AppDelegate::wireControllers() {
    auto broadcast = [this] { return whileAlive([this] { broadcastState(); }); };
    auto toLog = [this] { return whileAlive([this](const std::string& text) { log(text); }); };
    apps_->onChange = broadcast();
    apps_->note = toLog();
    lock_->onChange = whileAlive([this] { lockChanged(); });
    lock_->note = toLog();
    edge_->onChange = broadcast();
    music_->onChange = broadcast();
    music_->note = toLog();
    volume_->onChange = broadcast();
    recent_->onChange = broadcast();
    recent_->note = toLog();
    teams_->onChange = whileAlive([this] { meetingChanged(); });
    teams_->note = toLog();
    lights_->onChange = broadcast();
    lights_->note = toLog();
    system_->onSample = whileAlive([this](const SystemView& sample) { systemSample(sample); });
    calendar_->onChange = broadcast();
    calendar_->note = toLog();
    quick_->onChange = broadcast();
    quick_->note = toLog();
    updater_->note = toLog();
    network_->onChange = whileAlive([this] {
        updateDeviceListeners();
        updateLights();
    });
}

void AppDelegate::startWatchers() {
    apps_->start();
    lock_->start();
    edge_->start();
    music_->start();
    volume_->start();
    recent_->start();
    teams_->start();
    quick_->start();
    network_->start();
}

// ---- Apply and reload

std::vector<std::string> AppDelegate::apply(const Config& config) {
    const Config c = settings_.applied(config);

    std::vector<std::string> names = c.launcher;
    if (c.launcherEditable) {
        auto saved = launcherStore_.load();
        if (saved.note) log(*saved.note);
        if (saved.bundleIDs) names = std::move(*saved.bundleIDs);
    }
    auto resolution = resolver_.resolve(names);
    dispatcher_ = Dispatcher(c, resolution.apps);
    const auto& d = dispatcher_;

    apps_->setBadgeBundleIDs(c.switcher.badges);

    music_->setEnabled(d.hasMedia);
    if (!d.hasMedia) music_->set(std::nullopt);
    const bool anyPlayer = c.media ? c.media->anyPlayer : false;
    if (anyPlayer != music_->anyPlayer()) {
        music_->setAnyPlayer(anyPlayer);
        music_->setSource("");
        music_->refresh();
    }

    volume_->setEnabled(d.hasVolume);
    recent_->setSettings(c.recent);

    if (teams_->enabled() != d.hasMeeting) {
        teams_->setEnabled(d.hasMeeting);
        teams_->tick();
    }

    lightsFollowCalls_ = c.lights ? c.lights->withMeetings : false;
    lightsOffWithLock_ = c.lights ? c.lights->offWithLock : false;
    musicPausesForCalls_ = c.media ? c.media->pauseForCalls : false;

    if (system_->enabled() != d.hasSystem) {
        system_->setEnabled(d.hasSystem);
        if (d.hasSystem) system_->start();
        else system_->stop();
    }

    updateLights();

    if (calendar_->enabled() != d.hasNextMeeting) {
        calendar_->setEnabled(d.hasNextMeeting);
        if (d.hasNextMeeting) calendar_->begin();
        else calendar_->stop();
    }

    updater_->setEnabled(c.updates && platform_.bundle.isInstalled());
    quick_->setFocusShortcut(d.focusShortcut);
    if (!d.hasKeepAwake) (void)quick_->setAwake(false);
    newItems_ = d.hasNewItems ? quick_->installedNewItems() : std::vector<NewItem>{};

    const bool browserChanged = edge_->setting() != c.browser;
    edge_->setSetting(c.browser);
    if (browserChanged) edge_->refresh();
    auto profiles = c.edge.profiles;
    for (auto& profile : profiles)
        if (profile.colour) profile.colour = text::toLowerASCII(*profile.colour);
    edge_->setConfigured(std::move(profiles));

    if (!resolution.missing.empty()) log("Launcher: not found on this Mac: " + joined(resolution.missing, ", "));
    return resolution.missing;
}

void AppDelegate::updateLights() {
    std::vector<LightsControl::Subnet> subnets;
    if (dispatcher_.hasLights)
        for (const auto& target : network_->trustedTargets()) subnets.emplace_back(target.address, target.mask);
    lights_->setTrusted(std::move(subnets));
}

std::optional<std::chrono::nanoseconds> AppDelegate::modified(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
}

void AppDelegate::heartbeatTick() {
    auto life = std::weak_ptr<Life>(life_);
    if (server_) server_->broadcast(ServerMessage::heartbeat());
    if (life.expired()) return;
    reloadConfigIfChanged();
    if (life.expired()) return;
    expirePairing();
}

void AppDelegate::reloadConfigIfChanged() {
    if (!configURL_) return;
    const auto date = modified(*configURL_);
    if (date == configModified_) return;
    configModified_ = date;

    Config fresh;
    try {
        fresh = ConfigLoader::load(*configURL_);
    } catch (const std::exception& e) {
        stop(std::string("Config not reloaded: ") + e.what());
        return;
    }
    // Compared with what the listeners hold, which a reload never moves.
    const bool portsUnchanged = fresh.server.port == devicePort() && fresh.server.localPort == localPort();
    config_ = std::move(fresh);
    const auto missing = apply(config_);
    if (!portsUnchanged) setStatus("Config reloaded. Quit and start again to change the ports.");
    else if (!missing.empty()) setStatus("Launcher: not found: " + joined(missing, ", "));
    else setStatus("Config reloaded " + clockText(platform_.scheduler.now()));
    log("Config reloaded");
    broadcastState();
}

std::uint16_t AppDelegate::localPort() const {
    return listeningLocalPort_.value_or(static_cast<std::uint16_t>(config_.server.localPort));
}

std::uint16_t AppDelegate::devicePort() const {
    return listeningDevicePort_.value_or(static_cast<std::uint16_t>(config_.server.port));
}

// ---- State push

std::vector<EdgeProfile> AppDelegate::shownProfiles() {
    const auto browser = edge_->browser();
    if (!browser) return {};
    if (browser->key == "edge" && !edge_->configured().empty()) return edge_->configured();
    return Browser::worthShowing(edge_->found());
}

LiveState AppDelegate::live() {
    const bool locked = lock_->isLocked();
    LiveState s;
    s.apps = apps_->snapshot();
    s.edgeProfiles = shownProfiles();
    s.installed = installed_;
    s.nowPlaying = music_->nowPlaying();
    if (auto art = music_->art()) s.art = art->first;
    s.volume = volume_->level();
    s.recent = recent_->files();
    s.meeting = teams_->view();
    s.lights = lights_->lights();
    if (!locked) s.windows = windowControl_->windows;
    s.browser = edge_->browser();
    s.nextMeeting = calendar_->next();
    s.focusReady = quick_->focusReady();
    s.awake = quick_->awake();
    s.newItems = newItems_;
    return s;
}

ServerMessage AppDelegate::currentMessage() { return dispatcher_.outbound(lock_->isLocked(), live()); }

void AppDelegate::broadcastState() {
    if (server_) server_->broadcast(currentMessage());
}

void AppDelegate::lockChanged() {
    windowControl_->windows.clear();
    windowControl_->elements.clear();
    if (lock_->isLocked()) (void)quick_->setAwake(false);
    broadcastState();
}

void AppDelegate::meetingChanged() {
    followCall();
    broadcastState();
}

void AppDelegate::systemSample(const SystemView& sample) {
    if (!server_) return;
    if (auto message = dispatcher_.systemMessage(lock_->isLocked(), sample)) server_->broadcast(*message);
}

std::optional<std::string> AppDelegate::icon(const std::string& id) {
    auto allowed = [&] {
        const auto& d = dispatcher_;
        if (d.configBundleIDs.contains(id)) return true;
        if (auto browser = edge_->browser(); browser && browser->bundleID == id) {
            if (browser->key == "edge" && !edge_->configured().empty()) return true;
            if (!Browser::worthShowing(edge_->found()).empty()) return true;
        }
        for (const auto& item : newItems_)
            if (item.bundleID == id) return true;
        if (d.launcherEditable || d.folders)
            for (const auto& app : installed_)
                if (app.bundleID == id) return true;
        for (const auto& file : recent_->files())
            if (file.app && *file.app == id) return true;
        if (d.hasMedia) {
            const auto& playing = music_->nowPlaying();
            if (playing && playing->bundleID == id) return true;
        }
        for (const auto& app : d.visible(apps_->snapshot()))
            if (app.bundleID == id) return true;
        return false;
    };
    if (!allowed()) return std::nullopt;
    return icons_->png(id);
}

// ---- Commands

void AppDelegate::handle(const std::string& text, const std::string& device, const Server::Reply& reply) {
    const auto decision = dispatcher_.decide(text, lock_->isLocked(), live());
    if (auto refusal = decision.refusal()) {
        record(device, "refused", Refusals::rawValue(*refusal));
        return;
    }
    const Command& command = *decision.command();
    const std::string outcome = std::holds_alternative<Command::LockMac>(command.value)
                                    ? lockMac(device)
                                    : route(command, reply);
    record(device, command.summary(), outcome);
}

std::string AppDelegate::route(const Command& command, const Server::Reply& reply) {
    auto send = [&](const ServerMessage& message) {
        if (reply) reply(message);
    };
    return std::visit(
        [&](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Command::Run>) {
                return std::visit(
                    [&](const auto& action) -> std::string {
                        using A = std::decay_t<decltype(action)>;
                        if constexpr (std::is_same_v<A, Action::App>) return runner_->perform(command);
                        else if constexpr (std::is_same_v<A, Action::Media>) return music_->perform(action.command);
                        else return teams_->perform(action.command);
                    },
                    c.action.value);
            } else if constexpr (std::is_same_v<T, Command::App>) {
                if (c.verb != AppVerb::windows) return runner_->perform(command);
                const auto windows = windowControl_->list(c.bundleID);
                if (windows.size() < 2)
                    return runner_->perform(Command{Command::App{AppVerb::activate, c.bundleID}});
                send(dispatcher_.windowsMessage(lock_->isLocked(), c.bundleID, live()));
                return "ok (" + std::to_string(windows.size()) + " windows listed)";
            } else if constexpr (std::is_same_v<T, Command::EdgeProfile>) {
                return edge_->open(c.profile);
            } else if constexpr (std::is_same_v<T, Command::EditLauncher>) {
                return editLauncher(c.edit, reply);
            } else if constexpr (std::is_same_v<T, Command::Volume>) {
                return volume_->set(c.level);
            } else if constexpr (std::is_same_v<T, Command::OpenRecent>) {
                return recent_->open(c.file);
            } else if constexpr (std::is_same_v<T, Command::Light>) {
                return lights_->set(c.light, c.change);
            } else if constexpr (std::is_same_v<T, Command::RaiseWindow>) {
                return raiseWindow(c.window);
            } else if constexpr (std::is_same_v<T, Command::Desktop>) {
                return desktop(c.move);
            } else if constexpr (std::is_same_v<T, Command::OpenFolder>) {
                return runner_->open(c.folder);
            } else if constexpr (std::is_same_v<T, Command::JoinMeeting>) {
                return calendar_->join(c.url);
            } else if constexpr (std::is_same_v<T, Command::Focus>) {
                return quick_->runFocus(c.shortcut);
            } else if constexpr (std::is_same_v<T, Command::Capture>) {
                return capture(c.kind);
            } else if constexpr (std::is_same_v<T, Command::Awake>) {
                return quick_->setAwake(c.on);
            } else if constexpr (std::is_same_v<T, Command::NewItem>) {
                return quick_->newItem(c.item);
            } else if constexpr (std::is_same_v<T, Command::ListInstalled>) {
                installed_ = resolver_.installed();
                send(dispatcher_.installedMessage(lock_->isLocked(), live()));
                return "ok";
            } else if constexpr (std::is_same_v<T, Command::ListDesktops>) {
                const auto windows = windowControl_->listAll(dispatcher_.visible(apps_->snapshot()));
                send(dispatcher_.desktopsMessage(lock_->isLocked(), live()));
                if (!platform_.accessibility.isTrusted()) return "no Accessibility permission";
                return "ok (" + std::to_string(windows.size()) + " windows listed)";
            } else if constexpr (std::is_same_v<T, Command::ListLibrary>) {
                installed_ = resolver_.installed();
                send(dispatcher_.libraryMessage(lock_->isLocked(), live()));
                return "ok (" + std::to_string(installed_.size()) + " apps)";
            } else {
                static_assert(std::is_same_v<T, Command::LockMac>);
                return "not handled here";
            }
        },
        command.value);
}

std::string AppDelegate::editLauncher(const LauncherEdit& edit, const Server::Reply& reply) {
    // The edit is made on the launcher as shown and carried over to the saved list, so
    // saved apps that are not found just now stay in the file.
    const auto& shown = dispatcher_.launcherBundleIDs;
    std::vector<std::string> saved = shown;
    auto loaded = launcherStore_.load();
    if (loaded.note) log(*loaded.note);
    if (loaded.bundleIDs) saved = std::move(*loaded.bundleIDs);
    const auto next = SavedLauncher::edit(saved, shown, edit);
    try {
        launcherStore_.save(next);
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
    apply(config_);
    broadcastState();
    if (reply) reply(dispatcher_.installedMessage(lock_->isLocked(), live()));
    return "ok";
}

std::string AppDelegate::raiseWindow(const AppWindow& window) {
    const auto element = windowControl_->elements.find(window.id);
    const auto app = windowControl_->running(window.bundleID);
    if (element == windowControl_->elements.end() || !app) return "window gone";
    auto& ax = platform_.accessibility;
    if (windowControl_->flag(element->second, "AXMinimized")) ax.setFlag(element->second, "AXMinimized", false);
    const bool raised = ax.perform(element->second, "AXRaise");
    ax.setFlag(element->second, "AXMain", true);
    platform_.workspace.activate(*app);
    return raised ? "ok" : "failed";
}

std::string AppDelegate::keystroke(std::uint16_t keyCode, std::uint64_t flags) {
    if (!platform_.accessibility.isTrusted()) return "no Accessibility permission";
    return platform_.accessibility.postKeystroke(keyCode, flags) ? "ok (shortcut)" : "failed";
}

std::string AppDelegate::desktop(DesktopMove move) {
    switch (move) {
        // Where the desktop has no overview, saying "ok" would be a lie.
        case DesktopMove::overview: return platform_.accessibility.showOverview() ? "ok" : "failed";
        case DesktopMove::left: return keystroke(123, KeyFlags::controlArrows);
        case DesktopMove::right: return keystroke(124, KeyFlags::controlArrows);
    }
    return "failed";
}

std::string AppDelegate::capture(CaptureKind kind) {
    return keystroke(kind == CaptureKind::screen ? 20 : 23, KeyFlags::commandShift);
}

std::string AppDelegate::lockMac(const std::string& device) {
    if (lightsOffWithLock_) {
        for (const auto& light : lights_->lights()) {
            if (!light.state.on) continue;
            const auto answer = lights_->set(light, LightChange{.on = false});
            record(device, "light " + light.name + " off (Lock button)", answer);
        }
    }
    auto& source = platform_.lockSource;
    if (source.lockScreen()) return "ok";
    // Without a login session there is nothing to ask; only a keystroke could lock then.
    if (source.read().state == LockSource::Reading::State::noSession) return keystroke(12, KeyFlags::commandControl);
    return "failed";
}

// ---- Logs

void AppDelegate::log(std::string_view message) { logs_.log(message); }

void AppDelegate::record(std::string_view device, std::string_view what, std::string_view outcome) {
    logs_.record(device, what, outcome);
}

std::string AppDelegate::versionText() const {
    std::string out = platform_.bundle.version().value_or("dev");
    if (auto build = platform_.bundle.build()) out += " (" + *build + ")";
    return out;
}

// ---- Devices and networks

void AppDelegate::updateDeviceListeners() {
    const std::string host = NetworkWatcher::hostName();
    auto& scheduler = platform_.scheduler;

    // Made once; a failure is tried again at once for another name and, for the same name,
    // on a report some minutes later (the key store or the name may have been mended).
    if (!identity_) {
        const auto now = scheduler.monotonic();
        const bool again = identityTriedAt_ && now - *identityTriedAt_ >= identityRetry;
        if (identityTriedFor_ != host || again) {
            identityTriedFor_ = host;
            identityTriedAt_ = now;
            identity_ = TLSIdentity::loadOrCreate(platform_.keys, access_, platform_.random, host, scheduler.now(),
                                                  whileAlive([this](const std::string& note) { log(note); }));
            identityPin_ = identity_ ? TLSIdentity::pin(identity_->leaf()) : std::nullopt;
        }
    }

    std::vector<std::string> before, after;
    if (server_) {
        const auto targets = network_->trustedTargets();
        before = server_->deviceListenerKeys();
        // A listener admits peers by the mask it was made with, so one whose interface
        // changed its mask is made anew.
        std::vector<ListenTarget> unchanged;
        for (const auto& target : targets) {
            auto known = listenerMasks_.find(target.name + " " + target.address);
            if (known == listenerMasks_.end() || known->second == target.mask) unchanged.push_back(target);
        }
        if (unchanged.size() != targets.size()) server_->listenForDevices(unchanged, identity_, host);
        server_->listenForDevices(targets, identity_, host);
        listenerMasks_.clear();
        for (const auto& target : targets) listenerMasks_[target.name + " " + target.address] = target.mask;
        after = server_->deviceListenerKeys();
    }

    const auto summary = network_->summary();
    if (summary != lastNetworkSummary_) {
        lastNetworkSummary_ = summary;
        log("Networks: " + summary);
    }
    if (after == before) return;
    if (after.empty()) {
        log("Not listening for devices");
        return;
    }
    const auto port = server_->deviceListenerPort(after.front()).value_or(devicePort());
    log("Listening for devices on " + joined(after, ", ") + " at https://" + host + ":" + std::to_string(port) + "/");
}

void AppDelegate::startPairing() {
    auto& scheduler = platform_.scheduler;
    const std::string code = pairing_.begin(scheduler.monotonic(), platform_.random);
    const std::string host = NetworkWatcher::hostName();
    const std::string address = "https://" + host + ":" + std::to_string(devicePort()) + "/";
    // Without a pin the square carries only the address.
    const std::string link =
        identityPin_ ? PairingLink{host, devicePort(), *identityPin_, pairing_.ticket(scheduler.monotonic())}.text()
                     : address;
    pairingWindow_->show({code, address, link});
}

void AppDelegate::expirePairing() {
    if (pairingWindow_->shown() && !pairing_.isPairing(platform_.scheduler.monotonic())) pairingWindow_->close();
    retryDeviceSave();
}

std::optional<std::string> AppDelegate::redeem(const std::string& code, const std::string& name) {
    auto& scheduler = platform_.scheduler;
    auto redeemed = pairing_.redeem(code, name, scheduler.monotonic(), scheduler.now(), platform_.random);
    if (!redeemed) {
        recordRefusal();
        return std::nullopt;
    }
    saveDevices();
    pairingWindow_->close();
    record(redeemed->device.name + " (" + redeemed->device.id + ")", "pair", "ok");
    return redeemed->token;
}

void AppDelegate::revoke(const std::string& deviceID) {
    const auto& devices = pairing_.devices();
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) { return d.id == deviceID; });
    if (it == devices.end()) return;
    const std::string what = "revoke " + it->name + " (" + it->id + ")";
    // Gone from the pairing state at once, so no session of this run admits it again,
    // whether or not the file can be written now.
    pairing_.revoke(deviceID);
    saveDevices();
    if (server_) server_->disconnect(deviceID);
    record(thisMac, what, "ok");
}

void AppDelegate::saveDevices() {
    if (access_.saveDevices(pairing_.devices())) {
        devicesUnsaved_ = false;
        return;
    }
    // The store has reported it; the list is written again later, less often each time.
    devicesUnsaved_ = true;
    deviceSaveDelay_ = firstDeviceSaveDelay;
    nextDeviceSave_ = platform_.scheduler.monotonic() + deviceSaveDelay_;
}

void AppDelegate::retryDeviceSave() {
    if (!devicesUnsaved_ || platform_.scheduler.monotonic() < nextDeviceSave_) return;
    if (access_.saveDevices(pairing_.devices())) {
        devicesUnsaved_ = false;
        log("Paired devices saved to " + access_.devicesPath());
        return;
    }
    deviceSaveDelay_ = std::min(deviceSaveDelay_ * 2, lastDeviceSaveDelay);
    nextDeviceSave_ = platform_.scheduler.monotonic() + deviceSaveDelay_;
}

void AppDelegate::recordRefusal() {
    // A flood of wrong codes must not fill the disk: a few lines a minute, and a count of
    // the others with the next line written.
    const auto now = platform_.scheduler.monotonic();
    if (!refusalWindowStart_ || now - *refusalWindowStart_ >= refusalWindow) {
        refusalWindowStart_ = now;
        refusalsInWindow_ = 0;
    }
    if (refusalsInWindow_ >= refusalsPerWindow) {
        ++refusalsUnrecorded_;
        return;
    }
    ++refusalsInWindow_;
    std::string outcome = "refused";
    if (refusalsUnrecorded_ > 0) {
        outcome += " (and " + std::to_string(refusalsUnrecorded_) + " more before, not recorded)";
        refusalsUnrecorded_ = 0;
    }
    record("unpaired", "pair", outcome);
}

void AppDelegate::trustNetwork() {
    network_->trustCurrentNetworks();
    record(thisMac, "trust network", "ok");
}

void AppDelegate::forgetNetworks() {
    network_->forgetAllNetworks();
    record(thisMac, "forget all networks", "ok");
}

// Music pausing and lights for calls come with their controllers; until then only
// whether a call is on is followed.
void AppDelegate::followCall() {
    const auto view = teams_->view();
    wasInCall_ = view && view->inMeeting;
}

}  // namespace panelwick
