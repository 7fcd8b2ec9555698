// The application delegate's construction, start-up, applying and reloading the
// configuration, and its logs. State push is in AppDelegateState.cpp, command routing in
// AppDelegateCommands.cpp, devices and pairing in AppDelegateDevices.cpp, the menu in
// AppDelegateMenu.cpp.
#include "agent/AppDelegate.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>

#include "agent/runtime/Install.hpp"
#include "agent/runtime/Version.hpp"
#include "core/base/Text.hpp"
#include "platform/runtime/Bundle.hpp"
#include "platform/common/ConfigFile.hpp"
#include "platform/common/Files.hpp"
#include "platform/common/Host.hpp"
#include "platform/runtime/Paths.hpp"
#include "platform/quick/ScreenCapture.hpp"
#include "platform/menu/StatusItem.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "platform/runtime/WorkerPool.hpp"

namespace panelwick {

namespace {

// The time of day in the user's own form (the locale's time format).
std::string clockText(std::chrono::system_clock::time_point now) {
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified, so the result is empty instead of whatever the buffer holds.
    const std::tm tm = host::localTime(now);
    char buffer[64];
    if (std::strftime(buffer, sizeof buffer, "%X", &tm) == 0) return {};
    return buffer;
}

// Works on the text of the path alone: the file need not exist and symbolic links are not
// followed. With base "/srv/app", "../a.yaml" becomes "/srv/a.yaml"; an absolute path ignores the
// base and is only normalised.
std::string absolute(const std::string& path, const std::string& base) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::path(base) / p;
    return p.lexically_normal().string();
}

}  // namespace

// ---- Arguments

std::optional<std::string> Arguments::value(std::string_view flag) const {
    // The first occurrence decides, even when a later one has a value. A flag in last place gives
    // nothing, and the next argument is taken as it stands: in "--config --dashboard x" the value
    // of --config is "--dashboard".
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == flag) return i + 1 < list.size() ? std::optional(list[i + 1]) : std::nullopt;
    return std::nullopt;
}

bool Arguments::has(std::string_view flag) const { return std::find(list.begin(), list.end(), flag) != list.end(); }

// ---- Controllers

