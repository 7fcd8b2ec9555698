/*
 * Builds the Linux services in two steps and gathers them into one Platform. The constructor makes
 * just what claimSingleCopy() needs, so a second copy can leave before the event loop and the
 * other services exist. start() then makes the loop and the rest, each service after those it is
 * handed, and picks the window system from the session's environment variables. The object owns
 * all of it, so it has to outlive the references that start() and loop() return.
 */
#include "platform/linux/LinuxPlatform.hpp"

#include <asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/apps/WindowBackend.hpp"
#include "platform/AccessibleTree.hpp"
#include "platform/Accessibility.hpp"
#include "platform/AppCatalogue.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Bundle.hpp"
#include "platform/DefaultApps.hpp"
#include "platform/DocumentSearch.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/HttpClient.hpp"
#include "platform/KeyStore.hpp"
#include "platform/LauncherBadges.hpp"
#include "platform/LockSource.hpp"
#include "platform/LoginItem.hpp"
#include "platform/MediaSource.hpp"
#include "platform/NetworkSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/PowerAssertions.hpp"
#include "platform/ProcessRunner.hpp"
#include "platform/Scheduler.hpp"
#include "platform/ServiceDiscovery.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/SingleCopy.hpp"
#include "platform/StatusItem.hpp"
#include "platform/SystemSource.hpp"
#include "platform/SystemRandom.hpp"
#include "platform/Transport.hpp"
#include "platform/WebSocketClient.hpp"
#include "platform/WindowSystem.hpp"
#include "platform/WorkQueue.hpp"
#include "platform/Workspace.hpp"

