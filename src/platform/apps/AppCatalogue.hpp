// The installed apps, as the desktop's menus list them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace panelwick {

struct CatalogueApp {
    std::string id;    // the desktop-file id, standing for a bundle identifier
    std::string name;  // the entry's Name
    std::string file;  // the desktop file's path
    std::string startupWMClass{};  // the entry's StartupWMClass, empty when it names none
    std::string command{};         // the base name of its Exec program, empty when none
    bool operator==(const CatalogueApp&) const = default;
};

class AppCatalogue {
public:
    virtual ~AppCatalogue() = default;
    // Every app a menu would show, in search order (the folders' order, then by file
    // name), one per id. A folder that cannot be read contributes nothing; never fails.
    // Reflects every change made to the folders before the call; may block briefly.
    virtual std::vector<CatalogueApp> apps() = 0;
    // A number that stays the same only while apps() gives the same list from the same
    // files (a symlinked entry's target included); 0 when that cannot be known, and then
    // nothing may be taken as unchanged. Safe from any thread, as apps() is.
    virtual std::uint64_t version() { return 0; }
    // The app with this id as apps() would give it, or none; from the kept list while it
    // holds, else from the few files that can carry the id, so it is cheap enough for a
    // poll. May block briefly.
    virtual std::optional<CatalogueApp> find(const std::string& id) = 0;
};

// Desktop entries under `folders` and their subfolders, in that order. The first file
// with a given id decides for that id, so a user's copy marked NoDisplay or Hidden
// hides the system's entry. The folders are walked again only after an inotify watch on
// them saw a change or a root folder is another (or appeared, or went); without a watch,
// on every call.
std::unique_ptr<AppCatalogue> makeLinuxAppCatalogue(std::vector<std::string> folders);

}  // namespace panelwick
