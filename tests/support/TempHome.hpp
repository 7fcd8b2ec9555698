// A throw-away home folder: HOME and the XDG variables point into a fresh temporary
// folder for the life of the object, so no test touches the real home.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace panelwick::test {

// Redirects the environment of the whole process, then restores it and deletes the folder on
// destruction. Each change goes through set(), which notes the earlier value for the destructor to
// put back. Objects whose lives overlap must end in reverse order, or an older one's paths come
// back last.
class TempHome {
public:
    TempHome() {
        // mkdtemp replaces the X's inside this string, so root_ is taken from it only afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "panelwick-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        set("HOME", root_ / "home");
        set("XDG_CONFIG_HOME", root_ / "config");
        set("XDG_STATE_HOME", root_ / "state");
        set("XDG_DATA_HOME", root_ / "data");
        set("XDG_DATA_DIRS", (root_ / "share1").string() + ":" + (root_ / "share2").string());
        // Only the home folder is made; the other paths are set but do not exist until something
        // creates them, as write() does.
        std::filesystem::create_directories(root_ / "home");
    }
    ~TempHome() {
        for (const auto& [name, old] : saved_) {
            if (old) ::setenv(name.c_str(), old->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path supportFolder() const { return root_ / "config" / "QVX-Panelwick"; }

    // Writes a file, making its folders.
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A file that cannot be opened gives nullopt, an empty one an empty string.
    static std::optional<std::string> read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void set(const std::string& name, const std::filesystem::path& value) {
        // Only the first value is kept, so setting a name twice still restores the original.
        // nullopt marks a name that was unset, which differs from one set to "".
        if (!saved_.contains(name)) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace panelwick::test
