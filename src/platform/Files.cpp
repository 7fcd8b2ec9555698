/*
 * Small-file work on plain POSIX calls, where failure comes back in the return value. Writing goes
 * through a temporary sibling that is removed on a failed write, flush or rename, so the target
 * changes only at the final rename.
 */
#include "platform/Files.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace panelwick::files {

namespace {
// Reads errno, so call it before any cleanup: close or unlink may overwrite the value.
std::string errorText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}
}  // namespace

std::optional<std::string> writeAtomically(const std::string& path, const std::string& data, mode_t mode) {
    std::random_device rd;
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // Same folder as the target, because rename cannot cross file systems.
        temp = folderOf(path) + "/." + std::filesystem::path(path).filename().string() + ".tmp-" +
               std::to_string(rd());
        // O_EXCL makes a taken name fail with EEXIST, which draws a new number, up to eight tries
        // in all.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST) return errorText("cannot create a temporary file");
    }
    if (fd < 0) return errorText("cannot create a temporary file");
    // The umask must not widen or narrow what the caller asked for.
    ::fchmod(fd, mode);
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            auto err = errorText("cannot write");
            ::close(fd);
            ::unlink(temp.c_str());
            return err;
        }
        // A write may take only part of the data; the loop goes on from there.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        auto err = errorText("cannot flush");
        ::close(fd);
        ::unlink(temp.c_str());
        return err;
    }
    ::close(fd);
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        auto err = errorText("cannot replace the file");
        ::unlink(temp.c_str());
        return err;
    }
    return std::nullopt;
}

std::optional<std::string> read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        // End of file; an empty file therefore gives an empty string, not none.
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool makeFolders(const std::string& path, mode_t mode) {
    std::error_code ec;
    std::filesystem::path p(path);
    std::filesystem::path built;
    // For "/a/b" this tries "/", "/a", then "/a/b".
    for (const auto& part : p) {
        built /= part;
        if (::mkdir(built.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    // EEXIST is also what a plain file gives, so the last word is whether a folder stands here.
    return std::filesystem::is_directory(p, ec);
}

}  // namespace panelwick::files
