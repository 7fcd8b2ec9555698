#include "agent/apps/ActionRunner.hpp"

#include "agent/recent/RecentWatcher.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/common/Files.hpp"

namespace panelwick {

namespace {
constexpr std::string_view notHandled = "not handled here";

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

bool isFolder(const std::string& path) {
    return files::status(path).kind == files::Status::Kind::folder;
}
}  // namespace

std::string ActionRunner::perform(const Command& command) {
    return std::visit(
        Overloaded{
            [&](const Command::Run& run) -> std::string {
                if (const auto* app = std::get_if<Action::App>(&run.action.value)) return openApp(app->bundleID);
                return std::string(notHandled);
            },
            [&](const Command::App& app) -> std::string {
                switch (app.verb) {
                    case AppVerb::activate: return openApp(app.bundleID);
                    case AppVerb::hide: {
                        auto instance = apps_.running(app.bundleID);
                        if (!instance) return "not running";
                        return apps_.hide(*instance) ? "ok" : "failed";
                    }
                    case AppVerb::quit: {
                        auto instance = apps_.running(app.bundleID);
                        if (!instance) return "not running";
                        return apps_.quit(*instance) ? "ok" : "failed";
                    }
                    case AppVerb::windows: break;
                }
                return std::string(notHandled);
            },
            [](const auto&) -> std::string { return std::string(notHandled); },
        },
        command.value);
}

std::string ActionRunner::openApp(const std::string& bundleID) {
    auto path = workspace_.applicationPath(bundleID);
    if (!path) return "not installed";
    // A running app with a window comes forward through it: launching it again would open a
    // second copy of many apps. Otherwise it is launched, which is not awaited.
    if (auto running = apps_.running(bundleID); running && RunningApps::front(*running))
        return apps_.activate(*running) ? "ok" : "failed";
    return workspace_.launch(*path) ? "ok" : "failed";
}

std::string ActionRunner::open(const Config::Apps::Folder& folder) {
    const std::string home = paths_.home();
    const std::string& path = folder.path;
    std::string target;
    if (path == "onedrive") {
        // The first of the folders the recent documents come from.
        auto folders = RecentWatcher::oneDriveFolders(home);
        if (folders.empty()) return "no OneDrive folder";
        target = folders.front();
    } else if (path == "~") {
        target = home;
    } else if (path.starts_with("~/")) {
        target = home + "/" + path.substr(2);
    } else if (path.starts_with("/")) {
        target = path;
    } else {
        // Relative to the working folder, as a file path is; made absolute, so the opener
        // never reads it as an option.
        std::error_code error;
        auto here = std::filesystem::current_path(error);
        if (error) return "not a folder";
        target = (here / path).string();
    }
    if (!isFolder(target)) return "not a folder";
    return workspace_.open(target) ? "ok" : "failed";
}

}  // namespace panelwick
