// The agent's entry: the certificate self-check, the single-copy check, then the delegate
// on the main event loop until SIGINT or SIGTERM.
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "agent/AppDelegate.hpp"
#include "agent/pairing/TLSIdentity.hpp"
#include "platform/AccessibleTree.hpp"
#include "platform/Accessibility.hpp"
#include "platform/AppCatalogue.hpp"
#include "platform/Bundle.hpp"
#include "platform/CalendarStore.hpp"
#include "platform/HttpClient.hpp"
#include "platform/KeyStore.hpp"
#include "platform/LockSource.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NetworkSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/ProcessRunner.hpp"
#include "platform/Scheduler.hpp"
#include "platform/SingleCopy.hpp"
#include "platform/StatusItem.hpp"
#include "platform/SystemRandom.hpp"
#include "platform/Transport.hpp"
#include "platform/WebSocketClient.hpp"
#include "platform/WindowSystem.hpp"
#include "platform/WorkQueue.hpp"
#include "platform/Workspace.hpp"

using namespace panelwick;

namespace {

// The X11 window service is not part of this build yet: keys and windows answer as on a
// session without a display.
class NoWindowSystem final : public WindowSystem {
public:
    bool isTrusted() override { return false; }
    std::vector<DesktopWindow> windows() override { return {}; }
    std::optional<std::uint64_t> activeWindow() override { return std::nullopt; }
    bool activate(std::uint64_t) override { return false; }
    bool minimise(std::uint64_t) override { return false; }
    std::optional<int> currentDesktop() override { return std::nullopt; }
    int desktopCount() override { return 0; }
    bool showDesktop(int) override { return false; }
    bool sendKeys(int, const KeyChord&) override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments{std::vector<std::string>(argv, argv + argc)};
    if (arguments.has("--check-certificate")) return TLSIdentity::selfCheck(TLSIdentity::checkHost) ? 0 : 1;

    auto paths = makeLinuxPaths();
    auto bundle = makeLinuxBundle();
    auto singleCopy = makeLinuxSingleCopy(paths->supportFolder());
    if (auto id = bundle->identifier(); id && singleCopy->claim(*id) == SingleCopy::Claim::another) return 0;

    // Only the clock format follows the user's locale; numbers stay as JSON needs them.
    std::setlocale(LC_TIME, "");
    // A peer that goes away mid-write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) cwd = "/";

    asio::io_context io;
    auto scheduler = makeLinuxScheduler(io);
    auto workers = makeLinuxWorkerPool(*scheduler, 4);
    auto processes = makeLinuxProcessRunner();
    auto catalogue = makeLinuxAppCatalogue(paths->applicationFolders());
    auto workspace = makeLinuxWorkspace(*catalogue, standardWorkspaceFolders(*paths));
    auto accessibility = makeLinuxAccessibility();
    auto lockSource = makeLinuxLockSource(io);
    auto transport = makeLinuxTransport(io);
    auto statusItem = makeTerminalStatusItem(*scheduler, 0, 1);
    auto random = makeSystemRandom();
    auto http = makeCurlHttpClient();
    auto keys = makeLinuxKeyStore(paths->supportFolder() + "/keys");
    auto network = makeLinuxNetworkSystem(io);
    std::error_code exeError;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", exeError);
    auto loginItem = makeXdgLoginItem(*paths, exeError ? std::string() : executable.string());
    auto windows = std::make_unique<NoWindowSystem>();
    auto sockets = makeLinuxWebSocketClient(io, *random);
    auto accessibleTree = makeLinuxAccessibleTree();
    auto calendars = makeLinuxCalendarStore(*scheduler);
    Platform platform{
        .scheduler = *scheduler,
        .workers = *workers,
        .paths = *paths,
        .bundle = *bundle,
        .processes = *processes,
        .catalogue = *catalogue,
        .workspace = *workspace,
        .accessibility = *accessibility,
        .lockSource = *lockSource,
        .transport = *transport,
        .statusItem = *statusItem,
        .singleCopy = *singleCopy,
        .random = *random,
        .http = *http,
        .keys = *keys,
        .network = *network,
        .loginItem = *loginItem,
        .windows = *windows,
        .sockets = *sockets,
        .accessibleTree = *accessibleTree,
        .calendars = *calendars,
    };

    {
        AppDelegate delegate(platform, {.arguments = arguments,
                                        .workingFolder = cwd.string(),
                                        .terminate = [&io] { io.stop(); }});
        asio::signal_set quit(io, SIGINT, SIGTERM);
        quit.async_wait([&io](const std::error_code& error, int) {
            if (!error) io.stop();
        });
        delegate.applicationDidFinishLaunching();
        io.run();
    }
    // Results of work still running are posted to the scheduler, so the pool goes first.
    workers.reset();
    return 0;
}