namespace panelwick {

namespace {

// An unset variable and an empty one both come back as an empty string, so callers test with
// empty() alone. The null check is needed because a std::string cannot be built from a null
// pointer.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Reads the session's variables once, so the choice holds for the whole run. The none case breaks
// out of the switch to the last return, because start() needs an object to dereference on that
// path too.
std::unique_ptr<WindowSystem> makeSessionWindowSystem(asio::io_context& io, const Bundle& bundle, const Paths& paths) {
    const SessionFacts session{.sessionType = environment("XDG_SESSION_TYPE"),
                               .waylandDisplay = environment("WAYLAND_DISPLAY"),
                               .display = environment("DISPLAY"),
                               .swaySocket = environment("SWAYSOCK"),
                               .currentDesktop = environment("XDG_CURRENT_DESKTOP")};
    switch (chooseWindowBackend(session)) {
        case WindowBackend::x11:
            // An empty DISPLAY is passed on as no display name at all, not as an empty name; ":0"
            // goes through as it is.
            return makeX11WindowSystem(io, session.display.empty() ? std::nullopt : std::optional(session.display));
        case WindowBackend::sway: return makeSwayWindowSystem(io, session.swaySocket);
        case WindowBackend::kwin: return makeKWinWindowSystem(io);
        case WindowBackend::gnome:
            return makeGnomeWindowSystem(io, bundle.resources() + "/gnome-shell-extension", paths.dataHome());
        case WindowBackend::none: break;
    }
    return makeAbsentWindowSystem("Windows: this Wayland session (" +
                                  (session.currentDesktop.empty() ? std::string("unknown desktop") : session.currentDesktop) +
                                  ") lets no app see or raise other apps' windows, so window lists, raising and "
                                  "shortcuts are off");
}

}  // namespace

// Initialisation follows the order of the fields in the class, so paths_ exists before singleCopy_
// asks it for the support folder; keep it declared first.
LinuxPlatform::LinuxPlatform()
    : paths_(makeLinuxPaths()), bundle_(makeLinuxBundle()), singleCopy_(makeLinuxSingleCopy(paths_->supportFolder())) {}

// Left to field order, the pool would be destroyed only after the services declared below it, such
// as http_ and audio_, while its jobs might still be using them. Resetting it here puts it ahead
// of them.
LinuxPlatform::~LinuxPlatform() { workers_.reset(); }

// Only the answer `another` stops the program; any other outcome of the claim lets it go on.
bool LinuxPlatform::claimSingleCopy() {
    const auto id = bundle_->identifier();
    return !id || singleCopy_->claim(*id) != SingleCopy::Claim::another;
}

Platform& LinuxPlatform::start() {
    if (platform_) throw std::logic_error("LinuxPlatform started twice");
    loop_ = std::make_unique<asio::io_context>();
    auto& io = *loop_;
    // The order matters from here: the pool and the status item are handed the scheduler, the
    // workspace the catalogue, and the sockets the random source, so each of those is made first.
    scheduler_ = makeLinuxScheduler(io);
    workers_ = makeLinuxWorkerPool(*scheduler_, 4);
    processes_ = makeLinuxProcessRunner();
    catalogue_ = makeLinuxAppCatalogue(paths_->applicationFolders());
    workspace_ = makeLinuxWorkspace(*catalogue_, standardWorkspaceFolders(*paths_));
    accessibility_ = makeLinuxAccessibility();
    lockSource_ = makeLinuxLockSource(io);
    transport_ = makeLinuxTransport(io);
    statusItem_ = makeTerminalStatusItem(*scheduler_, 0, 1);
    random_ = makeSystemRandom();
    http_ = makeCurlHttpClient();
    keys_ = makeLinuxKeyStore(paths_->supportFolder() + "/keys");
    network_ = makeLinuxNetworkSystem(io);
    // The error_code overload keeps a failed read from throwing. The path is then empty,
    // autostartEntry() refuses it, and the login item reads as off instead of stopping the start.
    std::error_code exeError;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", exeError);
    loginItem_ = makeXdgLoginItem(*paths_, exeError ? std::string() : executable.string());
    sockets_ = makeLinuxWebSocketClient(io, *random_);
    accessibleTree_ = makeLinuxAccessibleTree();
    calendars_ = makeLinuxCalendarStore(*scheduler_);
    discovery_ = makeAvahiServiceDiscovery(*scheduler_);
    systemSource_ = makeLinuxSystemSource(paths_->home());
    media_ = makeLinuxMediaSource(io);
    audio_ = makePulseAudioOutput();
    defaults_ = makeLinuxDefaultApps();
    documents_ = makeLinuxDocumentSearch(*scheduler_, paths_->dataHome() + "/recently-used.xbel");
    windowSystem_ = makeSessionWindowSystem(io, *bundle_, *paths_);
    launcherBadges_ = makeLinuxLauncherBadges(io);
    power_ = makeLinuxPowerAssertions(io);
    screenCapture_ = makePortalScreenCapture(io);
    // Each service is dereferenced here, so all of them must have been made above. emplace returns
    // a reference to the Platform held in platform_, which stays good as long as this object
    // lives.
    return platform_.emplace(Platform{
        .scheduler = *scheduler_,
        .workers = *workers_,
        .paths = *paths_,
        .bundle = *bundle_,
        .processes = *processes_,
        .catalogue = *catalogue_,
        .workspace = *workspace_,
        .accessibility = *accessibility_,
        .lockSource = *lockSource_,
        .transport = *transport_,
        .statusItem = *statusItem_,
        .singleCopy = *singleCopy_,
        .random = *random_,
        .http = *http_,
        .keys = *keys_,
        .network = *network_,
        .loginItem = *loginItem_,
        .sockets = *sockets_,
        .accessibleTree = *accessibleTree_,
        .calendars = *calendars_,
        .discovery = *discovery_,
        .systemSource = *systemSource_,
        .media = *media_,
        .audio = *audio_,
        .defaults = *defaults_,
        .documents = *documents_,
        .windowSystem = *windowSystem_,
        .launcherBadges = *launcherBadges_,
        .power = *power_,
        .screenCapture = *screenCapture_,
    });
}

asio::io_context& LinuxPlatform::loop() {
    if (!loop_) throw std::logic_error("LinuxPlatform not started");
    return *loop_;
}

}  // namespace panelwick