std::unique_ptr<AppWatcher> ControllerFactory::appWatcher() {
    return std::make_unique<AppWatcher>(AppWatcher::Services{.scheduler = platform_.scheduler,
                                                             .queue = platform_.workers.sharedQueue(),
                                                             .apps = runningApps(),
                                                             .badges = platform_.launcherBadges,
                                                             .processRunner = platform_.processRunner});
}
std::unique_ptr<Updater> ControllerFactory::updater() {
    // No packageTool: Linux has no tool that vouches for an installer package's signer.
    Updater::Setup setup;
    // The error_code form keeps a missing temporary folder from throwing out of start-up; the
    // setup then keeps its default for that field.
    std::error_code ec;
    const auto temporary = std::filesystem::temp_directory_path(ec);
    if (!ec) setup.temporaryFolder = temporary.string();
    return std::make_unique<Updater>(platform_.scheduler, platform_.workers.sharedQueue(), platform_.bundle,
                                     platform_.http, platform_.processRunner, platform_.workspace, platform_.random,
                                     std::move(setup));
}
std::unique_ptr<LockWatcher> ControllerFactory::lockWatcher() {
    return std::make_unique<LockWatcher>(platform_.lockSource);
}
std::unique_ptr<EdgeWatcher> ControllerFactory::edgeWatcher() {
    return std::make_unique<EdgeWatcher>(EdgeWatcher::Services{.scheduler = platform_.scheduler,
                                                               .workspace = platform_.workspace,
                                                               .defaultApps = platform_.defaultApps,
                                                               .paths = platform_.paths,
                                                               .windows = &platform_.windowSystem,
                                                               .catalogue = &platform_.catalogue});
}
std::unique_ptr<MusicPlayer> ControllerFactory::musicPlayer() {
    return std::make_unique<MusicPlayer>(platform_.scheduler, platform_.workers, platform_.media, platform_.http);
}
std::unique_ptr<VolumeControl> ControllerFactory::volumeControl() {
    return std::make_unique<VolumeControl>(platform_.scheduler, platform_.workers, platform_.audio);
}
std::unique_ptr<RecentWatcher> ControllerFactory::recentWatcher() {
    return std::make_unique<RecentWatcher>(RecentWatcher::Services{.scheduler = platform_.scheduler,
                                                                   .search = platform_.documents,
                                                                   .defaultApps = platform_.defaultApps,
                                                                   .workspace = platform_.workspace,
                                                                   .paths = platform_.paths});
}
std::unique_ptr<TeamsControl> ControllerFactory::teamsControl(AccessStore& store) {
    return std::make_unique<TeamsControl>(TeamsControl::Services{
        .scheduler = platform_.scheduler,
        .workers = platform_.workers,
        .workspace = platform_.workspace,
        .windows = platform_.windowSystem,
        .webSocketClient = platform_.webSocketClient,
        .tree = platform_.accessibleTree,
        .store = store,
    });
}
std::unique_ptr<LightsControl> ControllerFactory::lightsControl() {
    return std::make_unique<LightsControl>(platform_.scheduler, platform_.workers.sharedQueue(), platform_.http,
                                           platform_.discovery);
}
std::unique_ptr<SystemWatcher> ControllerFactory::systemWatcher() {
    return std::make_unique<SystemWatcher>(platform_.scheduler, platform_.systemSource);
}
std::unique_ptr<CalendarWatcher> ControllerFactory::calendarWatcher() {
    return std::make_unique<CalendarWatcher>(platform_.scheduler, platform_.calendars, platform_.workspace);
}
std::unique_ptr<QuickControl> ControllerFactory::quickControl() {
    return std::make_unique<QuickControl>(QuickControl::Services{.scheduler = platform_.scheduler,
                                                                 .queue = platform_.workers.sharedQueue(),
                                                                 .processRunner = platform_.processRunner,
                                                                 .apps = runningApps(),
                                                                 .powerAssertions = platform_.powerAssertions});
}
std::unique_ptr<NetworkWatcher> ControllerFactory::networkWatcher(AccessStore& store) {
    return std::make_unique<NetworkWatcher>(platform_.scheduler, platform_.workers.sharedQueue(), platform_.network, store);
}
std::unique_ptr<IconProvider> ControllerFactory::iconProvider() {
    return std::make_unique<IconProvider>(platform_.workspace);
}
std::unique_ptr<ActionRunner> ControllerFactory::actionRunner() {
    return std::make_unique<ActionRunner>(runningApps(), platform_.paths);
}
std::unique_ptr<PairingWindow> ControllerFactory::pairingWindow() { return std::make_unique<PairingWindow>(); }
std::unique_ptr<WindowControl> ControllerFactory::windowControl() {
    return std::make_unique<WindowControl>(runningApps());
}

// ---- Construction


AppDelegate::AppDelegate(Platform& platform, Options options, ControllerFactory* factory)
    : platform_(platform),
      options_(std::move(options)),
      logs_(platform.paths.logsFolder(), [&scheduler = platform.scheduler] { return scheduler.now(); },
            options_.errorFD),
      access_(platform.paths, platform.keys),
      settingsStore_(platform.paths),
      launcherStore_(platform.paths, [&scheduler = platform.scheduler] { return scheduler.now(); }, &platform.workers),
      resolver_(platform.catalogue),
      statusText_("Starting\u2026"),
      config_(Config::placeholder()),
      dispatcher_(Config::placeholder(), {}) {
    // Both the standard factory and the reference to it end with this constructor. The controllers
    // are owned by the members they are assigned to, so nothing here may keep a pointer to the
    // factory.
    ControllerFactory standard(platform);
    ControllerFactory& make = factory ? *factory : standard;
    apps_ = make.appWatcher();
    updater_ = make.updater();
    lock_ = make.lockWatcher();
    edge_ = make.edgeWatcher();
    music_ = make.musicPlayer();
    volume_ = make.volumeControl();
    recent_ = make.recentWatcher();
    teams_ = make.teamsControl(access_);
    lights_ = make.lightsControl();
    system_ = make.systemWatcher();
    calendar_ = make.calendarWatcher();
    quick_ = make.quickControl();
    network_ = make.networkWatcher(access_);
    icons_ = make.iconProvider();
    runner_ = make.actionRunner();
    pairingWindow_ = make.pairingWindow();
    windowControl_ = make.windowControl();
    // Loaded here because the first apply() lays these settings over the configuration.
    settings_ = settingsStore_.load();
}

