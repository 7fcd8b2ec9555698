// Owns every Linux service and hands them out as one Platform. Made in two steps, so that
// the single-copy check runs before anything else is made.
#pragma once

#include <memory>
#include <optional>

#include "platform/Platform.hpp"

namespace asio {
class io_context;
}

namespace panelwick {

class LinuxPlatform {
public:
    // Makes the paths, the bundle and the single-copy guard only.
    LinuxPlatform();
    // The worker pool goes first: results of work still running are posted to the scheduler.
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    // False when another copy of this bundle already runs for this user; a build that is
    // not a bundle has no identifier and always goes on.
    bool claimSingleCopy();
    // Makes the event loop and every other service; once.
    Platform& start();
    // The event loop the services run on; after start().
    asio::io_context& loop();

private:
    std::unique_ptr<Paths> paths_;
    std::unique_ptr<Bundle> bundle_;
    std::unique_ptr<SingleCopy> singleCopy_;
    std::unique_ptr<asio::io_context> loop_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<WorkerPool> workers_;
    std::unique_ptr<ProcessRunner> processes_;
    std::unique_ptr<AppCatalogue> catalogue_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<Accessibility> accessibility_;
    std::unique_ptr<LockSource> lockSource_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<RandomSource> random_;
    std::unique_ptr<HttpClient> http_;
    std::unique_ptr<KeyStore> keys_;
    std::unique_ptr<NetworkSystem> network_;
    std::unique_ptr<LoginItem> loginItem_;
    std::unique_ptr<WebSocketClient> sockets_;
    std::unique_ptr<AccessibleTree> accessibleTree_;
    std::unique_ptr<CalendarStore> calendars_;
    std::unique_ptr<ServiceDiscovery> discovery_;
    std::unique_ptr<SystemSource> systemSource_;
    std::unique_ptr<MediaSource> media_;
    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<DefaultApps> defaults_;
    std::unique_ptr<DocumentSearch> documents_;
    std::unique_ptr<WindowSystem> windowSystem_;
    std::unique_ptr<LauncherBadges> launcherBadges_;
    std::unique_ptr<PowerAssertions> power_;
    std::unique_ptr<ScreenCapture> screenCapture_;
    std::optional<Platform> platform_;
};

}  // namespace panelwick
