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
#include "agent/runtime/Version.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "platform/runtime/Bundle.hpp"

using namespace panelwick;

namespace {

constexpr const char* usage =
    "Usage: panelwick [--config FILE] [--dashboard FOLDER]\n"
    "\n"
    "Quillaby turns phones, tablets and this computer's own browser into a touch dashboard for\n"
    "this computer. It runs until its menu's Quit, SIGINT or SIGTERM; a second copy of an\n"
    "installed agent ends at once.\n"
    "\n"
    "  --config FILE         the configuration (an installed agent: its own copy by default)\n"
    "  --dashboard FOLDER    the dashboard's web files\n"
    "  --check-certificate   makes a certificate for this computer's name, checks it and exits\n"
    "  --help                shows this text and exits\n"
    "  --version             shows the version and exits\n";

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments{std::vector<std::string>(argv, argv + argc)};
    // Help, version and the certificate check are answered before the platform object exists, so
    // they also work while another copy runs. A failed write to stdout gives exit code 1.
    if (arguments.has("--help") || arguments.has("-h")) return std::fputs(usage, stdout) < 0 ? 1 : 0;
    if (arguments.has("--version")) {
        const auto bundle = makeLinuxBundle();
        const std::string build = bundle->build().value_or("");
        // Without a version the word "dev" stands in; without a build the bracketed part is left
        // out.
        const std::string line = std::string(productName) + " " + bundle->version().value_or("dev") +
                                 (build.empty() ? "" : " (build " + build + ")") + "\n";
        return std::fputs(line.c_str(), stdout) < 0 ? 1 : 0;
    }
    if (arguments.has("--check-certificate")) return TLSIdentity::selfCheck(TLSIdentity::checkHost) ? 0 : 1;

    LinuxPlatform services;
    // A second copy is no error, hence exit code 0.
    if (!services.claimSingleCopy()) return 0;

    // Only the clock format follows the user's locale; numbers stay as JSON needs them.
    std::setlocale(LC_TIME, "");
    // A peer that goes away mid-write must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // The error_code form does not throw when the working folder has been deleted; the root folder
    // is used instead.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) cwd = "/";

    Platform& platform = services.start();
    asio::io_context& io = services.loop();

    {
        // The delegate and the signal set end with this block, once run has returned, while the
        // platform and the loop they refer to still exist.
        AppDelegate delegate(platform, {.arguments = arguments,
                                        .workingFolder = cwd.string(),
                                        .terminate = [&io] { io.stop(); }});
        asio::signal_set quit(io, SIGINT, SIGTERM);
        // This pending wait also counts as work, so run does not return just because nothing else
        // is queued. A cancelled wait calls the handler too, with an error set, and must not stop
        // the loop.
        quit.async_wait([&io](const std::error_code& error, int) {
            if (!error) io.stop();
        });
        delegate.applicationDidFinishLaunching();
        io.run();
    }
    return 0;
}
