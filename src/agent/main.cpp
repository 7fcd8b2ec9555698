// The agent's entry: the certificate self-check, the single-copy check, then the delegate
// on the main event loop until SIGINT or SIGTERM.
#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "agent/AppDelegate.hpp"
#include "agent/pairing/TLSIdentity.hpp"
#include "platform/Accessibility.hpp"
#include "platform/AppCatalogue.hpp"
#include "platform/Bundle.hpp"
#include "platform/HttpClient.hpp"
#include "platform/KeyStore.hpp"
#include "platform/LauncherBadges.hpp"
#include "platform/LockSource.hpp"
#include "platform/LoginItem.hpp"
#include "platform/NetworkSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/PowerAssertions.hpp"
#include "platform/ProcessRunner.hpp"
#include "platform/Scheduler.hpp"
#include "platform/ScreenCapture.hpp"
#include "platform/SingleCopy.hpp"
#include "platform/StatusItem.hpp"
#include "platform/SystemRandom.hpp"
#include "platform/Transport.hpp"
#include "platform/WindowSystem.hpp"
#include "platform/WorkQueue.hpp"
#include "platform/Workspace.hpp"

using namespace panelwick;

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
    const char* display = std::getenv("DISPLAY");
    auto windowSystem = makeX11WindowSystem(io, display ? std::optional<std::string>(display) : std::nullopt);
    auto launcherBadges = makeLinuxLauncherBadges(io);
    auto power = makeLinuxPowerAssertions(io);
    auto screenCapture = makePortalScreenCapture(io);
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
        .windowSystem = *windowSystem,
        .launcherBadges = *launcherBadges,
        .power = *power,
        .screenCapture = *screenCapture,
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
