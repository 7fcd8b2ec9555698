/*
 * Keeps the edited launcher list as one JSON file in the support folder. save() writes it, load()
 * reads it back, and after reset() has deleted it load() gives no list. Nothing is cached in the
 * object, so each load() sees the file as it is on disk. A file that does not decode is renamed
 * during load(), which therefore can change the disk although it is const.
 */
#include "agent/apps/LauncherStore.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "core/apps/LauncherFile.hpp"
#include "platform/common/Files.hpp"

namespace panelwick {

namespace {
constexpr const char* fileName = "launcher.json";

// UTC without colons or spaces, for use in a file name: 5 March 2024, 14:07:09 gives
// 20240305T140709Z.
std::string compactUTC(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    ::gmtime_r(&secs, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Renames without replacing anything; gives the new path, or none with errno set.
std::optional<std::string> moveAside(const std::string& from, const std::string& base) {
    // The first try uses the base name as it is, later ones add -2, -3 and so on up to -100. Only
    // a name already taken leads to another try.
    for (int n = 1; n <= 100; ++n) {
        std::string to = n == 1 ? base : base + "-" + std::to_string(n);
        int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        // Some file systems and kernels lack the no-replace flag. Then lstat looks for the name
        // first, counting a dangling symbolic link as taken, and EEXIST sends the loop on to the
        // next number.
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
            struct stat st {};
            if (::lstat(to.c_str(), &st) == 0) {
                errno = EEXIST;
            } else {
                rc = ::rename(from.c_str(), to.c_str());
            }
        }
        if (rc == 0) return to;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}
}  // namespace

LauncherStore::LauncherStore(const Paths& paths, Clock now) : folder_(paths.supportFolder()), now_(std::move(now)) {}

std::string LauncherStore::url() const { return folder_ + "/" + fileName; }

LauncherStore::Loaded LauncherStore::load() const {
    const auto path = url();
    struct stat st {};
    // With no file there is neither a list nor a note. Other stat errors go on to the read, so
    // that they end in a note.
    if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
    auto text = files::read(path);
    auto decoded = text ? LauncherFile::decode(*text) : std::nullopt;
    if (decoded) {
        Loaded out{.bundleIDs = std::move(decoded->bundleIDs), .note = std::nullopt};
        if (decoded->unusable == 1) {
            out.note = "Launcher: 1 entry of " + path + " is not a text and was left out.";
        } else if (decoded->unusable > 1) {
            out.note = "Launcher: " + std::to_string(decoded->unusable) + " entries of " + path +
                       " are not texts and were left out.";
        }
        return out;
    }
    std::string note = "Launcher: " + path + " could not be read as a list of apps, so the configured launcher applies";
    if (auto moved = moveAside(path, path + ".bad-" + compactUTC(now_()))) {
        note += "; the file was moved to " + *moved + ".";
    } else {
        note += "; it could not be moved aside (" + std::string(std::strerror(errno)) +
                ") and the next launcher edit replaces it.";
    }
    return {.bundleIDs = std::nullopt, .note = std::move(note)};
}

void LauncherStore::save(const std::vector<std::string>& bundleIDs) const {
    if (!files::makeFolders(folder_, 0700))
        throw std::runtime_error("cannot create the folder " + folder_ + ": " + std::strerror(errno));
    if (auto error = files::writeAtomically(url(), LauncherFile::encode(bundleIDs), 0600))
        throw std::runtime_error(std::string(fileName) + ": " + *error);
}

void LauncherStore::reset() const { ::unlink(url().c_str()); }

}  // namespace panelwick
