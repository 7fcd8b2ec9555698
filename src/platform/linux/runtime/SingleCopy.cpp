/*
 * Lets a process claim an identifier, so that a second process claiming the same one learns that
 * another holds it. A claim is an exclusive flock on `<folder>/<id>.lock` and lasts as long as the
 * descriptor kept in held_ stays open. The folder is the runtime one when it passes the ownership
 * test, otherwise the fallback, which is made on demand.
 */
#include "platform/runtime/SingleCopy.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/common/Files.hpp"

namespace panelwick {

namespace {

// The identifier becomes a file name: letters, digits, '.', '-' and '_' only, and not
// hidden, so no identifier can reach outside the folder.
bool isSafeName(const std::string& id) {
    // The leading dot also rules out "." and "..". At most 200 bytes plus ".lock" make 205, below
    // the usual limit of 255 for a file name.
    if (id.empty() || id.size() > 200 || id.front() == '.') return false;
    for (unsigned char c : id)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

bool isOwnFolder(const std::string& path) {
    struct stat st {};
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid();
}

class LinuxSingleCopy final : public SingleCopy {
public:
    LinuxSingleCopy(std::optional<std::string> runtime, std::string fallback)
        : runtime_(std::move(runtime)), fallback_(std::move(fallback)) {}
    ~LinuxSingleCopy() override {
        // Closing the descriptor releases its flock; the lock files themselves stay on disk.
        for (const auto& [id, fd] : held_) ::close(fd);
    }

    Claim claim(const std::string& id) override {
        // Must come before the open: a second open in this process would conflict with our own
        // flock and answer `another`.
        if (held_.contains(id)) return Claim::ours;
        if (!isSafeName(id)) return Claim::unavailable;
        std::string folder;
        if (runtime_ && isOwnFolder(*runtime_)) {
            folder = *runtime_;
        } else {
            if (fallback_.empty() || fallback_.front() != '/' || !files::makeFolders(fallback_, 0700) || !isOwnFolder(fallback_))
                return Claim::unavailable;
            folder = fallback_;
        }
        const std::string path = folder + "/" + id + ".lock";
        // Close-on-exec, or a child we start would keep the claim after we are gone.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) return Claim::unavailable;
        int r;
        do r = ::flock(fd, LOCK_EX | LOCK_NB);
        while (r != 0 && errno == EINTR);
        if (r != 0) {
            // errno is read before close, which may change it.
            const bool held = errno == EWOULDBLOCK;
            ::close(fd);
            return held ? Claim::another : Claim::unavailable;
        }
        // From here the descriptor belongs to held_, and the destructor closes it.
        held_.emplace(id, fd);
        return Claim::ours;
    }

private:
    std::optional<std::string> runtime_;
    std::string fallback_;
    std::map<std::string, int> held_;  // identifier -> the locked file
};

}  // namespace

std::unique_ptr<SingleCopy> makeLinuxSingleCopy(std::optional<std::string> runtimeFolder, std::string fallbackFolder) {
    return std::make_unique<LinuxSingleCopy>(std::move(runtimeFolder), std::move(fallbackFolder));
}

std::unique_ptr<SingleCopy> makeLinuxSingleCopy(std::string fallbackFolder) {
    std::optional<std::string> runtime;
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir) runtime = dir;
    return makeLinuxSingleCopy(std::move(runtime), std::move(fallbackFolder));
}

}  // namespace panelwick
