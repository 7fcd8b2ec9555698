#include "platform/runtime/Paths.hpp"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace panelwick {

namespace {
constexpr std::string_view folderName = "QVX-Panelwick";

bool isAbsolute(std::string_view p) { return !p.empty() && p.front() == '/'; }
bool isAbsolute(const std::optional<std::string>& p) { return p && isAbsolute(std::string_view(*p)); }

std::string withoutTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string joined(const std::string& folder, std::string_view name) {
    if (folder == "/") return "/" + std::string(name);
    return folder + "/" + std::string(name);
}

std::string passwdHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

class LinuxPaths final : public Paths {
public:
    explicit LinuxPaths(const EnvironmentLookup& env) {
        auto homeVar = env("HOME");
        home_ = withoutTrailingSlashes(isAbsolute(homeVar) ? *homeVar : passwdHome());
        auto base = [&](const char* name, std::string_view fallback) {
            auto v = env(name);
            return isAbsolute(v) ? withoutTrailingSlashes(*v) : joined(home_, fallback);
        };
        configHome_ = base("XDG_CONFIG_HOME", ".config");
        dataHome_ = base("XDG_DATA_HOME", ".local/share");
        support_ = joined(configHome_, folderName);
        logs_ = joined(base("XDG_STATE_HOME", ".local/state"), folderName);
        applications_.push_back(joined(dataHome_, "applications"));

        std::vector<std::string> dataDirs;
        if (auto dirs = env("XDG_DATA_DIRS")) {
            std::string_view rest = *dirs;
            while (true) {
                auto colon = rest.find(':');
                auto piece = rest.substr(0, colon);
                if (isAbsolute(piece)) dataDirs.push_back(withoutTrailingSlashes(std::string(piece)));
                if (colon == std::string_view::npos) break;
                rest.remove_prefix(colon + 1);
            }
        }
        if (dataDirs.empty()) dataDirs = {"/usr/local/share", "/usr/share"};
        for (const auto& d : dataDirs) applications_.push_back(joined(d, "applications"));
    }

    std::string home() const override { return home_; }
    std::string supportFolder() const override { return support_; }
    std::string logsFolder() const override { return logs_; }
    std::string configHome() const override { return configHome_; }
    std::string dataHome() const override { return dataHome_; }
    std::vector<std::string> applicationFolders() const override { return applications_; }

private:
    std::string home_, configHome_, dataHome_, support_, logs_;
    std::vector<std::string> applications_;
};
}  // namespace

std::unique_ptr<Paths> makeLinuxPaths(const EnvironmentLookup& env) { return std::make_unique<LinuxPaths>(env); }

std::unique_ptr<Paths> makeLinuxPaths() {
    return makeLinuxPaths([](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    });
}

}  // namespace panelwick
