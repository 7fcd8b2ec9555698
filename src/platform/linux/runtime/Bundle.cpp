/*
 * Works out whether the program runs from an installed tree and where its resources are. The
 * constructor settles everything from the executable's path and an Info.json, and the accessors
 * only return what it stored.
 */
#include "platform/runtime/Bundle.hpp"

#include <filesystem>
#include <system_error>

#include "core/base/Json.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {
namespace fs = std::filesystem;

class LinuxBundle final : public Bundle {
public:
    explicit LinuxBundle(const fs::path& executable) {
        // Set before the checks, so each early return leaves an uninstalled bundle whose resources
        // lie beside the executable and whose other values are empty.
        resources_ = executable.parent_path().string();
        const auto bin = executable.parent_path();
        if (executable.filename() != "panelwick" || bin.filename() != "bin") return;
        // For /usr/bin/panelwick this is /usr/share/panelwick.
        const auto share = bin.parent_path() / "share" / "panelwick";
        auto text = files::read((share / "Info.json").string());
        if (!text) return;
        auto info = json::parse(*text);
        if (!info || !info->is_object() || json::string(*info, "identifier") != bundleIdentifier) return;
        installed_ = true;
        resources_ = share.string();
        identifier_ = bundleIdentifier;
        version_ = json::string(*info, "version");
        build_ = json::string(*info, "build");
    }

    bool isInstalled() const override { return installed_; }
    std::string resources() const override { return resources_; }
    std::optional<std::string> identifier() const override { return identifier_; }
    std::optional<std::string> version() const override { return version_; }
    std::optional<std::string> build() const override { return build_; }

private:
    bool installed_ = false;
    std::string resources_;
    std::optional<std::string> identifier_, version_, build_;
};
}  // namespace

std::unique_ptr<Bundle> makeLinuxBundle(std::optional<std::string> executable) {
    fs::path path;
    if (executable) {
        path = *executable;
    } else {
        std::error_code ec;
        path = fs::read_symlink("/proc/self/exe", ec);
        // Without the link the current folder is assumed, which still counts as installed only if
        // it passes the constructor's checks.
        if (ec) path = fs::current_path(ec) / "panelwick";
    }
    // The constructor compares parts of the path, so "/opt/lib/../bin/panelwick" first becomes
    // "/opt/bin/panelwick".
    return std::make_unique<LinuxBundle>(path.lexically_normal());
}

}  // namespace panelwick