AppDelegate::~AppDelegate() {
    // Callbacks still held by the server or a controller become no-ops from here on.
    life_.reset();
    // Timers and server are taken down by hand, while the controllers and stores their callbacks
    // use are still whole, instead of leaving it to the order in which the members are declared.
    timers_.clear();
    server_.reset();
}

// ---- Start-up

void AppDelegate::applicationDidFinishLaunching() {
    const auto& args = options_.arguments;
    const auto& cwd = options_.workingFolder;
    const bool installed = platform_.bundle.isInstalled();

    // A flag on the command line wins over everything, then comes the installed location, then the
    // working folder. The dashboard below is chosen in the same order but independently, so one
    // flag can be given without the other.
    if (auto path = args.value("--config")) configURL_ = absolute(*path, cwd);
    else if (installed) configURL_ = Install::userConfig(platform_.paths, platform_.bundle);
    else configURL_ = absolute("config/panelwick.yaml", cwd);

    if (auto path = args.value("--dashboard")) dashboard_ = absolute(*path, cwd);
    else if (installed) dashboard_ = Install::resources(platform_.bundle) + "/Dashboard";
    else dashboard_ = absolute("Dashboard", cwd);

    // Must be set before loadDevices(), since a problem met while reading the devices is dropped
    // as long as no handler is there.
    access_.onProblem = whileAlive([this](const std::string& text) { log(text); });
    pairing_ = Pairing(access_.loadDevices());

    // Until this flag is set, setStatus() only stores its text. The line below shows whatever has
    // been stored so far, normally the text from the constructor.
    statusItemMade_ = true;
    platform_.statusItem.showStatus(statusText_);
    installMenu();

    try {
        // The date is taken before reading: a change made while reading shows next tick.
        const auto date = files::modifiedTime(*configURL_);
        config_ = ConfigFile::load(*configURL_);
        configModified_ = date;
    } catch (const std::exception& e) {
        // Returning here leaves the server and the heartbeat unstarted. Since the heartbeat is
        // what rereads a changed file, correcting the configuration afterwards is not noticed by
        // it; the menu and the status text stay.
        stop(std::string("Config: ") + e.what());
        return;
    }
    // Runs before the server exists, so a message that reaches broadcastSoon() during this call is
    // dropped. The missing launcher entries can be ignored because apply() logs them itself.
    apply(config_);

    // Held in a local until start() has succeeded, so a server that failed to start is destroyed
    // on return and never reaches server_. The callbacks go in before start() so that the first
    // connection already finds them.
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
    // The local port is the one the listener reports, with the configured one as fallback. Both
    // ports are remembered because config_ is replaced on reload while the listeners stay where
    // they are.
    listeningLocalPort_ = server_->localListenerPort().value_or(static_cast<std::uint16_t>(config_.server.localPort));
    listeningDevicePort_ = static_cast<std::uint16_t>(config_.server.port);

    wireControllers();
    startWatchers();
    timers_.push_back(platform_.scheduler.every(std::chrono::seconds(1), whileAlive([this] { heartbeatTick(); })));
    setStatus("Running");

    log(std::string(productName) + " " + versionText());
    log("Dashboard for this computer: http://127.0.0.1:" + std::to_string(localPort()) + "/ (config " + *configURL_ +
        ")");
    log("Dashboard for paired devices: https://" + NetworkWatcher::hostName() + ":" + std::to_string(devicePort()) +
        "/");
    std::vector<std::string> names;
    for (const auto& device : pairing_.devices()) names.push_back(device.name);
    log("Paired devices remembered: " + (names.empty() ? std::string("none") : text::joined(names, ", ")));
    if (auto note = platform_.windowSystem.startNote(); !note.empty()) log(note);
}

