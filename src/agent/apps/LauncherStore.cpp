/*
 * Keeps the launcher list in one JSON file and reads it back. save() writes at once, while
 * saveLater() and reset() hand their work to a serial queue when the store was given workers. A
 * shared pending record counts the queued writes and holds the list the last of them will leave.
 * load() answers from that record until the count is back at zero, and from the disk after that.
 */
#include "agent/apps/LauncherStore.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "core/apps/LauncherFile.hpp"
#include "platform/common/Files.hpp"
#include "platform/common/Host.hpp"

namespace panelwick {

namespace {
constexpr const char* fileName = "launcher.json";

// Sixteen characters with no colons or spaces, so the result can end a file name and fits the
// buffer with room to spare.
std::string compactUTC(std::chrono::system_clock::time_point t) {
    const std::tm tm = host::utcTime(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}
}  // namespace

LauncherStore::LauncherStore(const Paths& paths, Clock now, WorkerPool* workers)
    : folder_(paths.supportFolder()), now_(std::move(now)), queue_(workers ? workers->serialQueue() : nullptr) {}

std::string LauncherStore::url() const { return folder_ + "/" + fileName; }

LauncherStore::Loaded LauncherStore::load() const {
    // After a queued reset() the pending list is none, which callers read the same way as a
    // missing file.
    if (pending_->writes > 0) return {.bundleIDs = pending_->bundleIDs, .note = std::nullopt};
    const auto path = url();
    const int error = files::status(path).error;
    // Nothing saved yet is the ordinary case, so it gives no note and moves nothing. Any other
    // error goes on to the read below.
    if (error == ENOENT || error == ENOTDIR) return {};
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
    if (auto moved = files::moveAside(path, path + ".bad-" + compactUTC(now_()))) {
        note += "; the file was moved to " + *moved + ".";
    } else {
        note += "; it could not be moved aside (" + std::string(std::strerror(errno)) +
                ") and the next launcher edit replaces it.";
    }
    return {.bundleIDs = std::nullopt, .note = std::move(note)};
}

void LauncherStore::makeFolder() const {
    // One look when it is there already, as it is after the first save.
    if (files::status(folder_).kind == files::Status::Kind::folder) return;
    if (!files::makeFolders(folder_, 0700))
        throw std::runtime_error("cannot create the folder " + folder_ + ": " + std::strerror(errno));
}

void LauncherStore::save(const std::vector<std::string>& bundleIDs) const {
    makeFolder();
    if (auto error = files::writeAtomically(url(), LauncherFile::encode(bundleIDs), 0600))
        throw std::runtime_error(std::string(fileName) + ": " + *error);
}

void LauncherStore::saveLater(std::vector<std::string> bundleIDs, std::function<void(const std::string&)> failed) {
    makeFolder();
    if (!queue_) {
        try {
            save(bundleIDs);
        } catch (const std::exception& e) {
            if (failed) failed(e.what());
        }
        return;
    }
    // Encoded before the list is moved into the pending record, and counted before the work is
    // queued, so a load() right after this call already gives the new list.
    std::string text = LauncherFile::encode(bundleIDs);
    ++pending_->writes;
    pending_->bundleIDs = std::move(bundleIDs);
    // The work holds only its own copies: the store may be gone when it runs.
    queue_->run([path = url(), text = std::move(text)] { return files::writeAtomically(path, text, 0600); },
                [pending = pending_, failed = std::move(failed)](std::optional<std::string> error) {
                    // With two saves queued the count goes 2, 1, 0, and load() gives the second
                    // list until the end. After a failed last write it reads whatever the file
                    // still holds.
                    --pending->writes;
                    if (error && failed) failed(std::string(fileName) + ": " + *error);
                });
}

void LauncherStore::reset() {
    if (!queue_) {
        files::remove(url());
        return;
    }
    ++pending_->writes;
    // None rather than an empty list: an empty one would mean a launcher saved with no apps.
    pending_->bundleIDs.reset();
    queue_->run([path = url()] { files::remove(path); }, [pending = pending_] { --pending->writes; });
}

}  // namespace panelwick
