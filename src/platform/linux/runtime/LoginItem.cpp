#include "platform/runtime/LoginItem.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "platform/runtime/Bundle.hpp"
#include "platform/common/Files.hpp"
#include "platform/runtime/Paths.hpp"

namespace panelwick {

namespace {

class XdgLoginItem final : public LoginItem {
public:
    XdgLoginItem(const Paths& paths, std::string executable)
        : folder_(std::filesystem::path(paths.supportFolder()).parent_path() / "autostart"),
          file_((folder_ / (std::string(bundleIdentifier) + ".desktop")).string()),
          executable_(std::move(executable)) {}

    bool enabled() const override {
        auto entry = autostartEntry(executable_);
        auto present = files::read(file_);
        return entry && present && *present == *entry;
    }

    std::optional<std::string> enable() override {
        auto entry = autostartEntry(executable_);
        if (!entry) return "The program's location cannot be written in an autostart entry.";
        if (!files::makeFolders(folder_.string(), 0700)) return std::string(std::strerror(errno));
        return files::writeAtomically(file_, *entry, 0644);
    }

    std::optional<std::string> disable() override {
        if (::unlink(file_.c_str()) != 0 && errno != ENOENT) return std::string(std::strerror(errno));
        return std::nullopt;
    }

private:
    std::filesystem::path folder_;
    std::string file_;
    std::string executable_;
};

}  // namespace

std::optional<std::string> autostartEntry(const std::string& executable) {
    if (executable.empty() || executable.front() != '/') return std::nullopt;
    // A quoted argument of the Exec key: `"`, `` ` ``, `$` and `\` escaped inside the quotes,
    // then `\` escaped again as the key's value, and `%` doubled.
    std::string quoted = "\"";
    for (char c : executable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '\\') quoted += "\\\\\\";
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\nType=Application\nName=Quillaby\nExec=" + quoted +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::unique_ptr<LoginItem> makeLinuxLoginItem(const Paths& paths, std::string executable) {
    return std::make_unique<XdgLoginItem>(paths, std::move(executable));
}

}  // namespace panelwick