void AppDelegate::setStatus(std::string text) {
    statusText_ = std::move(text);
    if (statusItemMade_) platform_.statusItem.showStatus(statusText_);
}

// Ends nothing by itself: it shows the text and logs it, and the caller has to return. A failed
// reload uses it too, and the app then runs on with its earlier configuration.
void AppDelegate::stop(std::string text) {
    setStatus(text);
    log(text);
}

// Comes after the first apply(), so the watchers start with their settings in place. The calendar
// is missing here because apply() begins and stops it as its card comes and goes.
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
    // The user's settings are laid over a copy, and everything below reads c. config_ keeps the
    // file's own values, so each call starts from those and not from an earlier merge.
    const Config c = settings_.applied(config);

    std::vector<std::string> names = c.launcher;
    if (c.launcherEditable) {
        auto saved = launcherStore_.load();
        if (saved.note) log(*saved.note);
        // A saved list replaces the configured one as a whole and is not merged with it. The test
        // is for presence, so a saved empty list gives an empty launcher instead of bringing the
        // configured names back.
        if (saved.bundleIDs) names = std::move(*saved.bundleIDs);
    }
    auto resolution = resolver_.resolve(names);
    // From here on the has... flags describe the new configuration. updateLights() reads
    // dispatcher_ and not c, so it must stay below this assignment.
    dispatcher_ = Dispatcher(c, resolution.apps);
    const auto& d = dispatcher_;

    apps_->setBadgeBundleIDs(c.switcher.badges);

    // Off empties the card; a new any-player flag forgets the source and reads again.
    music_->setEnabled(d.hasMedia);
    music_->setAnyPlayer(c.media ? c.media->anyPlayer : false);

    volume_->setEnabled(d.hasVolume);
    recent_->setSettings(c.recent);

    // Only a real change gets through, so a reload that touched something else causes no extra
    // tick. The tick makes the change take effect now instead of at the next regular one.
    if (teams_->enabled() != d.hasMeeting) {
        teams_->setEnabled(d.hasMeeting);
        teams_->tick();
    }

    lightsFollowCalls_ = c.lights ? c.lights->withMeetings : false;
    lightsOffWithLock_ = c.lights ? c.lights->offWithLock : false;
    musicPausesForCalls_ = c.media ? c.media->pauseForCalls : false;

    system_->setEnabled(d.hasSystem);

    updateLights();

    // begin() and stop() must match real changes of state: without this comparison every saved
    // edit of the file would begin an already running calendar again.
    if (calendar_->enabled() != d.hasNextMeeting) {
        calendar_->setEnabled(d.hasNextMeeting);
        if (d.hasNextMeeting) calendar_->begin();
        else calendar_->stop();
    }

    // Both conditions are needed: a copy run from a working folder never updates itself, whatever
    // the configuration says.
    updater_->setEnabled(c.updates && platform_.bundle.isInstalled());
    quick_->setFocusShortcut(d.focusShortcut);
    // Once the card is gone nobody could switch it off from there, so a keep-awake left from the
    // earlier configuration is ended here.
    if (!d.hasKeepAwake) (void)quick_->setAwake(false);
    newItems_ = d.hasNewItems ? quick_->installedNewItems() : std::vector<NewItem>{};

    // A different setting makes the watcher look again at once.
    edge_->setSetting(c.browser);
    // A copy, because c is const. Colours are brought to lower case, so "#FFAA00" in the file is
    // handed on as "#ffaa00".
    auto profiles = c.edge.profiles;
    for (auto& profile : profiles)
        if (profile.colour) profile.colour = text::toLowerASCII(*profile.colour);
    edge_->setConfigured(std::move(profiles));

    if (!resolution.missing.empty()) log("Launcher: not found on this computer: " + text::joined(resolution.missing, ", "));
    return resolution.missing;
}

// Passes the whole list each time, replacing the earlier one. Without a lights card the list is
// empty, which withdraws every subnet trusted before. It has to run again whenever the dispatcher
// or the trusted networks change.
void AppDelegate::updateLights() {
    std::vector<LightsControl::Subnet> subnets;
    if (dispatcher_.hasLights)
        for (const auto& target : network_->trustedTargets()) subnets.emplace_back(target.address, target.mask);
    lights_->setTrusted(std::move(subnets));
}

