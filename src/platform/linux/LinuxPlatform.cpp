#include "platform/linux/LinuxPlatform.hpp"

#include <asio/io_context.hpp>
#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/apps/windows/WindowBackend.hpp"
#include "platform/meeting/AccessibleTree.hpp"
#include "platform/windows/Accessibility.hpp"
#include "platform/apps/AppCatalogue.hpp"
#include "platform/media/AudioOutput.hpp"
#include "platform/runtime/Bundle.hpp"
#include "platform/apps/DefaultApps.hpp"
#include "platform/recent/DocumentSearch.hpp"
#include "platform/calendar/CalendarStore.hpp"
#include "platform/http/HttpClient.hpp"
#include "platform/pairing/KeyStore.hpp"
#include "platform/apps/LauncherBadges.hpp"
#include "platform/runtime/LockSource.hpp"
#include "platform/runtime/LoginItem.hpp"
#include "platform/media/MediaSource.hpp"
#include "platform/pairing/NetworkSystem.hpp"
#include "platform/runtime/Paths.hpp"
#include "platform/quick/PowerAssertions.hpp"
#include "platform/runtime/ProcessRunner.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/lights/ServiceDiscovery.hpp"
#include "platform/quick/ScreenCapture.hpp"
#include "platform/runtime/SingleCopy.hpp"
#include "platform/menu/StatusItem.hpp"
#include "platform/system/SystemSource.hpp"
#include "platform/pairing/SystemRandom.hpp"
#include "platform/pairing/Transport.hpp"
#include "platform/meeting/WebSocketClient.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "platform/runtime/WorkerPool.hpp"
#include "platform/apps/Workspace.hpp"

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

LinuxPlatform::LinuxPlatform()
    : paths_(makeLinuxPaths()), bundle_(makeLinuxBundle()), singleCopy_(makeLinuxSingleCopy(paths_->supportFolder())) {
    // Every thread that allocates would get a malloc arena of its own (up to eight a core), which
    // keeps its pages after the thread ends. The agent's threads and the libraries' mostly wait,
    // so they share the one arena.
    mallopt(M_ARENA_MAX, 1);
}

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
    scheduler_ = makeLinuxScheduler(io);
    workers_ = makeLinuxWorkerPool(*scheduler_, 4);
    processes_ = makeLinuxProcessRunner();
    catalogue_ = makeLinuxAppCatalogue(paths_->applicationFolders());
    workspace_ = makeLinuxWorkspace(*catalogue_, standardWorkspaceFolders(*paths_));
    accessibility_ = makeLinuxAccessibility();
    lockSource_ = makeLinuxLockSource(io);
    transport_ = makeLinuxTransport(io);
    statusItem_ = makeDesktopStatusItem(io, makeTerminalStatusItem(*scheduler_, 0, 1),
                                        bundle_->isInstalled() ? "com.pellamor.panelwick" : "",
                                        bundle_->isInstalled()
                                            ? (std::filesystem::path(bundle_->resources()).parent_path() / "icons").string()
                                            : "");
    random_ = makeLinuxRandomSource();
    http_ = makeLinuxHttpClient();
    keys_ = makeLinuxKeyStore(paths_->supportFolder() + "/keys");
    network_ = makeLinuxNetworkSystem(io);
    std::error_code exeError;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", exeError);
    loginItem_ = makeLinuxLoginItem(*paths_, exeError ? std::string() : executable.string());
    sockets_ = makeLinuxWebSocketClient(io, *random_);
    accessibleTree_ = makeLinuxAccessibleTree();
    calendars_ = makeLinuxCalendarStore(*scheduler_);
    discovery_ = makeLinuxServiceDiscovery(*scheduler_);
    systemSource_ = makeLinuxSystemSource(paths_->home());
    media_ = makeLinuxMediaSource(io);
    audio_ = makeLinuxAudioOutput(*scheduler_);
    defaults_ = makeLinuxDefaultApps();
    documents_ = makeLinuxDocumentSearch(*scheduler_, paths_->dataHome() + "/recently-used.xbel");
    windowSystem_ = makeSessionWindowSystem(io, *bundle_, *paths_);
    launcherBadges_ = makeLinuxLauncherBadges(io);
    power_ = makeLinuxPowerAssertions(io);
    screenCapture_ = makeLinuxScreenCapture(io);
    return platform_.emplace(Platform{
        .scheduler = *scheduler_,
        .workers = *workers_,
        .paths = *paths_,
        .bundle = *bundle_,
        .processRunner = *processes_,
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
        .webSocketClient = *sockets_,
        .accessibleTree = *accessibleTree_,
        .calendars = *calendars_,
        .discovery = *discovery_,
        .systemSource = *systemSource_,
        .media = *media_,
        .audio = *audio_,
        .defaultApps = *defaults_,
        .documents = *documents_,
        .windowSystem = *windowSystem_,
        .launcherBadges = *launcherBadges_,
        .powerAssertions = *power_,
        .screenCapture = *screenCapture_,
    });
}

asio::io_context& LinuxPlatform::loop() {
    if (!loop_) throw std::logic_error("LinuxPlatform not started");
    return *loop_;
}

}  // namespace panelwick
