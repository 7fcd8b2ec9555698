// The dashboard server as a load target: the real Server over the Linux transport on loopback,
// holding a state message of about 20 KB. Every new session gets it first, as a dashboard
// would; a text frame "broadcast" from any session writes it anew and sends it to all, as a
// state push does. Prints the port it listens on, then serves until SIGTERM or SIGINT.
//
//   panelwick_load_server [--port N] [--dashboard DIR] [--state-out FILE]
//
// --state-out writes the state's JSON to FILE, so another server can send the same text.

#include <asio.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/resource.h>

#include "agent/http/Server.hpp"
#include "platform/runtime/Scheduler.hpp"
#include "platform/pairing/Transport.hpp"

namespace {

using namespace panelwick;

// What a busy desk looks like: a dozen running apps, a full launcher and pinned row, a week of
// recent documents, the music panel, a few lights and folders.
ServerMessage realisticState() {
    Snapshot s;
    const char* apps[] = {"Firefox", "Terminal", "Files", "Mail", "Calendar", "Music", "Editor", "Slack",
                          "Zoom", "Notes", "Settings", "Calculator"};
    for (int i = 0; i < 12; ++i)
        s.apps.push_back({"org.example." + std::string(apps[i]), apps[i], i == 0, i == 5,
                          i == 3 ? std::optional<std::string>("12") : std::nullopt});
    for (int i = 0; i < 24; ++i)
        s.pinned.push_back({"action-" + std::to_string(i), "Pinned action number " + std::to_string(i),
                            "app:org.example.App" + std::to_string(i)});
    for (int i = 0; i < 48; ++i)
        s.launcher.push_back({"launch-" + std::to_string(i), "Launcher application " + std::to_string(i),
                              "app:org.example.Launcher" + std::to_string(i)});
    s.launcherEditable = true;
    s.edge = {{"Default", "Personal", "#3366cc"}, {"Profile 1", "Work", "#cc3333"}};
    s.media = MediaView{"Music", "app:org.example.Music", true, "A fairly long song title (Live)", "Some Artist",
                        "The Album Name", "3fa94c21b07d5e68", 241, 73};
    s.volume = 45;
    std::vector<RecentView> recent;
    for (int i = 0; i < 64; ++i)
        recent.push_back({std::string(16, "0123456789abcdef"[i % 16]), "Quarterly report draft " + std::to_string(i) + ".odt",
                          "/home/someone/Documents/Projects/Reports", "document", 1'700'000'000 + i * 3600,
                          "org.example.Editor"});
    s.recent = std::move(recent);
    std::vector<LightView> lights;
    for (int i = 0; i < 3; ++i) lights.push_back({"light" + std::to_string(i), "Key light " + std::to_string(i), true, 40, 4500});
    s.lights = std::move(lights);
    s.windowLists = true;
    s.desktops = true;
    s.folders = std::vector<std::string>{"Documents", "Downloads", "Pictures", "Projects", "Music", "Videos"};
    s.lockButton = true;
    s.system = true;
    return {ServerMessage::State{std::move(s)}};
}

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 0;
    std::string dashboard = ".";
    std::string stateOut;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--port")) port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--dashboard")) dashboard = argv[i + 1];
        else if (!std::strcmp(argv[i], "--state-out")) stateOut = argv[i + 1];
    }
    // Room for the sessions and a flood of idle connections.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    const ServerMessage state = realisticState();
    if (!stateOut.empty()) std::ofstream(stateOut, std::ios::binary) << state.json();

    asio::io_context context;
    auto transport = makeLinuxTransport(context);
    auto scheduler = makeLinuxScheduler(context);
    // The driver's trigger session asks for a broadcast hundreds of times a second, far
    // faster than a person taps, and a run may hold a thousand sessions; every other limit is
    // the agent's own.
    Server::Limits limits;
    limits.messagesPerSecond = 1'000'000;
    limits.messageBurst = 1'000'000;
    limits.sessions = limits.localSessions = 4096;
    Server server(*transport, *scheduler, port, 0, dashboard, limits);
    server.isLocked = [] { return false; };
    server.currentMessage = [&] { return state; };
    server.onMessage = [&](const std::string& text, const std::string&, Server::Reply) {
        if (text == "broadcast") server.broadcast(state);
    };
    server.start();
    std::printf("%u\n", static_cast<unsigned>(*server.localListenerPort()));
    std::fflush(stdout);

    asio::signal_set stop(context, SIGTERM, SIGINT);
    stop.async_wait([&](const std::error_code&, int) { context.stop(); });
    context.run();
    return 0;
}