// The steps may end in this object being destroyed, so a weak reference is kept on the stack. The
// destructor resets life_; once the reference has expired, no member may be touched, which is why
// it is tested after each step that another one follows.
void AppDelegate::heartbeatTick() {
    auto life = std::weak_ptr<Life>(life_);
    // What waits for the end of this turn goes with the heartbeat, in one write to each session.
    soon_.push_back(ServerMessage::heartbeat());
    // A flush already posted by broadcastSoon() still runs later, but finds the list empty and
    // sends nothing, unless new messages have come in by then.
    flushSoon();
    if (life.expired()) return;
    reloadConfigIfChanged();
    if (life.expired()) return;
    expirePairing();
}

// Collects messages until the current turn ends. Only the one that makes the list non-empty posts
// a flush: three calls in one turn give one post and one broadcast of three messages, in order.
// Without a server the message is dropped, not kept for later.
void AppDelegate::broadcastSoon(ServerMessage message) {
    if (!server_) return;
    soon_.push_back(std::move(message));
    if (soon_.size() == 1) platform_.scheduler.post(whileAlive([this] { flushSoon(); }));
}

void AppDelegate::flushSoon() {
    // The list is emptied before sending, so a message queued during the broadcast starts a new
    // list with its own flush, and the one being sent does not change underneath. With no server
    // the taken messages are discarded.
    const auto messages = std::exchange(soon_, {});
    if (server_ && !messages.empty()) server_->broadcast(std::span<const ServerMessage>(messages));
}

void AppDelegate::reloadConfigIfChanged() {
    if (!configURL_) return;
    const auto date = files::modifiedTime(*configURL_);
    // Tests for a difference, not for a later date, so putting back an older copy of the file is
    // noticed as well.
    if (date == configModified_) return;
    // Remembered before loading, so a file with an error is reported once and not on every
    // heartbeat. The next save changes the date and brings another try.
    configModified_ = date;

    // Loaded into a local first: if loading throws, config_ and everything applied from it stay as
    // they were.
    Config fresh;
    try {
        fresh = ConfigFile::load(*configURL_);
    } catch (const std::exception& e) {
        stop(std::string("Config not reloaded: ") + e.what());
        return;
    }
    // Compared with what the listeners hold, which a reload never moves.
    const bool portsUnchanged = fresh.server.port == devicePort() && fresh.server.localPort == localPort();
    config_ = std::move(fresh);
    const auto missing = apply(config_);
    // One line has to serve, so the most pressing news wins: ports that need a restart, then
    // missing launcher entries, then plain success. Missing entries hidden by the first case are
    // still in the log.
    if (!portsUnchanged) setStatus("Config reloaded. Quit and start again to change the ports.");
    else if (!missing.empty()) setStatus("Launcher: not found: " + text::joined(missing, ", "));
    else setStatus("Config reloaded " + clockText(platform_.scheduler.now()));
    log("Config reloaded");
    // Sent last, so the sessions see the state after apply() and not a mixture of old and new.
    broadcastState();
}

// Before the server has started this is the configured port; afterwards it is the one being
// listened on. If the file then changes from 8000 to 9000, this still gives 8000, where the
// dashboard can really be reached until a restart.
std::uint16_t AppDelegate::localPort() const {
    return listeningLocalPort_.value_or(static_cast<std::uint16_t>(config_.server.localPort));
}

std::uint16_t AppDelegate::devicePort() const {
    return listeningDevicePort_.value_or(static_cast<std::uint16_t>(config_.server.port));
}

// ---- Logs

void AppDelegate::log(std::string_view message) { logs_.log(message); }

void AppDelegate::record(std::string_view device, std::string_view what, std::string_view outcome) {
    logs_.record(device, what, outcome);
}

// Gives "1.4.2 (57)" with version and build, "1.4.2" without a build, and "dev" in place of a
// version the bundle does not have.
std::string AppDelegate::versionText() const {
    std::string out = platform_.bundle.version().value_or("dev");
    if (auto build = platform_.bundle.build()) out += " (" + *build + ")";
    return out;
}

}  // namespace panelwick
