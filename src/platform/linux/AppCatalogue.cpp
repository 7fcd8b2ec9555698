/*
 * Lists installed applications from the desktop entries under a row of folders, and looks single
 * ones up by id. The order of the folders is their precedence: the first file that yields an id
 * decides for it, even when it then gives no app. apps() walks the trees and makes ids from paths,
 * while find() goes the other way and tries the paths an id may stand for. Nothing is kept between
 * calls, so each one reads the disk again.
 */
#include "platform/AppCatalogue.hpp"

#include <algorithm>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

#include "core/apps/DesktopEntry.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {
// The catalogue folder is depth 0, so folders down to depth 7 are read.
constexpr int maxDepth = 8;
// Desktop entries are a few kilobytes; anything far larger is not one.
constexpr off_t maxEntrySize = 1 << 20;

// readdir promises no order; sorting makes the winner among files with the same id the same on
// each run. A folder that cannot be opened gives no names.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;  // hidden entries, "." and ".."
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

class LinuxAppCatalogue final : public AppCatalogue {
public:
    explicit LinuxAppCatalogue(std::vector<std::string> folders) : folders_(std::move(folders)) {}

    std::vector<CatalogueApp> apps() override {
        Walk w;
        for (const auto& folder : folders_) walk(folder, "", 0, w);
        return std::move(w.out);
    }

    std::optional<CatalogueApp> find(const std::string& id) override {
        // With slashes turned away here, the only ones in the relative path are those put in place
        // of dashes below.
        if (id.empty() || id.find('/') != std::string::npos || id.front() == '.') return std::nullopt;
        // An id's "-" may stand for a subfolder: "kde-konsole" is kde/konsole.desktop too.
        std::vector<std::size_t> dashes;
        for (std::size_t i = 0; i < id.size(); ++i)
            if (id[i] == '-') dashes.push_back(i);
        // Each dash doubles the paths to try, so only the first six may become slashes: at most 64
        // paths per folder.
        if (dashes.size() > maxDashes) dashes.resize(maxDashes);
        for (const auto& folder : folders_) {
            // Bit d of the mask turns dash d into a slash: for "a-b-c" the masks 0 to 3 try a-b-c,
            // a/b-c, a-b/c and a/b/c.
            for (std::size_t mask = 0; mask < (std::size_t{1} << dashes.size()); ++mask) {
                std::string relative = id;
                for (std::size_t d = 0; d < dashes.size(); ++d)
                    if (mask & (std::size_t{1} << d)) relative[dashes[d]] = '/';
                const std::string path = folder + "/" + relative + ".desktop";
                struct stat st {};
                if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
                // The first file with the id decides, as in apps(): a hidden one hides the id.
                if (st.st_size > maxEntrySize) return std::nullopt;
                auto text = files::read(path);
                if (!text) return std::nullopt;
                auto entry = DesktopEntry::parse(*text);
                if (!entry || !entry->isListedApp()) return std::nullopt;
                return CatalogueApp{.id = id, .name = std::move(entry->name), .file = path};
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::size_t maxDashes = 6;

    struct Walk {
        std::vector<CatalogueApp> out;
        std::set<std::string> seenIDs;
        // Each folder once, so symlinks that loop back give nothing twice.
        std::set<std::pair<dev_t, ino_t>> seenFolders;
    };

    void walk(const std::string& folder, const std::string& relative, int depth, Walk& w) {
        struct stat self {};
        if (::stat(folder.c_str(), &self) != 0 || !S_ISDIR(self.st_mode)) return;
        if (!w.seenFolders.insert({self.st_dev, self.st_ino}).second) return;
        for (const auto& name : sortedNames(folder)) {
            const std::string path = folder + "/" + name;
            struct stat st {};
            // stat follows symlinks, so a link counts as what it points to and a dangling one is
            // skipped.
            if (::stat(path.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                if (depth + 1 < maxDepth) walk(path, relative + name + "/", depth + 1, w);
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;
            auto id = DesktopEntry::idFor(relative + name);
            // The id is taken before size and content are checked, so a file that fails those
            // checks still hides later ones with its id.
            if (!id || !w.seenIDs.insert(*id).second) continue;
            if (st.st_size > maxEntrySize) continue;
            auto text = files::read(path);
            if (!text) continue;
            auto entry = DesktopEntry::parse(*text);
            if (!entry || !entry->isListedApp()) continue;
            w.out.push_back({.id = std::move(*id),
                             .name = std::move(entry->name),
                             .file = path,
                             .startupWMClass = std::move(entry->startupWMClass)});
        }
    }

    std::vector<std::string> folders_;
};
}  // namespace

std::unique_ptr<AppCatalogue> makeLinuxAppCatalogue(std::vector<std::string> folders) {
    return std::make_unique<LinuxAppCatalogue>(std::move(folders));
}

}  // namespace panelwick
